// What a coding of a device's file reports: what its file came to, and
// what the decoder's bitmap holds after each record. Below the passes and
// the conversion both, so that a pass needs nothing of the whole run.
#ifndef CVT_RESULT_H
#define CVT_RESULT_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace cvt {

// Told what the decoder's bitmap holds after each record, and the source
// picture the record shows.
using RecordCallback = std::function<void(size_t picture, const std::vector<uint16_t>& bitmap)>;

// What one device's file came to.
struct DeviceResult {
    std::string deviceId;
    std::string fileName; // in the output folder
    int frames = 0;       // records, the one that closes a loop included
    size_t bytes = 0;
    // What the screen shows against the source scaled to it, in dB, as
    // seen and pixel by pixel (tav_fidelity.h; 99: the same).
    double seenPsnr = 0;
    double pixelPsnr = 0;
    int packLevel = 0;
    uint64_t budget = 0; // the byte budget it was fitted into; 0: none
    // How deep the bands are that it shows in the source's smooth
    // gradients, in levels (tav_fidelity.h).
    double banding = 0;
};

} // namespace cvt

#endif
