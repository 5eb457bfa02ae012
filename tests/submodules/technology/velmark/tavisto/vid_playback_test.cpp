// The entry points and the playback loop: refusals, frame windows, looping,
// cancelling and pacing.
#include <chrono>

#include "vid_test_device.h"

using namespace vidtest;

namespace {

// A w x h RGB332 file whose frame f fills every block with the value f.
AnimationFile countingFile(uint32_t frames, bool looping = false, uint8_t packLevel = 2) {
    AnimationFile file(
        {.width = 4, .height = 4, .packLevel = packLevel, .deviceBpp = 8, .looping = looping});
    for (uint32_t f = 0; f < frames; f++) {
        file.frame(solid({uint8_t(f)}));
    }
    return file;
}

TestDevice rgb332(uint16_t w = 4, uint16_t h = 4) {
    return TestDevice(w, h, 8, GFX_PIXEL_FORMAT_XRGB0332);
}

TEST_F(DecoderTest, TheFileOrTheDeviceIsRefusedBeforeAnyFrame) {
    struct Case {
        const char* what;
        Header header;
        uint8_t bpp;
        GFX_pixel_format format;
        VID_rcode expected;
    };
    const GFX_pixel_format k332 = GFX_PIXEL_FORMAT_XRGB0332;
    const Case cases[] = {
        {"pack level 10", {.packLevel = 10}, 8, k332, VID_INVALID_FORMAT},
        {"pack level 9", {.packLevel = 9}, 8, k332, VID_SUCCESS},
        {"one pixel wider", {.width = 5}, 8, k332, VID_INVALID_FORMAT},
        {"one pixel higher", {.height = 5}, 8, k332, VID_INVALID_FORMAT},
        {"depth differs", {.deviceBpp = 16}, 8, k332, VID_INVALID_FORMAT},
        {"depth 4", {.deviceBpp = 4}, 4, k332, VID_INVALID_FORMAT},
        {"1 bit at level 3",
         {.packLevel = 3, .deviceBpp = 1},
         1,
         GFX_PIXEL_FORMAT_Y1,
         VID_INVALID_FORMAT},
    };
    for (const auto& c : cases) {
        AnimationFile file(c.header);
        file.frame(skip(1));
        TestDevice device(4, 4, c.bpp, c.format);
        EXPECT_EQ(c.expected, play(file, device)) << c.what;
    }

    AnimationFile file({});
    file.frame(skip(1));
    TestDevice noPalette(4, 4, 16, GFX_PIXEL_FORMAT_XRGB0565);
    noPalette.dev.palette = nullptr;
    EXPECT_EQ(VID_INVALID_FORMAT, play(AnimationFile({.deviceBpp = 16}).frame(skip(1)), noPalette))
        << "16-bit pixels come from a palette";
    TestDevice narrow = rgb332();
    narrow.dev.frame_bm.b_width = 3;
    EXPECT_EQ(VID_INVALID_FORMAT, play(file, narrow)) << "rows narrower than the image";

    Bytes bad = file.bytes();
    bad[3] = 0x0C;
    TestDevice device = rgb332();
    EXPECT_EQ(VID_INVALID_HEADER, VID_play_video_file(0, 0, openFile(bad), &device.dev));
}

TEST_F(DecoderTest, ADeviceWithoutABitmapIsRefusedBeforeAnythingElse) {
    TestDevice device = rgb332();
    device.dev.frame_bm.pntr = nullptr;
    EXPECT_EQ(VID_INVALID_DEVICE, play(countingFile(1), device));
    EXPECT_EQ(0u, device.cancelCalls);
}

TEST_F(DecoderTest, ACancelAtOnceReadsNothing) {
    TestDevice device = rgb332();
    device.cancelAfterShown = 0;
    UFS_file_hndl_type fh = openFile(countingFile(3).bytes());
    EXPECT_EQ(VID_SUCCESS, VID_play_video_file(0, 0, fh, &device.dev));
    EXPECT_EQ(0, UFS_tell(fh));
    EXPECT_TRUE(device.shown.empty());
}

TEST_F(DecoderTest, MalformedFrameRecordsAreDecodingErrors) {
    auto record = [](uint32_t marker, bool withLength) {
        Bytes b{uint8_t(marker), uint8_t(marker >> 8), uint8_t(marker >> 16),
                uint8_t(marker >> 24)};
        if (withLength) {
            b = b + Bytes{1, 0, 0, 0, tag(0, 1)};
        }
        return b;
    };
    struct Case {
        const char* what;
        Bytes records;
    } cases[] = {
        {"marker neither 0 nor all ones", record(0x00000001, true)},
        {"palette for a device without one", record(0xFFFFFFFF, true) + Bytes(512, 0)},
        {"no data length", record(0, false)},
        {"cut inside the marker", Bytes{0, 0}},
        {"frame data longer than the scratch buffer", Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0, 0}},
        {"frame data shorter than its length", Bytes{0, 0, 0, 0, 9, 0, 0, 0, tag(0, 1)}},
    };
    for (const auto& c : cases) {
        AnimationFile file({.frames = 1});
        file.append(c.records);
        TestDevice device = rgb332();
        EXPECT_EQ(VID_DECODING_ERROR, play(file, device)) << c.what;
        EXPECT_TRUE(device.shown.empty()) << c.what;
    }
}

