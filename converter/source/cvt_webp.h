// Animated and still WebP, through libwebp's animation decoder: the file is
// held in memory (at most 256 MB) and each cursor decodes from it.
#ifndef CVT_WEBP_H
#define CVT_WEBP_H

#include <string>

#include "cvt_image.h"

namespace cvt {

// True when the file starts as a WebP file does ("RIFF" ... "WEBP").
bool isWebp(const std::string& path);

// An animated (or still) WebP, through libwebp's animation decoder: every
// frame composited on the canvas as a browser shows it, alpha kept, each
// frame's own duration. Checked now and decoded on demand.
bool openWebp(const std::string& path, Clip& clip, std::string& error);

} // namespace cvt

#endif
