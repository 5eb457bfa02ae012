// Reads arbitrary bytes as a Lottie file (.json, or gzip-packed .tgs): the
// checks made when it is opened (the layers and shapes a frame draws,
// precompositions and repeaters multiplied out, and its pictures' pixels
// counted before rlottie sees it), then a few pictures drawn small by the
// drawing process, as a watch screen would have them.
#include <string>

#include "cvt_lottie.h"
#include "fuzz_support.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gPath = fuzzFolder() + "/in.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gPath, data, size);
    cvt::Clip clip;
    std::string error;
    if (!cvt::openLottie(gPath, clip, error)) {
        return 0;
    }
    std::unique_ptr<cvt::PictureCursor> cursor = clip.cursor();
    cvt::Image picture;
    for (size_t n = 0; n < clip.count() && n < 4; n++) {
        if (!cursor->pictureAt(n, 24, 16, picture, error)) {
            break;
        }
    }
    return 0;
}
