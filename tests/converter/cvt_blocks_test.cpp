#include "cvt_blocks.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>

namespace {

// The coder weighs candidates by codedSize and writes only the winner with
// codeValues: the two must agree on every block, or the bytes it trades
// are not the bytes it writes.
TEST(BlockSizes, TheSizeWeighedIsTheSizeWritten) {
    std::mt19937 random(7);
    // Values that need a two-colour prefix, sorted-raw's small fields, and
    // anything at all.
    const uint8_t special[] = {0, 1, 2, 3, 5, 8, 9, 0x20, 0x21, 0x7f, 0xe0, 0xff};
    for (int trial = 0; trial < 20000; trial++) {
        const int colours = 1 + (int)(random() % 16);
        uint8_t palette[16];
        for (int k = 0; k < colours; k++) {
            palette[k] =
                random() % 3 == 0 ? special[random() % sizeof(special)] : (uint8_t)(random() % 256);
        }
        uint8_t values[16];
        for (int i = 0; i < 16; i++) {
            values[i] = palette[random() % colours];
        }
        // A block at the image's right or bottom edge has pixels outside.
        bool inside[16];
        const int cols = trial % 5 == 0 ? 1 + (int)(random() % 4) : 4;
        const int rows = trial % 7 == 0 ? 1 + (int)(random() % 4) : 4;
        for (int i = 0; i < 16; i++) {
            inside[i] = i % 4 < cols && i / 4 < rows;
        }
        const int packLevel = (int)(random() % (VID_LEVEL_SORTED_RAW + 1));
        const int maxColors = 3 + (int)(random() % (VID_MAX_COLORS - 2));
        uint8_t weighed[16], written[16];
        memcpy(weighed, values, 16);
        memcpy(written, values, 16);
        int type = -1;
        const int size = cvt::codedSize(weighed, inside, packLevel, maxColors, type);
        cvt::BlockCode code;
        cvt::codeValues(written, inside, packLevel, maxColors, code);
        ASSERT_EQ(size, code.size) << "trial " << trial << ", level " << packLevel;
        ASSERT_EQ(type, code.type) << "trial " << trial;
        ASSERT_EQ(0, memcmp(weighed, written, 16)) << "trial " << trial;
    }
}

} // namespace
