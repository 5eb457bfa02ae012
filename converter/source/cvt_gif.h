// Animated GIF, read by us with giflib beneath: each frame composed onto the
// logical screen as its disposal says, images without a delay of their own
// drawn into the next delayed frame, and LZW codes that start wider than
// the standard read too. A reader of the kind cvt_image.h describes.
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
