// Opens arbitrary bytes through the preview's playback object, as the
// viewer does, and shows a few of its frames as images (and all of them,
// as the device grid does); then reads them as the viewer's frame-record
// reader does, block kinds included. The decoder itself has its own
// target; this one covers what the viewer does around it.
#include <wx/init.h>

#include <string>

#include "fuzz_support.h"
#include "GFS_pub_posix.h"
#include "Tavisto_Animation.h"
#include "Tavisto_FrameRecords.h"
#include "TSK_pub.h"

namespace {
std::string gPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static wxInitializer toolkit;
    const std::string folder = fuzzFolder();
    gPath = folder + "/anim.bin";
    TSK_pwrp();
    GFS_pwrp();
    const std::u32string root(folder.begin(), folder.end());
    if (GFS_mount_posix(0, 0, root.c_str()) != GFS_OK) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeInput(gPath, data, size);
    Tavisto::FrameRecords records;
    std::string error;
    records.read(gPath, error);
    std::vector<Tavisto::FrameRecords::BlockKind> kinds;
    for (size_t frame = 0; frame < 8 && frame < records.frames(); frame++) {
        records.blockKinds(frame, kinds);
    }
    // The device's only part in decoding: whether 8 bits are RGB332.
    Tavisto::Device device("100-Q1041-00", "Fuzz", "fuzz", size > 0 && (data[size - 1] & 1));
    Tavisto::Animation animation("anim.bin", device);
    if (!animation.isOk()) {
        return 0;
    }
    for (uint32 frame = 0; frame < 3 && (int)frame < animation.getFrameCount(); frame++) {
        animation.step(frame);
        animation.getAnimationFrame();
    }
    // The device grid decodes every frame at once, within a bound.
    std::vector<wxImage> frames;
    animation.decodeAll(frames, 16u << 20);
    return 0;
}
