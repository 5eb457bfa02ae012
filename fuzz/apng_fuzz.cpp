// Reads arbitrary bytes as a 16-bit PNG or APNG to be written again at 8
// bits a channel, as the ffmpeg reader does when ffmpeg cannot compose it.
#include <string>

#include "cvt_apng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes((const char*)data, size);
    std::string out, error;
    if (cvt::isSixteenBitPng(bytes)) {
        cvt::pngToEightBits(bytes, out, error);
    }
    return 0;
}
