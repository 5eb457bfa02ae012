// Reads arbitrary bytes as what ffprobe says of a file: the header's
// answer (the stream alone, its displayed size checked before anything is
// decoded), then the stream and its frames' times and the colour tags that
// choose how ffmpeg decodes it; and as what ffmpeg writes when it refuses
// a kind of file it may not open.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "cvt_ffmpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text((const char*)data, size);
    cvt::ProbedVideo header;
    std::string error;
    if (cvt::parseProbe(text, header, error, false) && !header.times.empty() &&
        header.times.size() != header.durations.size()) {
        __builtin_trap();
    }
    cvt::ProbedVideo probed;
    if (cvt::parseProbe(text, probed, error)) {
        const std::vector<int> delays = cvt::frameDelays(probed);
        if (delays.size() != probed.times.size()) {
            __builtin_trap();
        }
        cvt::colourFilter(probed);
    }
    const std::string refused = cvt::refusedKind(text);
    if (!refused.empty() && text.find("not on whitelist") == std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
