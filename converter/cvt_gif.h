#ifndef CVT_GIF_H
#define CVT_GIF_H

#include <string>

#include "cvt_image.h"

namespace cvt {

// True when the file starts with a GIF signature.
bool isGif(const std::string& path);

// Reads an animated GIF and composites every frame as a browser shows it:
// disposal methods, transparency, interlacing, local colour tables and
// per-frame delays; the canvas starts transparent.
bool readGif(const std::string& path, Clip& clip, std::string& error);
// The same, checked now and read on demand: the clip holds the file's
// compressed frames, not its pictures.
bool openGif(const std::string& path, Clip& clip, std::string& error);

} // namespace cvt

#endif