TEST_F(DecoderTest, ASingleFrameIsDecodedFromTheStartAndShownAlone) {
    TestDevice device = rgb332();
    // A pause anywhere would take five seconds: far beyond what even a
    // busy machine adds to decoding three small frames.
    device.dev.min_frame_upate_ms = 5000;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VID_SUCCESS, single(countingFile(6), device, 3));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(std::vector<uint32_t>{2}, device.shown);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), device.started);
    EXPECT_EQ(2u, device.pixel(0, 0));
    EXPECT_LT(took, std::chrono::milliseconds(2500)) << "no pause before the frame";
    EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{1, true}}), device.repeats)
        << "the frame lies after the loop point";
}

TEST_F(DecoderTest, FrameNumberZeroShowsEveryFrameWithAPauseAfterEach) {
    TestDevice device = rgb332();
    device.dev.min_frame_upate_ms = 30;
    EXPECT_EQ(VID_SUCCESS, single(countingFile(4), device, 0));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), device.shown);
    ASSERT_EQ(4u, device.shownAt.size());
    for (size_t i = 1; i < 4; i++) {
        EXPECT_GE(device.shownAt[i] - device.shownAt[i - 1], 29u) << i;
    }
}

TEST_F(DecoderTest, ALoopingFileRepeatsFromFrameOneUntilCancelled) {
    TestDevice device = rgb332();
    device.cancelAfterShown = 12;
    EXPECT_EQ(VID_SUCCESS, play(countingFile(5, true), device, -1));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3}), device.shown);
    EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{1, false}, {2, false}}), device.repeats);
}

TEST_F(DecoderTest, PlayingOnceEndsAfterTheLastFrameWithoutAPause) {
    TestDevice device = rgb332();
    device.dev.min_frame_upate_ms = 20;
    EXPECT_EQ(VID_SUCCESS, play(countingFile(5, true), device, 0));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4}), device.shown);
    EXPECT_EQ((std::vector<std::pair<uint32_t, bool>>{{1, true}}), device.repeats);
    // Once before the first frame and after frames 0 to 3, not after frame 4.
    EXPECT_EQ(5u, device.cancelCalls);
}

TEST_F(DecoderTest, PlayingFromAFrameShowsFromThereInEveryPass) {
    TestDevice device = rgb332();
    device.cancelAfterShown = 8;
    EXPECT_EQ(VID_SUCCESS, play(countingFile(8, true), device, -1, 0, 5));
    EXPECT_EQ((std::vector<uint32_t>{4, 5, 6, 7, 4, 5, 6, 7}), device.shown);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7}), device.started);
}

