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
    VID_host_device_init(this, width, height, bpp, format);
    dev.user_data = this;
    dev.cancel_cb = cancel;
    dev.frame_updt_cb = update;
    dev.repeat_cb = repeat;
    dev.frame_start_cb = start;
}

uint32_t TestDevice::pixel(unsigned x, unsigned y) const {
    return VID_bitmap_value(&dev.frame_bm, x, y);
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
