// Reads arbitrary bytes as an animated GIF: the checks made when it is
// opened, then the pictures composited as the converter sees them.
#include <string>

#include "cvt_gif.h"
#include "fuzz_support.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gPath = fuzzFolder() + "/in.gif";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gPath, data, size);
    cvt::Clip clip;
    std::string error;
    if (!cvt::openGif(gPath, clip, error)) {
        return 0;
    }
    // A large screen costs time on every run and adds no paths: the checks
    // above have seen it already.
    const long width = size >= 10 ? data[6] | data[7] << 8 : 0;
    const long height = size >= 10 ? data[8] | data[9] << 8 : 0;
    if (width * height > 512 * 512) {
        return 0;
    }
    std::unique_ptr<cvt::PictureCursor> cursor = clip.cursor();
    cvt::Image picture;
    for (size_t n = 0; n < clip.count() && n < 64; n++) {
        if (!cursor->picture(n, picture, error)) {
            break;
        }
    }
    cursor->picture(0, picture, error); // going back starts over
    return 0;
}