TEST_F(DecoderTest, APositiveLoopModeRepeatsForThatManyWholeSeconds) {
    AnimationFile file = countingFile(2);
    file.header().msPerFrame = 100;
    TestDevice device = rgb332();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VID_SUCCESS, play(file, device, 1, 1));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(device.repeats.empty());
    EXPECT_TRUE(device.repeats.back().second);
    for (size_t i = 0; i + 1 < device.repeats.size(); i++) {
        EXPECT_FALSE(device.repeats[i].second);
    }
    EXPECT_GE(took, std::chrono::milliseconds(2000)) << "more than 1 whole second";
    // And no pass more than needed: every pass but the last ended within
    // the first two seconds of the decoder's own timer (its first frame
    // came after the timer's start), however slowly this machine ran.
    ASSERT_EQ(0u, device.shown.size() % device.repeats.size());
    const size_t perPass = device.shown.size() / device.repeats.size();
    if (device.repeats.size() > 1) {
        const size_t lastOfPenultimate = device.shownAt.size() - perPass - 1;
        EXPECT_LT(device.shownAt[lastOfPenultimate] - device.shownAt.front(), 2000u);
    }
}

TEST_F(DecoderTest, HoldingTheFrameRateSpacesFramesByTheFrameTime) {
    AnimationFile file = countingFile(6);
    file.header().msPerFrame = 40;
    TestDevice device = rgb332();
    device.dev.min_frame_upate_ms = 5;
    EXPECT_EQ(VID_SUCCESS, play(file, device, 0, 1));
    ASSERT_EQ(6u, device.shownAt.size());
    uint32_t total = device.shownAt.back() - device.shownAt.front();
    EXPECT_GE(total, 5u * 40 - 5);
    EXPECT_LT(total, 5u * 40 * 10) << "paced by the frame time, not by something longer";

    // A frame time below the device's minimum gives way to the minimum.
    file.header().msPerFrame = 10;
    TestDevice slow = rgb332();
    slow.dev.min_frame_upate_ms = 16;
    EXPECT_EQ(VID_SUCCESS, play(file, slow, 0, 1));
    EXPECT_GE(slow.shownAt.back() - slow.shownAt.front(), 5u * 16 - 5);
}

TEST_F(DecoderTest, WithoutHoldingTheRateThePauseIsTheDeviceMinimum) {
    AnimationFile file = countingFile(6);
    // Frame times of a second would add up to five: paused by the
    // device's 5 ms instead, the frames take a small part of that even on
    // a busy machine.
    file.header().msPerFrame = 1000;
    TestDevice device = rgb332();
    device.dev.min_frame_upate_ms = 5;
    EXPECT_EQ(VID_SUCCESS, play(file, device, 0, 0));
    uint32_t total = device.shownAt.back() - device.shownAt.front();
    EXPECT_GE(total, 5u * 5 - 5);
    EXPECT_LT(total, 5u * 1000 / 2);
}

TEST_F(DecoderTest, HigherLevelsEndQuietlyWhereTheFileEnds) {
    AnimationFile file = countingFile(3, false, 9);
    file.header().frames = 10;
    TestDevice device = rgb332();
    EXPECT_EQ(VID_SUCCESS, play(file, device));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), device.shown);

    AnimationFile low = countingFile(3, false, 2);
    low.header().frames = 10;
    TestDevice other = rgb332();
    EXPECT_EQ(VID_DECODING_ERROR, play(low, other)) << "levels 0 to 2 need every frame";
}

TEST_F(DecoderTest, APaletteLastsUntilTheNextOne) {
    Palette first(256), second(256);
    for (int i = 0; i < 256; i++) {
        first[i] = uint16_t(0x1000 + i);
        second[i] = uint16_t(0x2000 + i);
    }
    AnimationFile file({.width = 8, .height = 4, .deviceBpp = 16});
    file.frameWithPalette(first, solid({5, 6}));
    file.frame(skip(1) + solid({7}));
    file.frameWithPalette(second, skip(1) + solid({8}));
    TestDevice device(8, 4, 16, GFX_PIXEL_FORMAT_XRGB0565);
    ASSERT_EQ(VID_SUCCESS, single(file, device, 2));
    EXPECT_EQ(0x1005u, device.pixel(0, 0));
    EXPECT_EQ(0x1007u, device.pixel(4, 0)) << "frame 1 drew with the first palette";
    ASSERT_EQ(VID_SUCCESS, single(file, device, 3));
    EXPECT_EQ(0x1005u, device.pixel(3, 3)) << "skipped blocks keep their colours";
    EXPECT_EQ(0x2008u, device.pixel(7, 3));
    EXPECT_EQ(0x2000u, device.palette[0]);
}

} // namespace
