// Lottie animations (.json, .tgs, .lottie): checked here before anything
// draws them (limits in cvt_limits.h), then drawn by rlottie in a helper
// process at the size each screen shows them.
#ifndef CVT_LOTTIE_H
#define CVT_LOTTIE_H

#include <stdint.h>

#include <atomic>
#include <string>

#include "cvt_image.h"

namespace cvt {

// Reads a Lottie animation (".json", or ".tgs": the same, gzip-compressed)
// through rlottie. Its frame rate and in and out points give the timeline;
// it loops, as Lottie players do. Every picture is drawn at the size it is
// shown at, so it is sharp on every screen. Pictures it names as files
// are read from the file's own folder, and must be inside it. A ".lottie"
// container (a zip) plays the animation its manifest names first.
// rlottie draws in a process of its own (tavisto-lottie), held to a time
// for each frame and to a memory limit; `stop` (optional) ends it at once.
bool openLottie(const std::string& path, Clip& clip, std::string& error,
                const std::atomic<bool>* stop = nullptr);

// The same from text in memory (a .tgs already unpacked); `name` is what
// errors say, `folder` where its picture files are (ending in "/"; "" for
// none).
bool openLottieText(const std::string& name, std::string text, const std::string& folder,
                    Clip& clip, std::string& error, const std::atomic<bool>* stop = nullptr);

// How long drawing one frame may take before the file is refused
// (kLottieFrameSeconds unless changed; tests shorten it).
void setLottieFrameLimit(int milliseconds);

// What the checks made before rlottie sees a file found in it.
struct LottieFacts {
    int width = 0, height = 0; // the canvas
    double rate = 0;           // frames a second
    uint64_t drawn = 0;        // layers and shapes a frame draws, at most
    uint64_t imagePixels = 0;  // of its pictures, all together
};

// The checks alone: JSON within its limits, a timeline, numbers in range,
// what a frame draws and the pictures' pixels within theirs, picture files
// inside `folder`. False, with the reason, at the first that fails.
bool checkLottieText(const std::string& name, const std::string& text, const std::string& folder,
                     LottieFacts& facts, std::string& error);

} // namespace cvt

#endif
