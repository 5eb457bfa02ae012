// Synthetic sources and target devices for tests that convert: a device of
// any kind and size, a clip painted pixel by pixel, and a converted folder
// with its manifest, as the converter leaves one.
#ifndef TAVISTO_TESTS_TEST_CLIPS_H
#define TAVISTO_TESTS_TEST_CLIPS_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "cvt_convert.h"
#include "temp_dir.h"

namespace testclips {

// A Lottie animation of 10 frames, 100x100, whose first frame rlottie
// draws for minutes at 260x260 (a repeater compounding a 900% scale).
std::string slowLottie();

// A device of that kind with a screen of width x height.
cvt::TargetDevice device(cvt::PixelKind kind, int width, int height, const std::string& id = "dev",
                         const std::string& partNumber = "100-Q0000-00");

// paint(n, x, y, px) sets the RGBA of pixel (x, y) of picture n.
using Paint = std::function<void(int n, int x, int y, uint8_t* px)>;

// A clip of `frames` pictures of w x h, each shown delayMs.
cvt::Clip painted(int w, int h, int frames, const Paint& paint, int delayMs = 100);

// One device of a test conversion; fps 0: the source's own timing.
struct Target {
    const char* id;
    const char* part;
    cvt::PixelKind kind;
    int fps = 0;
};

// A conversion's folder: one file per device and the manifest.
struct Conversion {
    TempDir dir;
    std::string manifest;
    int frames = 0; // records of the last device's file
};

// Converts the clip for each target into the folder, as clip_<id>.bin, at
// width x height (the manifest says so, as the converter's does after -r),
// and writes its manifest: the source and folder lines, `settings`, a line
// per target, then `extra`.
void writeConversion(Conversion& c, const cvt::Clip& clip, const std::vector<Target>& targets,
                     int width, int height, const std::string& settings,
                     const std::string& extra = "");

} // namespace testclips

#endif
