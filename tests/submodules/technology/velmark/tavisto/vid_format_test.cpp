// The file's header, the scratch-buffer size and the ARGB2222 table.
#include <stddef.h>

#include "vid_int.h"
#include "vid_test_device.h"

using namespace vidtest;

namespace {

// The scratch size is taken from the area, with row as the height and col as the width. Even a 0x0
// area gets 4 bytes.
TEST(FrameBufferSize, CoversTheLargestFrameOfEachSize) {
    const struct {
        sint16 width, height;
        uint32 expected;
    } cases[] = {
        {454, 454, 221164}, {240, 240, 61264}, {1, 1, 22},
        {252, 4, 1077},     {256, 4, 1094},    {0, 0, 4},
    };
    for (const auto& c : cases) {
        GFX_rc_type area;
        area.row = c.height;
        area.col = c.width;
        EXPECT_EQ(c.expected, VID_max_frame_buffer_sz(&area)) << c.width << "x" << c.height;
    }
}

TEST(Argb2222Table, OpaqueBelow64AndTransparentAbove) {
    for (unsigned v = 0; v < 256; v++) {
        // Values below 64 get both top bits set, so 63 maps to 0xFF. Every value from 64 up maps
        // to 0.
        EXPECT_EQ(v < 64 ? 0xC0 + v : 0u, ARGB2222_LOOK_UP[v]) << v;
    }
}

// The structure is the file's header byte for byte: a caller that reads
// the first 30 bytes into it gets every field in its place.
TEST(HeaderLayout, ThirtyPackedBytesWithTheFieldsAtTheirOffsets) {
    // The structure's size equals the header size, so it holds no padding.
    EXPECT_EQ((size_t)VID_HEADER_SIZE, sizeof(VID_header_t));
    const std::pair<size_t, size_t> fields[] = {
        {offsetof(VID_header_t, sentinel), 0},
        {offsetof(VID_header_t, size), 4},
        {offsetof(VID_header_t, img_width), 8},
        {offsetof(VID_header_t, img_height), 10},
        {offsetof(VID_header_t, bits_per_pixel_0), 12},
        {offsetof(VID_header_t, color_pack_level), 15},
        {offsetof(VID_header_t, ms_per_frame), 16},
        {offsetof(VID_header_t, device_bpp), 18},
        {offsetof(VID_header_t, looping_video), 19},
        {offsetof(VID_header_t, exercise_category), 20},
        {offsetof(VID_header_t, exercise_name), 22},
        {offsetof(VID_header_t, file_length), 24},
        {offsetof(VID_header_t, extra_data_length), 28},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(f.second, f.first);
    }
}

TEST_F(DecoderTest, AHeaderIsValidWhenItsSentinelMatches) {
    // The first four bytes are the sentinel. Every other field is filled with 0xA7, except the
    // extra-data length, which is zeroed so that nothing is skipped.
    Bytes header(30, 0xA7);
    header[0] = 0x20, header[1] = 0x01, header[2] = 0x60, header[3] = 0x0D;
    header[28] = 0, header[29] = 0; // no extra data
    VID_header_t h;
    EXPECT_TRUE(VID_read_header(openFile(header), &h));
    EXPECT_EQ(VID_HEADER_SENTINEL, h.sentinel);
    EXPECT_EQ(0xA7A7A7A7u, h.size);
    EXPECT_EQ(0xA7A7u, h.img_width);

    // Changing a single sentinel byte makes the header invalid.
    header[3] = 0x0C;
    EXPECT_FALSE(VID_read_header(openFile(header), &h));
    header[3] = 0x0D;
    // One byte short of the 30-byte header is refused.
    header.resize(29);
    EXPECT_FALSE(VID_read_header(openFile(header), &h)) << "too short";
}

TEST_F(DecoderTest, ReadingTheHeaderSkipsItsExtraData) {
    AnimationFile file({.width = 12,
                        .height = 34,
                        .packLevel = 9,
                        .msPerFrame = 40,
                        .deviceBpp = 16,
                        .looping = true,
                        .extra = {1, 2, 3, 4, 5}});
    file.frame(skip(1));
    UFS_file_hndl_type fh = openFile(file.bytes());
    VID_header_t h;
    ASSERT_TRUE(VID_read_header(fh, &h));
    // 30 header bytes plus 5 extra bytes leave the file at position 35, where the first frame
    // begins.
    EXPECT_EQ(35, UFS_tell(fh));
    // With one frame added, size reads 1.
    EXPECT_EQ(1u, h.size);
    EXPECT_EQ(12, h.img_width);
    EXPECT_EQ(34, h.img_height);
    EXPECT_EQ(9, h.color_pack_level);
    EXPECT_EQ(40, h.ms_per_frame);
    EXPECT_EQ(16, h.device_bpp);
    EXPECT_EQ(1, h.looping_video);
    EXPECT_EQ(5, h.extra_data_length);
}

} // namespace
