// Pack levels 3 to 9: rows of runs, multi-colour blocks, sorted-raw blocks.
#include "vid_test_device.h"

using namespace vidtest;

namespace {

Header level(uint8_t packLevel, uint16_t w = 4, uint16_t h = 4) {
    return Header{.width = w, .height = h, .packLevel = packLevel};
}

TestDevice rgb332(uint16_t w = 4, uint16_t h = 4) {
    return TestDevice(w, h, 8, GFX_PIXEL_FORMAT_XRGB0332);
}

// Decodes one frame and returns the first block's 16 values.
class Level9 : public DecoderTest {
protected:
    std::vector<uint32_t> firstBlock(uint8_t packLevel, const Bytes& frame, VID_rcode* rc) {
        AnimationFile file(level(packLevel, 8, 4));
        file.frame(frame);
        TestDevice device = rgb332(8, 4);
        *rc = play(file, device);
        std::vector<uint32_t> values;
        for (unsigned i = 0; i < 16; i++) {
            values.push_back(device.pixel(i % 4, i / 4));
        }
        mSecond = device.pixel(4, 0);
        return values;
    }
    std::vector<uint32_t> all(uint32_t v) { return std::vector<uint32_t>(16, v); }
    uint32_t mSecond = 0;
};

TEST_F(Level9, EachBlockRowHasItsOwnRuns) {
    AnimationFile file(level(3, 16, 8));
    file.frame(skip(3) + skip(1) + skip(4));
    TestDevice device = rgb332(16, 8);
    EXPECT_EQ(VID_SUCCESS, play(file, device));

    // Five blocks on a row of four: the fifth lands on the next row first.
    AnimationFile over(level(3, 16, 8));
    over.frame(solid({1, 1, 1, 1, 9}) + skip(4));
    TestDevice other = rgb332(16, 8);
    EXPECT_EQ(VID_DECODING_ERROR, play(over, other));
    EXPECT_EQ(9u, other.pixel(0, 4));
}

TEST_F(Level9, MultiColourBlocksByTheirFirstByte) {
    VID_rcode rc;
    EXPECT_EQ(
        all(0x0B),
        firstBlock(3, multiColor({colorsBlock({0x0A, 0x0B, 0x0C}, 0xFFFF, 0)}) + skip(1), &rc));
    EXPECT_EQ(VID_SUCCESS, rc);
    EXPECT_EQ(
        all(0),
        firstBlock(3, multiColor({colorsBlock({0x0A, 0x0B, 0x0C}, 0xFFFF, 0xFFFF)}) + skip(1), &rc))
        << "an index beyond the colours gives 0";

    // Five colours and three planes: 12 bytes, the next block right after.
    Bytes five = colorsBlock({1, 2, 3, 4, 5}, 0x0000, 0x0000, 0xFFFF);
    ASSERT_EQ(12u, five.size());
    EXPECT_EQ(all(5), firstBlock(5, multiColor({five, twoColorBlock(0x40, 0x41, 0)}), &rc));
    EXPECT_EQ(0x40u, mSecond);

    // First byte 9 is a first colour, not a count; 2 needs the long form.
    Bytes nine = twoColorBlock(9, 0x33, 0x8000);
    ASSERT_EQ(4u, nine.size());
    std::vector<uint32_t> expected = all(9);
    expected[0] = 0x33;
    EXPECT_EQ(expected, firstBlock(4, multiColor({nine}) + skip(1), &rc));
    Bytes two = twoColorBlock(2, 0x44, 0x0001);
    ASSERT_EQ(5u, two.size());
    expected = all(2);
    expected[15] = 0x44;
    EXPECT_EQ(expected, firstBlock(4, multiColor({two}) + skip(1), &rc));

    // Eight colours pick every index.
    std::vector<uint32_t> eight = firstBlock(
        8,
        multiColor({colorsBlock({10, 11, 12, 13, 14, 15, 16, 17}, 0x5555, 0x3333, 0x0F0F)}) +
            skip(1),
        &rc);
    EXPECT_EQ(VID_SUCCESS, rc);
    EXPECT_EQ(10u, eight[0]);
    EXPECT_EQ(17u, eight[15]);
    EXPECT_EQ(14u, eight[4]);
}

TEST_F(Level9, SortedRawBlocksSpreadValuesOverBitPlanes) {
    VID_rcode rc;
    EXPECT_EQ(all(0xE5),
              firstBlock(9, sortedRaw({basePlanesBlock(8, 0xE5, {0, 0, 0})}) + skip(1), &rc));
    EXPECT_EQ(VID_SUCCESS, rc);
    EXPECT_EQ(all(0xE6),
              firstBlock(9, sortedRaw({basePlanesBlock(8, 0xE5, {0xFFFF, 0, 0})}) + skip(1), &rc));
    EXPECT_EQ(
        all(0xE8),
        firstBlock(
            9, sortedRaw({basePlanesBlock(11, 0xE5, {0xFFFF, 0xFFFF, 0, 0, 0, 0})}) + skip(1), &rc))
        << "the r field carries into g";

    // Which field each plane of each type feeds.
    const struct {
        uint8_t type;
        std::vector<uint32_t> weights; // per plane, in file order
    } types[] = {
        {0, {1, 4, 32}},
        {1, {1, 4, 32, 64}},
        {2, {1, 4, 8, 32, 64}},
        {3, {1, 2, 4, 8, 32, 64}},
        {4, {1, 2, 4, 8, 32, 64, 128}},
    };
    for (const auto& t : types) {
        for (size_t p = 0; p < t.weights.size(); p++) {
            std::vector<uint16_t> planes(t.weights.size(), 0);
            planes[p] = 0x8000; // value 0 only
            std::vector<uint32_t> values =
                firstBlock(9, sortedRaw({planesBlock(t.type, planes)}) + skip(1), &rc);
            EXPECT_EQ(t.weights[p], values[0]) << "type " << int(t.type) << " plane " << p;
            EXPECT_EQ(0u, values[1]);
        }
    }
}

TEST_F(Level9, RawRunsAtLevelNineAndBelow) {
    Block plain;
    for (int i = 0; i < 16; i++) {
        plain[i] = uint8_t(200 + i);
    }
    VID_rcode rc;
    std::vector<uint32_t> expected(plain.begin(), plain.end());
    EXPECT_EQ(expected, firstBlock(9, sortedRaw({plainBlock(plain), valuesBlock(plain)}), &rc));
    EXPECT_EQ(VID_SUCCESS, rc);
    EXPECT_EQ(200u, mSecond) << "a 17-byte block follows the 16-byte one";

    for (uint8_t t : {5, 6, 7, 12, 16}) {
        firstBlock(9, Bytes{tag(3, 1), t} + Bytes(20, 0) + skip(1), &rc);
        EXPECT_EQ(VID_DECODING_ERROR, rc) << int(t);
    }
    Block twelve{};
    twelve[0] = 12;
    EXPECT_EQ(12u, firstBlock(8, raw({twelve}) + skip(1), &rc)[0]) << "a plain block below 9";
    EXPECT_EQ(VID_SUCCESS, rc);
}

TEST_F(Level9, VariableBlocksMayNotRunPastTheFrameData) {
    VID_rcode rc;
    Bytes cut = multiColor({colorsBlock({1, 2, 3, 4, 5}, 0, 0, 0)});
    cut.resize(cut.size() - 1);
    firstBlock(5, cut, &rc);
    EXPECT_EQ(VID_DECODING_ERROR, rc);

    Bytes sorted = sortedRaw({planesBlock(4, {0, 0, 0, 0, 0, 0, 0})});
    sorted.resize(sorted.size() - 2);
    firstBlock(9, sorted, &rc);
    EXPECT_EQ(VID_DECODING_ERROR, rc);

    firstBlock(9, Bytes{tag(2, 2)}, &rc);
    EXPECT_EQ(VID_DECODING_ERROR, rc) << "no first byte at all";
    firstBlock(9, Bytes(300, tag(0, 0)), &rc);
    EXPECT_EQ(VID_DECODING_ERROR, rc) << "runs of no blocks";
}

} // namespace
