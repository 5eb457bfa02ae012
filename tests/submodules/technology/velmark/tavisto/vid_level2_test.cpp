// Pack levels 0 to 2: colour blocks, the block writer, monochrome frames.
#include "vid_test_device.h"

using namespace vidtest;

namespace {

// A block whose 16 values count up from first, one per pixel in row order.
Block counting(uint8_t first) {
    Block b;
    for (int i = 0; i < 16; i++) {
        b[i] = uint8_t(first + i);
    }
    return b;
}

TEST_F(DecoderTest, RunCountsMustAddUpToTheFrame) {
    TestDevice device(12, 8, 8, GFX_PIXEL_FORMAT_XRGB0332);
    // The prefill is the only thing the skip leaves behind, so 0x5A in the last pixel shows the
    // skip drew nothing.
    device.fill(0x5A);
    AnimationFile ok({.width = 12, .height = 8});
    ok.frame(skip(6));
    EXPECT_EQ(VID_SUCCESS, play(ok, device));
    EXPECT_EQ(0x5Au, device.pixel(11, 7));

    AnimationFile over({.width = 12, .height = 8});
    over.frame(skip(7));
    // Seven skipped blocks are one too many for 6, and five are one too few. Both are decoding
    // errors.
    EXPECT_EQ(VID_DECODING_ERROR, play(over, device));
    AnimationFile under({.width = 12, .height = 8});
    under.frame(skip(5));
    EXPECT_EQ(VID_DECODING_ERROR, play(under, device));
}

TEST_F(DecoderTest, RunsOfNoBlocksCannotKeepTheDecoderBusy) {
    AnimationFile file({.width = 12, .height = 8});
    // 500 runs, each of count 0, cover no blocks. They end in an error, so empty runs cannot keep
    // the decoder going without progress.
    file.frame(Bytes(500, tag(0, 0)));
    TestDevice device(12, 8, 8, GFX_PIXEL_FORMAT_XRGB0332);
    EXPECT_EQ(VID_DECODING_ERROR, play(file, device));
}

TEST_F(DecoderTest, BlockDataMayNotRunPastTheFrameData) {
    // Three solid blocks announced, two values present: the third would come
    // from whatever follows in the scratch buffer.
    TestDevice device(12, 4, 8, GFX_PIXEL_FORMAT_XRGB0332);
    std::fill(device.scratch.begin(), device.scratch.end(), 0x77);
    AnimationFile file({.width = 12, .height = 4});
    file.frame(Bytes{tag(1, 3), 1, 2});
    EXPECT_EQ(VID_DECODING_ERROR, play(file, device));
    // Pixel 8,0 is the third block. If it is not the 0x77 filler, the decoder never read past the
    // two values present.
    EXPECT_NE(0x77u, device.pixel(8, 0));
}

TEST_F(DecoderTest, TwoColourBlocksFollowTheirMask) {
    TestDevice device(4, 4, 8, GFX_PIXEL_FORMAT_XRGB0332);
    AnimationFile file({});
    file.frame(twoColor({{0x10, 0x20, 0x8001}}));
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    for (unsigned y = 0; y < 4; y++) {
        for (unsigned x = 0; x < 4; x++) {
            // Mask 0x8001 picks out pixel 0,0 and pixel 3,3 for the second colour.
            bool corner = (x == 0 && y == 0) || (x == 3 && y == 3);
            EXPECT_EQ(corner ? 0x20u : 0x10u, device.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST_F(DecoderTest, EachDeviceKindStoresValuesItsOwnWay) {
    AnimationFile file({.width = 8, .height = 4});
    file.frame(raw({counting(0)}) + solid({64}));
    TestDevice argb(8, 4, 8, GFX_PIXEL_FORMAT_ARGB2222);
    ASSERT_EQ(VID_SUCCESS, play(file, argb));
    TestDevice rgb(8, 4, 8, GFX_PIXEL_FORMAT_XRGB0332);
    ASSERT_EQ(VID_SUCCESS, play(file, rgb));
    for (unsigned i = 0; i < 16; i++) {
        // The ARGB2222 device stores each value through the lookup table, giving 0xC0 + i. The
        // RGB332 device stores the value unchanged.
        EXPECT_EQ(0xC0u + i, argb.pixel(i % 4, i / 4));
        EXPECT_EQ(i, rgb.pixel(i % 4, i / 4));
    }
    EXPECT_EQ(0x00u, argb.pixel(5, 1)) << "64 and above are transparent";
    EXPECT_EQ(64u, rgb.pixel(5, 1));

    AnimationFile opaque({});
    opaque.frame(solid({63}));
    TestDevice edge(4, 4, 8, GFX_PIXEL_FORMAT_ARGB2222);
    ASSERT_EQ(VID_SUCCESS, play(opaque, edge));
    // 63 is the last opaque value: 0xC0 + 63 = 0xFF.
    EXPECT_EQ(0xFFu, edge.pixel(2, 2));

    Palette palette(256);
    for (int i = 0; i < 256; i++) {
        palette[i] = uint16_t(0xF000 | i);
    }
    AnimationFile sixteen({.width = 8, .height = 4, .deviceBpp = 16});
    sixteen.frameWithPalette(palette, raw({counting(0)}) + solid({64}));
    TestDevice rgb565(8, 4, 16, GFX_PIXEL_FORMAT_XRGB0565);
    ASSERT_EQ(VID_SUCCESS, play(sixteen, rgb565));
    // On a 16 bpp device each value is an index into the frame's palette: pixel 3,3 holds value
    // 15, giving 0xF00F, and the solid 64 gives 0xF040.
    EXPECT_EQ(0xF00Fu, rgb565.pixel(3, 3));
    EXPECT_EQ(0xF040u, rgb565.pixel(4, 0));
}

TEST_F(DecoderTest, PixelsOutsideTheImageAreDropped) {
    // 10 x 6: three blocks per row, the third two pixels wide; two block
    // rows, the second two rows high. Row padding must stay untouched.
    TestDevice device(10, 6, 8, GFX_PIXEL_FORMAT_XRGB0332);
    // Rows are 12 bytes wide against a 10-pixel image, which leaves two padding columns.
    ASSERT_EQ(12, device.dev.frame_bm.b_width);
    device.fill(0xEE);
    AnimationFile file({.width = 10, .height = 6});
    file.frame(solid({1, 2, 3}) + solid({4, 5, 6}));
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    // Pixel 9 lies in the third block of a row, so it takes the third value of each run: 3 in the
    // first block row and 6 in the second, whose last row is 5.
    EXPECT_EQ(3u, device.pixel(9, 3));
    EXPECT_EQ(6u, device.pixel(9, 5));
    for (unsigned y = 0; y < 6; y++) {
        EXPECT_EQ(0xEEu, device.pixel(10, y)) << y;
        EXPECT_EQ(0xEEu, device.pixel(11, y)) << y;
    }
}

TEST_F(DecoderTest, ARunPastItsRowDropsTheBlocksBeyondIt) {
    // 8 x 8: two blocks per row. A run of three ends one block into the next
    // row's cursor; the third block falls outside the image.
    TestDevice device(8, 8, 8, GFX_PIXEL_FORMAT_XRGB0332);
    AnimationFile file({.width = 8, .height = 8});
    file.frame(solid({1, 2, 3}) + solid({4}));
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    // With 2 blocks per row, the run of 3 puts its third block at the start of row 4, where it is
    // dropped. The next run of 1 then lands at 4,4.
    EXPECT_EQ(1u, device.pixel(0, 0));
    EXPECT_EQ(2u, device.pixel(4, 0));
    EXPECT_EQ(0u, device.pixel(0, 4)) << "nothing landed at the start of the next row";
    EXPECT_EQ(4u, device.pixel(4, 4));
}

// ---- monochrome ----

TestDevice mono(uint16_t w, uint16_t h) {
    return TestDevice(w, h, 1, GFX_PIXEL_FORMAT_Y1);
}

Header monoHeader(uint16_t w, uint16_t h) {
    return Header{.width = w, .height = h, .deviceBpp = 1};
}

TEST_F(DecoderTest, ARawMonochromeFrameCopiesItsRows) {
    TestDevice device = mono(10, 3);
    // 10 pixels need 2 bytes per row, padded to a 4-byte row.
    ASSERT_EQ(4, device.dev.frame_bm.b_width);
    device.fill(0xA5);
    AnimationFile file(monoHeader(10, 3));
    // Raw rows of 2 bytes each, for 3 rows, make 6 bytes. They land at the start of each 4-byte
    // row, and the padding keeps 0xA5.
    file.monoFrame({0x01, 0x02, 0x03, 0x00, 0xFF, 0x03}, true);
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    const Bytes expected{0x01, 0x02, 0xA5, 0xA5, 0x03, 0x00, 0xA5, 0xA5, 0xFF, 0x03, 0xA5, 0xA5};
    EXPECT_EQ(expected, device.bitmap);

    // A raw frame of 5 or 7 bytes does not match 3 rows of 2, so it is invalid.
    for (size_t len : {5, 7}) {
        AnimationFile wrong(monoHeader(10, 3));
        wrong.monoFrame(Bytes(len, 0), true);
        EXPECT_EQ(VID_INVALID_FORMAT, play(wrong, device)) << len;
    }
}

TEST_F(DecoderTest, MonochromeSolidBlocksFillTheirNibbles) {
    TestDevice device = mono(8, 4);
    AnimationFile file(monoHeader(8, 4));
    file.monoFrame(monoSolid({true, false}), false);
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    for (unsigned y = 0; y < 4; y++) {
        // The first block is on and bit 0 of a nibble is the leftmost pixel, so pixels 0 to 3 fill
        // the low nibble, 0x0F. The off block leaves the high nibble 0.
        EXPECT_EQ(0x0Fu, device.bitmap[y * 4]) << y;
    }
    ASSERT_EQ((Bytes{tag(1, 2), 0x01}), monoSolid({true, false}));
}

TEST_F(DecoderTest, MonochromeTwoByteBlocksCarryOneNibblePerRow) {
    TestDevice device = mono(8, 4);
    AnimationFile file(monoHeader(8, 4));
    file.monoFrame(skip(1) + monoTwoByte({{0x21, 0x84}}), false);
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    // Block 1 sits at x 4, the byte's high nibble. Each nibble of 0x21 0x84, low nibble first,
    // goes to one row in turn: 1, 2, 4, 8.
    EXPECT_EQ(0x10u, device.bitmap[0]); // row 0: low nibble of 0x21, in the high half
    EXPECT_EQ(0x20u, device.bitmap[4]);
    EXPECT_EQ(0x40u, device.bitmap[8]);
    EXPECT_EQ(0x80u, device.bitmap[12]);
    EXPECT_EQ(1u, device.pixel(4, 0)) << "bit 0 of a nibble is its leftmost pixel";
}

TEST_F(DecoderTest, ShortMonochromeBlocksWriteOnlyTheRowsThereAre) {
    // 6 rows: the second block row is 2 rows high. The bitmap ends at row 6,
    // so a write to rows 6 or 7 would leave it.
    TestDevice device = mono(4, 6);
    device.fill(0xFF);
    AnimationFile file(monoHeader(4, 6));
    // With 4 pixels per row, the second block is the first block of block row 1. It covers rows 4
    // and 5 only, so rows 0 to 3 keep the 0xFF fill.
    file.monoFrame(skip(1) + monoSolid({false}), false);
    ASSERT_EQ(VID_SUCCESS, play(file, device));
    for (unsigned y = 0; y < 6; y++) {
        EXPECT_EQ(y < 4 ? 1u : 0u, device.pixel(0, y)) << y;
        // Pixel 4 lies in the padding nibble, outside the 4-wide image, so it must keep its fill.
        EXPECT_EQ(1u, device.pixel(4, y)) << "the other nibble stays";
    }
}

TEST_F(DecoderTest, MonochromeRefusals) {
    AssertCounter asserts;
    TestDevice device = mono(8, 4);

    // Tag type 3 is reported and refused whatever its count, even one that
    // would also run past its row (0x0F: 3 blocks, 0xFF: 63).
    for (uint8_t rawTag : {tag(3, 2), (uint8_t)0x0F, (uint8_t)0xFF}) {
        const int before = asserts.count();
        AnimationFile file(monoHeader(8, 4));
        file.monoFrame(Bytes{rawTag}, false);
        EXPECT_EQ(VID_INVALID_FORMAT, play(file, device)) << (int)rawTag;
        // Each refused tag raises exactly one assertion.
        EXPECT_EQ(before + 1, asserts.count()) << (int)rawTag;
    }

    AnimationFile pastRow(monoHeader(8, 4));
    pastRow.monoFrame(monoSolid({true, true, true}), false);
    EXPECT_EQ(VID_DECODING_ERROR, play(pastRow, device)) << "a run may not leave its row";

    AnimationFile tooLong(monoHeader(8, 4));
    tooLong.monoFrame(Bytes(5, 0), false);
    // Five zero bytes for an 8x4 monochrome frame are refused as an invalid format.
    EXPECT_EQ(VID_INVALID_FORMAT, play(tooLong, device));

    AnimationFile noFlags(monoHeader(8, 4));
    // Frame bytes are appended directly, without what monoFrame adds, and the frame count is set
    // by hand. The result is a decoding error.
    noFlags.append({0, 0, 0, 0, 2, 0, 0, 0});
    noFlags.header().frames = 1;
    EXPECT_EQ(VID_DECODING_ERROR, play(noFlags, device));

    AnimationFile ok(monoHeader(8, 4));
    ok.monoFrame(skip(2), false);
    TestDevice notY1(8, 4, 1, GFX_PIXEL_FORMAT_XRGB0332);
    // A 1 bpp device that is not Y1 refuses the same file that the Y1 device plays.
    EXPECT_EQ(VID_INVALID_FORMAT, play(ok, notY1));
    EXPECT_EQ(VID_SUCCESS, play(ok, device));
}

} // namespace
