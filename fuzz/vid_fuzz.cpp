// Plays arbitrary bytes as an animation file into every kind of device
// bitmap, through the single-frame and the playback entry points.
//
// The header's own fields pick the device: its size and depth (so that most
// inputs get past the format checks), with bytes the decoder never reads
// choosing the pixel format, a palette, and sometimes a device that does not
// fit, so the refusals get exercised too. Every buffer is exactly as large
// as the device says, so the sanitizers see any access outside it.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "GFS_pub_posix.h"
#include "TSK_pub.h"
#include "vid_host_device.h"
#include "VID_pub.h"

namespace {

std::string gFile;
const unichar_t kVolumePath[] = U"0:/fuzz.bin";

struct Budget {
    unsigned cancelCalls = 0;
    unsigned limit = 0;
};

boolean cancelAfterBudget(VID_playback_timestamp_t*, void* user) {
    Budget* b = static_cast<Budget*>(user);
    return ++b->cancelCalls > b->limit;
}

void ignoreFrame(uint32, void*) {}
void ignoreRepeat(uint32, boolean, void*) {}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

void play(const uint8_t* data, size_t size) {
    uint16_t width = 16, height = 16;
    uint8_t bpp = 8, selector = 0, frameByte = 0, startByte = 0;
    if (size >= VID_HEADER_SIZE) {
        width = le16(data + 8);
        height = le16(data + 10);
        bpp = data[18];
        selector = data[12]; // bits_per_pixel_0..2 mean nothing to the decoder
        frameByte = data[13];
        startByte = data[14];
    }
    // Keep memory bounded: a larger image gets a device that does not fit.
    if ((uint32_t)width * height > 320u * 320u) {
        width = uint16_t(width % 64 + 1);
        height = uint16_t(height % 64 + 1);
    }
    if ((selector & 0x06) == 0x06) {
        width = uint16_t(width + 1); // a device one pixel off
    }
    if (bpp != 1 && bpp != 8 && bpp != 16 && (selector & 0x80) == 0) {
        bpp = 8;
    }
    if (bpp == 0 || bpp > 32) {
        bpp = 8;
    }

    GFX_pixel_format format = GFX_PIXEL_FORMAT_ARGB2222;
    if (bpp == 1) {
        format = (selector & 0x01) != 0 && (selector & 0x40) != 0 ? GFX_PIXEL_FORMAT_XRGB0332
                                                                  : GFX_PIXEL_FORMAT_Y1;
    } else if (bpp == 16) {
        format = GFX_PIXEL_FORMAT_XRGB0565;
    } else if ((selector & 0x01) != 0) {
        format = GFX_PIXEL_FORMAT_XRGB0332;
    }

    VID_host_device_t host;
    VID_host_device_init(&host, width, height, bpp, format);
    VID_device_t& dev = host.dev;
    if (host.bitmap.empty()) {
        // A screen of no pixels still gets a bitmap: what the decoder does
        // with such a device is fuzzed too.
        host.bitmap.resize(1);
        dev.frame_bm.pntr = host.bitmap.data();
    }
    // 16-bit devices need 256 colours; sometimes offer fewer, sometimes give
    // an 8-bit device one too.
    size_t paletteSize = 0;
    if (bpp == 16 || (selector & 0x08) != 0) {
        paletteSize = (selector & 0x10) != 0 ? 100 : 256;
    }
    std::vector<uint16_t> palette(paletteSize);

    Budget budget;
    // The palette offered may be short, or given to an 8-bit device.
    dev.palette = palette.empty() ? nullptr : palette.data();
    dev.palette_count = (uint32)palette.size();
    dev.user_data = &budget;
    dev.cancel_cb = cancelAfterBudget;
    dev.frame_updt_cb = ignoreFrame;
    dev.repeat_cb = ignoreRepeat;
    dev.frame_start_cb = ignoreFrame;

    UFS_file_hndl_type fh = UFS_open(kVolumePath, UFS_O_READ);
    if (!UFS_fh_is_valid(fh)) {
        abort(); // the harness itself is broken
    }
    budget.limit = 64;
    VID_get_single_frame(fh, frameByte % 8, &dev);

    UFS_lseek(fh, 0, UFS_SEEK_SET);
    budget.cancelCalls = 0;
    VID_play_video_file(0, -1, fh, &dev);

    UFS_lseek(fh, 0, UFS_SEEK_SET);
    budget.cancelCalls = 0;
    VID_play_video_file_from_frame(0, 0, startByte % 4, fh, &dev);
    UFS_close(fh);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/tavisto-fuzz-XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) {
        abort();
    }
    gFile = dir + "/fuzz.bin";
    TSK_pwrp();
    GFS_pwrp();
    std::u32string root(dir.begin(), dir.end());
    if (GFS_mount_posix(0, 0, root.c_str()) != GFS_OK) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(gFile.c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    if (size > 0 && fwrite(data, 1, size, f) != size) {
        abort();
    }
    fclose(f);
    play(data, size);
    return 0;
}
