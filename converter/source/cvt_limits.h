// What the converter accepts, in one place. Readers check these before they
// allocate anything for a picture; the command line's help and the README
// state them; tests build inputs just past them.
#ifndef CVT_LIMITS_H
#define CVT_LIMITS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tav_json.h"
#include "vid_tag.h"

namespace cvt {

// A source picture: each side, and its area (an RGBA copy of the largest
// is 256 MB; a few are held at once).
const int kMaxSourceSide = 16384;
const long kMaxSourcePixels = 8192L * 8192;
// The source pictures devices coded side by side may hold at once: each
// reads the source on its own, a picture being drawn, the one before it
// and the one handed out. Past this, fewer devices run side by side.
const uint64_t kSourceWorkingBytes = 1ULL << 30;
// Pictures in a source, and frames in an animation: the watch counts frames
// in 16 bits.
const size_t kMaxFrames = 65535;
// A picture's time on screen: at most what a GIF can give one (65535
// hundredths of a second); a slower Y4M frame rate is held to it.
const int kMaxDelayMs = 655350;
// An animation's width and height, the same limit the preview reads with.
const int kMaxOutputSide = VID_MAX_SIDE;

// A Lottie file's text, packed or not: real ones are kilobytes to a few
// megabytes.
const size_t kMaxLottieBytes = 64u << 20;
// The layers and shapes drawing one frame visits, a precomposition's
// counted each time a layer shows it and a repeater's each copy: real
// files draw hundreds to a few thousand; rlottie holds about 15 KB for
// each, and 100,000 took it 27 s and 1.5 GB.
const uint64_t kMaxLottieDrawn = 50000;
// The pixels of a Lottie file's pictures, all together (from their
// headers: rlottie decodes each when the file is loaded).
const uint64_t kMaxLottieImagePixels = (uint64_t)kMaxSourcePixels;
// rlottie draws in a process of its own (tavisto-lottie): at most this
// much memory, and this long to load the file or to draw one frame.
const uint64_t kLottieHelperMemory = 4ULL << 30;
const int kLottieFrameSeconds = 10;

// "" when a source picture of this size is within the limits; otherwise
// what is wrong, e.g. "the GIF's screen (65535x65535) is too large: at most
// 16384 pixels a side".
inline std::string sourceSizeProblem(const std::string& what, long width, long height) {
    const std::string size =
        what + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    if (width <= 0 || height <= 0) {
        return size + " has no size";
    }
    if (width > kMaxSourceSide || height > kMaxSourceSide) {
        return size + " is too large: at most " + std::to_string(kMaxSourceSide) + " pixels a side";
    }
    if (width * height > kMaxSourcePixels) {
        return size + " is too large: at most " + std::to_string(kMaxSourcePixels) + " pixels";
    }
    return "";
}

// The limits in words, for --help.
inline std::string limitsText() {
    const std::string side = std::to_string(kMaxOutputSide);
    return "Limits: a source picture is at most " + std::to_string(kMaxSourceSide) +
           " pixels a side and " + std::to_string(kMaxSourcePixels) +
           " pixels\nin all; a source and an animation have at most " + std::to_string(kMaxFrames) +
           " frames; an animation is\nat most " + side + "x" + side +
           ". A device description larger than " + std::to_string(tav::kMaxJsonBytes >> 10) +
           " KB or nested deeper\nthan " + std::to_string(tav::kMaxJsonDepth) +
           " levels is skipped. A Lottie frame draws at most " + std::to_string(kMaxLottieDrawn) +
           "\nlayers and shapes, its pictures hold at most " +
           std::to_string(kMaxLottieImagePixels) + " pixels, and each frame is\ndrawn within " +
           std::to_string(kLottieFrameSeconds) + " seconds.\n";
}

} // namespace cvt

#endif
