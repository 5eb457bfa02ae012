// The reader of an animation file's frame records, against files the test
// writer states byte by byte: each coding's block kind, the bytes of every
// record, and damaged files refused without reading past them.
#include "Tavisto_FrameRecords.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "test_clips.h"
#include "vid_writer.h"

using Tavisto::FrameRecords;
using namespace vidtest;

namespace {

const FrameRecords::BlockKind S = FrameRecords::SKIPPED, O = FrameRecords::SOLID,
                              T = FrameRecords::TWO_COLOURS, M = FrameRecords::MULTI_COLOUR,
                              R = FrameRecords::RAW;

std::vector<FrameRecords::BlockKind> kindsOf(const FrameRecords& records, size_t frame) {
    std::vector<FrameRecords::BlockKind> kinds;
    EXPECT_TRUE(records.blockKinds(frame, kinds)) << "frame " << frame;
    return kinds;
}

FrameRecords readBack(const TempDir& dir, const AnimationFile& file) {
    file.writeTo(dir.file("a.bin"));
    FrameRecords records;
    std::string error;
    EXPECT_TRUE(records.read(dir.file("a.bin"), error)) << error;
    return records;
}

TEST(FrameRecords, FrameRunLevelsKindsAndBytes) {
    TempDir dir;
    AnimationFile file(
        {.width = 12, .height = 8, .packLevel = 2, .msPerFrame = 100, .deviceBpp = 16});
    const Block b{};
    file.frameWithPalette(Palette(256, 0x1234), solid({1, 2, 3, 4, 5, 6}));
    file.frame(skip(2) + twoColor({{1, 2, 0x00FF}, {3, 4, 0xF000}}) + raw({b}) + skip(1));
    // A run that reaches past its block row draws nothing there: the cursor
    // wraps once per run, so the next run starts one block into the next row.
    file.frame(raw({b, b, b, b}) + solid({7, 8}));
    const FrameRecords records = readBack(dir, file);
    ASSERT_EQ(3u, records.frames());
    EXPECT_EQ(12, records.width());
    EXPECT_EQ(2, records.packLevel());
    EXPECT_EQ(100, records.msPerFrame());
    EXPECT_EQ(16, records.bitsPerPixel());
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{O, O, O, S, S, S}), kindsOf(records, 0));
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{S, S, T, S, R, S}), kindsOf(records, 1));
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{R, R, R, S, O, O}), kindsOf(records, 2));
    // Marker and length, the palette, then the data.
    EXPECT_EQ(8u + 512 + 1 + 6, records.recordBytes(0));
    EXPECT_EQ(8u + 1 + 1 + 8 + 1 + 16 + 1, records.recordBytes(1));
    EXPECT_EQ(8u + 1 + 64 + 1 + 2, records.recordBytes(2));
    EXPECT_EQ(file.bytes().size(), records.fileBytes());
}

TEST(FrameRecords, RowRunLevelsTellTwoColoursFromMultiColourAndSortedRaw) {
    TempDir dir;
    AnimationFile file({.width = 12, .height = 8, .packLevel = 9, .deviceBpp = 8});
    const Block b{};
    file.frame(skip(1) + multiColor({twoColorBlock(5, 9, 0xFF00), colorsBlock({1, 2, 3}, 1, 2)}) +
               sortedRaw({planesBlock(0, {1, 2, 3}), valuesBlock(b), plainBlock({20})}));
    file.frame(solid({1}) + multiColor({twoColorBlock(10, 11, 1)}) +
               multiColor({colorsBlock({1, 2, 3, 4, 5}, 1, 2, 3)}) + skip(3));
    const FrameRecords records = readBack(dir, file);
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{S, T, M, R, R, R}), kindsOf(records, 0));
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{O, T, M, S, S, S}), kindsOf(records, 1));
}

TEST(FrameRecords, MonochromeRecordsCarryFlags) {
    TempDir dir;
    AnimationFile file({.width = 8, .height = 4, .packLevel = 2, .deviceBpp = 1});
    file.monoFrame(monoSolid({true, false}), false);
    file.monoFrame(skip(1) + monoTwoByte({{0x0F, 0xF0}}), false);
    file.monoFrame(monoBitmap(8, 4, [](unsigned x, unsigned) { return x % 2 == 0; }), true);
    const FrameRecords records = readBack(dir, file);
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{O, O}), kindsOf(records, 0));
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{S, R}), kindsOf(records, 1));
    EXPECT_EQ((std::vector<FrameRecords::BlockKind>{R, R}), kindsOf(records, 2));
    EXPECT_EQ(8u + 4 + 1 + 1, records.recordBytes(0)) << "the flags word counts";
    EXPECT_EQ(8u + 4 + 4, records.recordBytes(2));
}

