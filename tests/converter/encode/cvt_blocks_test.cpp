#include "cvt_blocks.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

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

// Skips joined across rows must leave every coded block where the decoder
// puts it: it moves its cursor on by one row after a run, and drops what a
// coded run writes past its row's end. Rows of random runs, on widths from
// one block to more than a run holds, are joined and then walked as the
// decoder walks them.
TEST(BlockSizes, SkipsJoinedAcrossRowsLandWhereTheyWere) {
    std::mt19937 random(11);
    const size_t kBytes[4] = {0, 1, 4, VID_BLOCK_VALUES};
    for (int width : {1, 2, 5, 31, 62, 63, 64, 114}) {
        for (int trial = 0; trial < 40; trial++) {
            const int height = 1 + (int)(random() % 6);
            // Each block's type and one byte that marks its data.
            std::vector<int> types;
            std::vector<std::vector<uint8_t>> rows(height);
            uint8_t mark = 0;
            for (int y = 0; y < height; y++) {
                std::vector<uint8_t> data;
                int runType = -1;
                int count = 0;
                auto flush = [&]() {
                    if (count > 0) {
                        rows[y].push_back(VID_TAG(runType, count));
                        rows[y].insert(rows[y].end(), data.begin(), data.end());
                    }
                    data.clear();
                    count = 0;
                };
                for (int x = 0; x < width; x++) {
                    // Mostly skips, as in a frame that hardly changes.
                    const int type = random() % 4 == 0 ? 1 + (int)(random() % 3) : TAG_SKIP;
                    if (type != runType || count == VID_TAG_MAX_COUNT) {
                        flush();
                    }
                    runType = type;
                    count++;
                    types.push_back(type);
                    for (size_t b = 0; b < kBytes[type]; b++) {
                        data.push_back(++mark);
                    }
                }
                flush();
            }
            for (int level : {0, 2, 3, 9}) {
                const std::vector<uint8_t> frame = cvt::frameOfRows(rows, width, level);
                // The decoder's walk: x, y in blocks.
                std::vector<int> shown((size_t)width * height, -1);
                std::vector<uint8_t> firstByte((size_t)width * height, 0);
                size_t x = 0, y = 0, total = 0, at = 0;
                while (at < frame.size()) {
                    const uint8_t tag = frame[at++];
                    const size_t count = VID_TAG_COUNT(tag);
                    const int type = VID_TAG_TYPE(tag);
                    ASSERT_GT(count, 0u);
                    for (size_t i = 0; i < count; i++, x++) {
                        if (x < (size_t)width && y < (size_t)height) {
                            shown[y * width + x] = type;
                            firstByte[y * width + x] = kBytes[type] > 0 ? frame[at] : 0;
                        } else {
                            // Past the row: only skipped blocks, which are
                            // the next row's first.
                            ASSERT_EQ(TAG_SKIP, type) << "a coded run past its row";
                            ASSERT_LT((y + 1) * width + x - width, shown.size());
                            shown[(y + 1) * width + x - width] = TAG_SKIP;
                        }
                        at += kBytes[type];
                    }
                    total += count;
                    if (x >= (size_t)width) {
                        x -= width;
                        y++;
                    }
                    ASSERT_LT(x, (size_t)width) << "a run past the next row";
                }
                ASSERT_EQ((size_t)width * height, total) << "width " << width;
                EXPECT_EQ(types, shown) << "width " << width << " level " << level;
                // Coded blocks keep their data, in order.
                uint8_t expect = 0;
                for (size_t i = 0; i < types.size(); i++) {
                    if (kBytes[types[i]] > 0) {
                        EXPECT_EQ(++expect, firstByte[i]) << "block " << i;
                        expect = (uint8_t)(expect + kBytes[types[i]] - 1);
                    }
                }
            }
            // Joining saves a tag wherever two rows' skips meet.
            size_t plain = 0;
            for (const std::vector<uint8_t>& row : rows) {
                plain += row.size();
            }
            EXPECT_LE(cvt::frameOfRows(rows, width, 2).size(), plain);
        }
    }
}

} // namespace
