// What a file means, without the decoder: the walk over a frame's blocks,
// the values of a block, the header's checks and the colours a screen shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vid_file.h"
#include "vid_writer.h"

using namespace vidtest;

namespace {

// One run from the walk: its kind, the pixel position of its first block, and its number of
// blocks.
struct Given {
    VID_block_kind kind;
    uint32 x, y, count;
    bool operator==(const Given& o) const {
        return kind == o.kind && x == o.x && y == o.y && count == o.count;
    }
};

// Lets gtest print Given values when the vectors at the check differ.
std::ostream& operator<<(std::ostream& out, const Given& g) {
    return out << "{kind " << g.kind << " at " << g.x << "," << g.y << " x" << g.count << "}";
}

// Every run the walk gives, and how it ended.
sint32 walk(const Bytes& data, uint16 width, uint16 height, uint8 bpp, uint8 level,
            std::vector<Given>& given) {
    // Collects every VID_WALK_BLOCK run until the first other result. It then checks that calling
    // again repeats that ending, and that the walk never claims to have consumed more bytes than
    // the data holds.
    VID_walk_t w;
    VID_walk_begin(&w, data.data(), (uint32)data.size(), width, height, bpp, level);
    VID_block_t b = {};
    sint32 r;
    given.clear();
    while ((r = VID_walk_next(&w, &b)) == VID_WALK_BLOCK) {
        given.push_back({b.kind, b.x, b.y, b.count});
    }
    EXPECT_EQ(r, VID_walk_next(&w, &b)) << "an ended walk stays ended";
    EXPECT_LE(VID_walk_consumed(&w), data.size());
    return r;
}

// With 4-pixel blocks, a 12x8 frame is 3 blocks across and 2 down, 6 in all. At level 2, a solid
// run of 4 is given as 3 blocks at 0,0; the fourth is not drawn but still moves the cursor, so the
// next run of 2 starts at 4,4 and the total comes to 6. At level 9, the same run is split into 3
// at 0,0 and 1 at 0,4, and the walk ends with VID_WALK_COUNTS. In monochrome, 16 pixels make 4
// blocks per row, and skip(3) overruns an 8-wide row of 2 blocks.
TEST(FrameWalk, GivesRunsWhereTheDecodersCursorPutsThem) {
    const Block z{};
    const struct {
        const char* what;
        uint16 width, height;
        uint8 bpp, level;
        Bytes data;
        sint32 result;
        std::vector<Given> given;
    } cases[] = {
        {"one skip covers a 12x8 frame",
         12,
         8,
         8,
         2,
         skip(6),
         VID_WALK_DONE,
         {{VID_BLOCK_SKIP, 0, 0, 6}}},
        {"a skip of 7 overshoots its 6 blocks",
         12,
         8,
         8,
         2,
         skip(7),
         VID_WALK_COUNTS,
         {{VID_BLOCK_SKIP, 0, 0, 7}}},
        {"levels 0..2: a run past its row draws nothing there and wraps once",
         12,
         8,
         8,
         2,
         solid({1, 2, 3, 4}) + solid({5, 6}),
         VID_WALK_DONE,
         {{VID_BLOCK_SOLID, 0, 0, 3}, {VID_BLOCK_SOLID, 4, 4, 2}}},
        {"levels 3..9: a row's runs must end with it",
         12,
         8,
         8,
         9,
         solid({1, 2, 3, 4}) + skip(2),
         VID_WALK_COUNTS,
         {{VID_BLOCK_SOLID, 0, 0, 3}, {VID_BLOCK_SOLID, 0, 4, 1}}},
        {"levels 3..9: each row has its own runs",
         8,
         8,
         8,
         5,
         raw({z}) + skip(1) + solid({9, 9}),
         VID_WALK_DONE,
         {{VID_BLOCK_RAW, 0, 0, 1}, {VID_BLOCK_SKIP, 4, 0, 1}, {VID_BLOCK_SOLID, 0, 4, 2}}},
        {"multi-colour blocks are given one by one",
         8,
         4,
         8,
         9,
         multiColor({twoColorBlock(1, 2, 3), colorsBlock({1, 2, 3}, 4, 5)}),
         VID_WALK_DONE,
         {{VID_BLOCK_TWO_COLOURS, 0, 0, 1}, {VID_BLOCK_MULTI_COLOUR, 4, 0, 1}}},
        {"sorted raw: plain, valued and planed blocks",
         12,
         4,
         8,
         9,
         sortedRaw({plainBlock({20}), valuesBlock(z), planesBlock(0, {1, 2, 3})}),
         VID_WALK_DONE,
         {{VID_BLOCK_RAW, 0, 0, 1},
          {VID_BLOCK_SORTED_RAW, 4, 0, 1},
          {VID_BLOCK_SORTED_RAW, 8, 0, 1}}},
        {"a sorted-raw type no block has",
         4,
         4,
         8,
         9,
         Bytes{VID_TAG(TAG_RAW, 1), 5},
         VID_WALK_BAD_BLOCK,
         {}},
        {"data that ends inside a run",
         8,
         4,
         16,
         2,
         Bytes{VID_TAG(TAG_RAW, 2), 1, 2, 3},
         VID_WALK_SHORT,
         {}},
        {"monochrome runs: bits, then two-byte patterns",
         16,
         4,
         1,
         2,
         monoSolid({true, false}) + monoTwoByte({{1, 2}, {3, 4}}),
         VID_WALK_DONE,
         {{VID_BLOCK_MONO_SOLID, 0, 0, 2}, {VID_BLOCK_MONO_PATTERN, 8, 0, 2}}},
        {"monochrome tag 3", 8, 4, 1, 2, Bytes{VID_TAG(TAG_RAW, 1)}, VID_WALK_MONO_TAG, {}},
        {"a monochrome run past its row", 8, 4, 1, 2, skip(3), VID_WALK_COUNTS, {}},
        {"no monochrome coding above level 2", 8, 4, 1, 3, skip(2), VID_WALK_NO_CODING, {}},
        {"no data at all", 8, 4, 8, 2, Bytes{}, VID_WALK_SHORT, {}},
    };
    for (const auto& c : cases) {
        std::vector<Given> given;
        // Every case checks both the ending code and the exact list of runs given before it.
        EXPECT_EQ(c.result, walk(c.data, c.width, c.height, c.bpp, c.level, given)) << c.what;
        EXPECT_EQ(c.given, given) << c.what;
    }
}

// The mask's top bit, 0x8000, selects pixel 0 and its lowest bit selects pixel 15, so pixels are
// read row by row starting from the most significant bit.
TEST(BlockValues, ExpandEachCodingRowByRow) {
    // Colours 0x10, 0x20 with mask 0x8001: the top-left and bottom-right
    // pixels take the second colour.
    uint8 v[VID_BLOCK_VALUES];
    const uint8 two[] = {0x10, 0x20, 0x80, 0x01};
    VID_two_colour_values(two, v);
    for (int i = 0; i < VID_BLOCK_VALUES; i++) {
        EXPECT_EQ(i == 0 || i == 15 ? 0x20 : 0x10, v[i]) << i;
    }
    // Three colours over two planes: pixel i takes colour P1 + 2 P2.
    const uint8 three[] = {7, 8, 9, 0x80, 0x00, 0x40, 0x00};
    // Pixel 0 has bit P1 set, so it takes colour 1, which is 8. Pixel 1 has only P2 set, so it
    // takes colour 2, which is 9. Pixel 2 has neither bit, so it keeps colour 0, which is 7.
    VID_multi_colour_values(3, three, v);
    EXPECT_EQ(8, v[0]);
    EXPECT_EQ(9, v[1]);
    EXPECT_EQ(7, v[2]);
    // Sorted raw type 8: a base byte (r 1, g 2, b 3) and planes R1 G1 B1.
    const uint8 based[] = {1 + 4 * 2 + 32 * 3, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The R1 plane's top bit adds 1 to pixel 0's red, taking it from 1 to 2. Pixel 1 keeps the
    // base byte unchanged.
    VID_sorted_raw_values(8, based, v);
    EXPECT_EQ(2 + 4 * 2 + 32 * 3, v[0]);
    EXPECT_EQ(1 + 4 * 2 + 32 * 3, v[1]);
    // Skips and monochrome blocks have no values.
    VID_block_t mono{};
    mono.kind = VID_BLOCK_MONO_PATTERN;
    // A monochrome block yields no values, so the call returns false.
    EXPECT_FALSE(VID_block_values(&mono, 0, v));
}

TEST(Header, ParsedFromItsBytesAndCheckedForAScreen) {
    // A default file like this one is drawable and has no record flag bytes.
    AnimationFile file({.width = 12, .height = 34, .packLevel = 9, .deviceBpp = 16});
    const Bytes bytes = file.bytes();
    VID_header_t h;
    ASSERT_TRUE(VID_parse_header(bytes.data(), &h));
    EXPECT_EQ(12, h.img_width);
    EXPECT_EQ(34, h.img_height);
    EXPECT_TRUE(VID_header_drawable(&h));
    EXPECT_EQ(0u, VID_record_flag_bytes(&h));

    // From these cases: sizes from 1 to 2048 pass, 4 bpp fails, level 10 fails, and 1 bpp fails
    // above level 2. Only the 1 bpp case has flag bytes, 4 of them. The same header h is changed
    // for each case in turn.
    const struct {
        uint16 width, height;
        uint8 bpp, level;
        bool drawable;
        uint32 flags;
    } cases[] = {
        {1, 1, 1, 2, true, 4},     {2048, 2048, 8, 9, true, 0}, {0, 4, 8, 2, false, 0},
        {4, 2049, 8, 2, false, 0}, {4, 4, 4, 2, false, 0},      {4, 4, 1, 3, false, 0},
        {4, 4, 16, 10, false, 0},
    };
    for (const auto& c : cases) {
        h.img_width = c.width;
        h.img_height = c.height;
        h.device_bpp = c.bpp;
        h.color_pack_level = c.level;
        EXPECT_EQ(c.drawable, VID_header_drawable(&h) != 0)
            << c.width << "x" << c.height << " " << (int)c.bpp << " bpp level " << (int)c.level;
        EXPECT_EQ(c.flags, VID_record_flag_bytes(&h));
    }
    // The palette byte count is 0 for 0, 512 for 0xFFFFFFFF, and -1 for 1.
    EXPECT_EQ(0, VID_record_palette_bytes(0));
    EXPECT_EQ(512, VID_record_palette_bytes(0xFFFFFFFFu));
    EXPECT_EQ(-1, VID_record_palette_bytes(1));
}

TEST(ShownColours, EachKindOfScreen) {
    const struct {
        VID_pixel_kind kind;
        uint16 value;
        uint8 r, g, b;
        bool transparent;
    } cases[] = {
        {VID_PIXELS_PALETTE16, 0xF800, 0xF8, 0, 0, false},
        {VID_PIXELS_PALETTE16, 0x07E0, 0, 0xFC, 0, false},
        {VID_PIXELS_PALETTE16, 0xFFFF, 0xF8, 0xFC, 0xF8, true},
        {VID_PIXELS_RGB332, 0xE0, 255, 0, 0, false},
        {VID_PIXELS_RGB332, 0x1F, 0, 255, 255, false},
        {VID_PIXELS_RGB332, 0xE3, 255, 0, 255, true},
        {VID_PIXELS_ARGB2222, ARGB2222_LOOK_UP[0x30], 255, 0, 0, false},
        {VID_PIXELS_ARGB2222, ARGB2222_LOOK_UP[0x3F], 255, 255, 255, false},
        {VID_PIXELS_ARGB2222, ARGB2222_LOOK_UP[64], 0, 0, 0, true},
        {VID_PIXELS_Y1, 1, 255, 255, 255, false},
        {VID_PIXELS_Y1, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        uint8 rgb[3];
        VID_shown_rgb(c.kind, c.value, rgb);
        const std::string what =
            "kind " + std::to_string(c.kind) + " value " + std::to_string(c.value);
        EXPECT_EQ(c.r, rgb[0]) << what;
        EXPECT_EQ(c.g, rgb[1]) << what;
        EXPECT_EQ(c.b, rgb[2]) << what;
        EXPECT_EQ(c.transparent, VID_shown_transparent(c.kind, c.value) != 0) << what;
    }
}

} // namespace
