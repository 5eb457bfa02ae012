// Reads arbitrary bytes as a Y4M clip, or as a raw YUV file whose name
// gives a size, or as the alpha mask of a small clip; then its pictures.
#include <string>

#include "cvt_yuv.h"
#include "fuzz_support.h"

namespace {

std::string gFolder;

void readSome(cvt::Clip& clip) {
    std::unique_ptr<cvt::PictureCursor> cursor = clip.cursor();
    cvt::Image picture;
    std::string error;
    for (size_t n = 0; n < clip.count() && n < 16; n++) {
        if (!cursor->picture(n, picture, error)) {
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFolder = fuzzFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    // The first byte chooses the reader, the next two a raw file's size.
    const int mode = data[0] % 3;
    const int width = data[1] % 64 + 1, height = data[2] % 64 + 1;
    data += 3;
    size -= 3;
    cvt::Clip clip;
    std::string error;
    if (mode == 0) {
        const std::string path = gFolder + "/in.y4m";
        writeInput(path, data, size);
        if (cvt::openY4m(path, clip, error)) {
            readSome(clip);
        }
    } else if (mode == 1) {
        const std::string path =
            gFolder + "/in_" + std::to_string(width) + "x" + std::to_string(height) + ".yuv";
        writeInput(path, data, size);
        if (cvt::openRawYuv(path, 0, 0, clip, error)) {
            readSome(clip);
        }
        remove(path.c_str());
    } else {
        // A two-frame 4x2 clip held in memory, masked by the input.
        for (int n = 0; n < 2; n++) {
            clip.frames.emplace_back(4, 2);
            clip.delaysMs.push_back(40);
        }
        const std::string path = gFolder + "/alpha.y4m";
        writeInput(path, data, size);
        cvt::applyAlpha(path, clip, error);
    }
    return 0;
}
