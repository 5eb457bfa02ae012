#ifndef CVT_LOTTIE_H
#define CVT_LOTTIE_H

#include <string>

#include "cvt_image.h"

namespace cvt {

// Reads a Lottie animation (".json", or ".tgs": the same, gzip-compressed)
// through rlottie. Its frame rate and in and out points give the timeline;
// it loops, as Lottie players do. Every picture is drawn at the size it is
// shown at, so it is sharp on every screen. Pictures it names as files
// are read from the file's own folder, and must be inside it. A ".lottie"
// container (a zip) plays the animation its manifest names first.
bool openLottie(const std::string& path, Clip& clip, std::string& error);

// The same from text in memory (a .tgs already unpacked); `name` is what
// errors say, `folder` where its picture files are (ending in "/"; "" for
// none).
bool openLottieText(const std::string& name, std::string text, const std::string& folder,
                    Clip& clip, std::string& error);

} // namespace cvt

#endif
