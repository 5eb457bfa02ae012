// Reads arbitrary bytes as what ffprobe says of a file: the stream, the
// frames' times and the colour tags that choose how ffmpeg decodes it.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "cvt_ffmpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cvt::ProbedVideo probed;
    std::string error;
    if (cvt::parseProbe(std::string((const char*)data, size), probed, error)) {
        const std::vector<int> delays = cvt::frameDelays(probed);
        if (delays.size() != probed.times.size()) {
            __builtin_trap();
        }
        cvt::colourFilter(probed);
    }
    return 0;
}
