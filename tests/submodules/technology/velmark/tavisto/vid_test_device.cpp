#include "vid_test_device.h"

#include <string.h>

#include "TSK_pub.h"

namespace {

boolean cancel(VID_playback_timestamp_t*, void* user) {
    auto* d = static_cast<TestDevice*>(user);
    d->cancelCalls++;
    return d->shown.size() >= d->cancelAfterShown;
}

void update(uint32 frame, void* user) {
    auto* d = static_cast<TestDevice*>(user);
    d->shown.push_back(frame);
    d->shownAt.push_back(TSK_get_timer());
}

void start(uint32 frame, void* user) {
    static_cast<TestDevice*>(user)->started.push_back(frame);
}

void repeat(uint32 pass, boolean done, void* user) {
    static_cast<TestDevice*>(user)->repeats.emplace_back(pass, done != 0);
}

} // namespace

TestDevice::TestDevice(uint16_t width, uint16_t height, uint8_t bpp, GFX_pixel_format format) {
    const uint16_t bWidth = uint16_t((width * bpp + 31) / 32 * 4);
    bitmap.assign((size_t)bWidth * height, 0);
    GFX_rc_type area;
    area.row = (sint16)height;
    area.col = (sint16)width;
    scratch.assign(VID_max_frame_buffer_sz(&area), 0);
    if (bpp == 16) {
        palette.assign(256, 0);
    }
    dev.frame_bm.pntr = bitmap.empty() ? nullptr : bitmap.data();
    dev.frame_bm.area = area;
    dev.frame_bm.p_size = bpp;
    dev.frame_bm.b_width = bWidth;
    dev.frame_bm.format = format;
    dev.tmp_frame_buffer = scratch.data();
    dev.tmp_frame_buffer_bsz = (uint32)scratch.size();
    dev.min_frame_upate_ms = 0;
    dev.palette = palette.empty() ? nullptr : palette.data();
    dev.palette_count = (uint32)palette.size();
    dev.user_data = this;
    dev.cancel_cb = cancel;
    dev.frame_updt_cb = update;
    dev.repeat_cb = repeat;
    dev.frame_start_cb = start;
}

uint32_t TestDevice::pixel(unsigned x, unsigned y) const {
    const uint8_t* row = bitmap.data() + (size_t)y * dev.frame_bm.b_width;
    switch (dev.frame_bm.p_size) {
        case 1:
            return (row[x / 8] >> (x % 8)) & 1u;
        case 16: {
            uint16_t v;
            memcpy(&v, row + 2 * x, 2);
            return v;
        }
        default:
            return row[x];
    }
}

void TestDevice::fill(uint8_t byte) {
    memset(bitmap.data(), byte, bitmap.size());
}

UFS_file_hndl_type DecoderTest::openFile(const vidtest::Bytes& bytes) {
    if (UFS_fh_is_valid(mFile)) {
        UFS_close(mFile);
    }
    writeFile(mDir.file("anim.bin"), std::string(bytes.begin(), bytes.end()));
    mFile = UFS_open(U"0:/anim.bin", UFS_O_READ);
    EXPECT_TRUE(UFS_fh_is_valid(mFile));
    return mFile;
}

VID_rcode DecoderTest::play(const vidtest::AnimationFile& file, TestDevice& device, sint16 loopMode,
                            uint8 stablize, uint32 initialFrame) {
    UFS_file_hndl_type fh = openFile(file.bytes());
    return VID_play_video_file_from_frame(stablize, loopMode, initialFrame, fh, &device.dev);
}

VID_rcode DecoderTest::single(const vidtest::AnimationFile& file, TestDevice& device,
                              uint32 frameNumber) {
    UFS_file_hndl_type fh = openFile(file.bytes());
    return VID_get_single_frame(fh, frameNumber, &device.dev);
}

void DecoderTest::TearDown() {
    if (UFS_fh_is_valid(mFile)) {
        UFS_close(mFile);
    }
    MountedVolume::TearDown();
}
