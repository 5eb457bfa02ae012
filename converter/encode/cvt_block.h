// One 4x4 block as the coder sees it: what it should show, what the
// screen shows there now, and what its choices cost once seen; and the
// rules every block of a frame is decided by.
#ifndef CVT_BLOCK_H
#define CVT_BLOCK_H

#include <stdint.h>

#include <vector>

#include "cvt_blocks.h"
#include "cvt_colours.h"
#include "cvt_image.h"
#include "cvt_quality.h"

namespace cvt {

class PixelMapper;

// A seen error no choice may have: a transparency the target does not.
const double kForbidden = 1e30;

// What every block of a frame is decided by: the screen's colours and how
// pictures are mapped to them, the codings the pack level allows, and the
// trade the quality makes.
struct BlockRules {
    const PixelMapper* mapper = nullptr;
    const DeviceColours* colours = nullptr;
    int channels = 3; // of the errors: 3, or 1 (luma) on a monochrome screen
    int packLevel = 0;
    int maxColors = 2;
    CodingQuality quality;
    double lambda = 0;
    // How much more an error that stays after the banding blur weighs in
    // a smooth gradient than its seen error: bands cost what the eye
    // finds them worth.
    double bandWeight = 0;
};

// The frame a block is read from: its size, the picture (null: measured
// against the target's own colours), the mapped target and what the
// decoder's bitmap holds.
struct FrameInput {
    int width = 0, height = 0;
    const Image* picture = nullptr;
    const std::vector<uint8_t>* target = nullptr;
    const std::vector<uint16_t>* bitmap = nullptr;
};

struct Block {
    const DeviceColours* colours;
    PixelKind kind;
    bool mono;
    int x0, y0; // its top-left pixel
    bool inside[16];
    bool clear[16];    // transparent in the source: not seen, and fixed
    int ref[16][3];    // the colour each pixel should show (monochrome: luma)
    float refF[3][16]; // the same by channel, 0 where not counted
    float counted[16]; // 1 for the pixels that are seen, else 0
    int rgb[16][3];    // the colour the mapping started from (channels reduced)
    uint8_t want[16];
    uint16_t have[16]; // what the bitmap holds
    int opaque[16];    // the opaque pixels inside
    int opaqueCount;
    bool anyClear;
    // The block and the pixels around it are all one colour: a flat area,
    // which keeps the ordered threshold's regular pattern.
    bool flat;
    // The block's own pixels are smooth (a gradient, or one colour): no
    // edge, no transparency. An error that stays after the banding blur
    // here shows as a band or a patch.
    bool smooth;
    // Its band weight (the rules' in a smooth gradient, else 0), and the
    // error sums of the blocks around it, weighted by how much of each the
    // banding blur carries over here, per channel.
    float bandWeight;
    float bandsAround[3];
    // Twice the seen weight of the errors around the block, per channel and
    // pixel: an error e at pixel i adds e times this to the seen error.
    float around[3][16];
    // Keeping the block as it is: whether its transparency is right, and
    // its errors summed per channel.
    bool keptShows;
    float keptSum[3];

    int channels() const { return mono ? 1 : 3; }

    // Pixel i's error per channel shown as value v, or as it is now.
    void errorOfValue(int i, uint8_t v, float e[3]) const;
    void errorOfKept(int i, float e[3]) const;
    // The block's errors per channel, for these values or (null) for what
    // the bitmap holds; false when a pixel's transparency is wrong.
    bool errors(const uint8_t* v, float e[3][16]) const;
    // The seen error of these errors, with what they add to a band.
    double seenOf(const float e[3][16]) const;
    // The seen error of showing these values (null: keeping the block).
    double seen(const uint8_t* v) const;
    // Works out keptShows and keptSum.
    void measureKept();
    // The seen error of keeping the block (kForbidden when its
    // transparency is wrong), once its context is known: worked out when
    // first asked for, as most blocks that cannot be kept never need it.
    double keptSeen() const;

private:
    mutable double mKeptSeen = -1; // -1: not worked out yet
};

// Reads block (bx, by) of a frame: its target, what the bitmap holds and
// the picture. True when the bitmap already shows the target.
bool gatherBlock(const BlockRules& rules, const FrameInput& frame, int bx, int by, Block& b);

// A coding of a block and what it costs: kept as it is (no values), or
// these values in these bytes.
struct Choice {
    bool keep = false;
    BlockCode code;
    uint8_t values[16];
    double seen = kForbidden;
    double cost = kForbidden;
};

} // namespace cvt

#endif
