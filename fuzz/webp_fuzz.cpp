// Reads arbitrary bytes as an animated WebP: the container's checks when it
// is opened, then the pictures composited as the converter sees them.
#include <string>

#include "cvt_webp.h"
#include "fuzz_support.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gPath = fuzzFolder() + "/in.webp";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gPath, data, size);
    cvt::Clip clip;
    std::string error;
    if (!cvt::openWebp(gPath, clip, error)) {
        return 0;
    }
    std::unique_ptr<cvt::PictureCursor> cursor = clip.cursor();
    cvt::Image picture;
    for (size_t n = 0; n < clip.count() && n < 16; n++) {
        if (!cursor->picture(n, picture, error) ||
            (size_t)picture.width * picture.height > 1 << 20) {
            break;
        }
    }
    cursor->picture(0, picture, error); // going back starts over
    return 0;
}
