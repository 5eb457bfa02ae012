// Y4M and raw I420 YUV, read by us (the planes converted with the BT.601
// studio-range matrix), and the alpha mask: a Y4M or raw YUV file whose
// luma is laid over a clip as its alpha, frame by frame.
#ifndef CVT_YUV_H
#define CVT_YUV_H

#include <string>

#include "cvt_image.h"

namespace cvt {

// True when the file starts with the Y4M signature ("YUV4MPEG2 "): a Y4M
// clip is known by it, whatever its name.
bool isY4m(const std::string& path);

// A Y4M clip (4:2:0 variants, 4:2:2, 4:4:4, mono); its frame rate from the
// header.
bool readY4m(const std::string& path, Clip& clip, std::string& error);

// Raw I420: the frame size from "<W>x<H>" in the file name, else the given
// size (0 x 0: none); 25 frames a second.
bool readRawYuv(const std::string& path, int width, int height, Clip& clip, std::string& error);

// The same, checked now and read on demand.
bool openY4m(const std::string& path, Clip& clip, std::string& error);
bool openRawYuv(const std::string& path, int width, int height, Clip& clip, std::string& error);

// Takes the luma of each frame of a Y4M or raw YUV file as the alpha of the
// clip's frame of the same number; sizes and frame counts must agree.
bool applyAlpha(const std::string& path, Clip& clip, std::string& error);

} // namespace cvt

#endif