TEST(FrameRecords, DamagedFilesAreRefusedWithoutReadingPastThem) {
    TempDir dir;
    std::string error;
    FrameRecords records;
    // Cut short: the second record claims more data than the file holds.
    AnimationFile cut({.width = 4, .height = 4, .deviceBpp = 8});
    cut.frame(solid({1}));
    cut.append({0, 0, 0, 0, 0xFF, 0xFF, 0, 0});
    cut.header().frames = 2;
    cut.writeTo(dir.file("cut.bin"));
    EXPECT_FALSE(records.read(dir.file("cut.bin"), error));
    EXPECT_NE(std::string::npos, error.find("frame 2")) << error;
    EXPECT_EQ(1u, records.frames()) << "what was read before stays";

    // A header that claims four billion frames: only the file's bound.
    AnimationFile many({.width = 4, .height = 4, .deviceBpp = 8});
    many.frame(solid({1}));
    many.header().frames = 0xFFFFFFFFu;
    many.writeTo(dir.file("many.bin"));
    EXPECT_FALSE(records.read(dir.file("many.bin"), error));
    EXPECT_EQ(1u, records.frames());

    // Not an animation file, or a picture no screen has.
    writeFile(dir.file("text.bin"), "hello, this is not an animation file at all");
    EXPECT_FALSE(records.read(dir.file("text.bin"), error));
    EXPECT_FALSE(records.read(dir.file("missing.bin"), error));
    AnimationFile wide({.width = 4096, .height = 4, .deviceBpp = 8});
    wide.writeTo(dir.file("wide.bin"));
    EXPECT_FALSE(records.read(dir.file("wide.bin"), error));

    // Records whose runs do not make a frame.
    AnimationFile bad({.width = 8, .height = 8, .packLevel = 9, .deviceBpp = 8});
    bad.frame(skip(3) + skip(1));           // a row run past its row
    bad.frame(skip(2) + solid({1}));        // the data ends inside the frame
    bad.frame(skip(2) + sortedRaw({{5}}));  // no sorted-raw block starts with 5
    bad.frame(skip(2) + skip(2) + skip(0)); // complete, with an empty run too
    const FrameRecords badRecords = readBack(dir, bad);
    std::vector<FrameRecords::BlockKind> kinds;
    EXPECT_FALSE(badRecords.blockKinds(0, kinds));
    EXPECT_FALSE(badRecords.blockKinds(1, kinds));
    EXPECT_FALSE(badRecords.blockKinds(2, kinds));
    EXPECT_TRUE(badRecords.blockKinds(3, kinds));
    EXPECT_FALSE(badRecords.blockKinds(4, kinds)) << "no such frame";
}

} // namespace

namespace {

// The converter's own files: every record is found, their bytes add up to
// the file, and every frame's blocks read, for each kind and level.
TEST(FrameRecords, EveryConverterFileReadsWhole) {
    TempDir dir;
    cvt::Clip clip = testclips::painted(22, 18, 4, [](int n, int x, int y, uint8_t* px) {
        px[0] = (uint8_t)(x * 11 + n * 40);
        px[1] = (uint8_t)(y * 13);
        px[2] = (uint8_t)((x ^ y) * 9);
        px[3] = x < 2 ? 0 : 255;
    });
    clip.looping = true;
    const std::pair<cvt::PixelKind, int> kinds[] = {{cvt::PixelKind::Palette16, 16},
                                                    {cvt::PixelKind::Rgb332, 8},
                                                    {cvt::PixelKind::Argb2222, 8},
                                                    {cvt::PixelKind::Mono, 1}};
    for (const auto& k : kinds) {
        for (int compression : {1, 4, 7}) {
            const cvt::TargetDevice device = testclips::device(k.first, 22, 18);
            cvt::Settings s;
            s.compression = compression;
            const cvt::DeviceAnimation a = cvt::encode(clip, device, s, [](int, int) {});
            writeFile(dir.file("a.bin"), std::string(a.file.begin(), a.file.end()));
            FrameRecords records;
            std::string error;
            ASSERT_TRUE(records.read(dir.file("a.bin"), error)) << error;
            SCOPED_TRACE(std::to_string(k.second) + " bpp, -p " + std::to_string(compression));
            EXPECT_EQ(a.decodedFrames.size(), records.frames());
            uint64_t total = 30;
            std::vector<FrameRecords::BlockKind> blockKinds;
            for (size_t f = 0; f < records.frames(); f++) {
                total += records.recordBytes(f);
                EXPECT_TRUE(records.blockKinds(f, blockKinds)) << "frame " << f;
                EXPECT_EQ(6u * 5, blockKinds.size());
            }
            EXPECT_EQ(a.file.size(), total);
        }
    }
}

} // namespace
