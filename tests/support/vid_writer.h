/*
 * vid_writer.h - builds animation files for tests, benchmarks and fuzz seeds.
 *
 * Every run builder returns the bytes of one run: its tag byte, then its
 * block data. A frame's data is the runs joined with `+`. A test states its
 * file as data:
 *
 *     AnimationFile file({.width = 8, .height = 4, .deviceBpp = 8});
 *     file.frame(solid({0x10, 0x20}));
 *     file.frame(skip(1) + raw({block}));
 */
#ifndef TAVISTO_TESTS_VID_WRITER_H
#define TAVISTO_TESTS_VID_WRITER_H

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vidtest {

using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, 16>; // values in raster order inside the block
using Palette = std::vector<uint16_t>; // 256 RGB565 colours

Bytes operator+(Bytes a, const Bytes& b);

struct Header {
    uint32_t frames = 0; // 0: the number of frames added
    uint16_t width = 4;
    uint16_t height = 4;
    uint8_t packLevel = 2;
    uint16_t msPerFrame = 0;
    uint8_t deviceBpp = 8;
    bool looping = false;
    Bytes extra;
};

uint8_t tag(unsigned type, unsigned count);

// ---- runs of the colour codings (levels 0 to 9) ----
Bytes skip(unsigned count);
Bytes solid(const Bytes& values); // one value per block
Bytes raw(const std::vector<Block>& blocks);

// Levels 0 to 2: two-colour blocks (pixel i takes c1 where mask bit 15 - i is set).
struct TwoColor {
    uint8_t c0, c1;
    uint16_t mask;
};
Bytes twoColor(const std::vector<TwoColor>& blocks);

// Levels 3 to 9: a multi-colour run of blocks made by the block builders below.
Bytes multiColor(const std::vector<Bytes>& blocks);
Bytes twoColorBlock(uint8_t c0, uint8_t c1, uint16_t mask); // 4- or 5-byte form as needed
Bytes colorsBlock(const Bytes& colors, uint16_t p1, uint16_t p2, uint16_t p3 = 0); // 3..8 colours

// Level 9: a sorted-raw run of blocks made by the block builders below.
Bytes sortedRaw(const std::vector<Bytes>& blocks);
Bytes planesBlock(uint8_t type, const std::vector<uint16_t>& planes); // types 0..4
Bytes basePlanesBlock(uint8_t type, uint8_t base, const std::vector<uint16_t>& planes); // 8..11
Bytes valuesBlock(const Block& values);                                                 // type 17
Bytes plainBlock(const Block& values); // first value 18 or more

// ---- runs of the monochrome block coding (levels 0 to 2, 1 bit) ----
Bytes monoSolid(const std::vector<bool>& blocks);
Bytes monoTwoByte(const std::vector<std::pair<uint8_t, uint8_t>>& blocks);

// ---- files ----
class AnimationFile {
public:
    explicit AnimationFile(const Header& header);

    AnimationFile& frame(const Bytes& data);
    AnimationFile& frameWithPalette(const Palette& palette, const Bytes& data);
    // Monochrome levels 0 to 2: the record carries flags (bit 0: raw bitmap).
    AnimationFile& monoFrame(const Bytes& data, bool raw);
    // Bytes appended as they are, for malformed records.
    AnimationFile& append(const Bytes& bytes);

    Header& header() { return mHeader; }
    Bytes bytes() const;
    void writeTo(const std::string& path) const;

private:
    Header mHeader;
    uint32_t mFrames = 0;
    Bytes mRecords;
};

// A raw monochrome bitmap: rows of ceil(width / 8) bytes, pixel x at bit x % 8.
Bytes monoBitmap(uint16_t width, uint16_t height, bool (*pixel)(unsigned x, unsigned y));

} // namespace vidtest

#endif
