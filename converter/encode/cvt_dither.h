// Dithering, in one place. Where a colour falls between the colours a
// screen has, its pixels take the two around it in the share that averages
// to it:
//   - the threshold: an ordered 8 x 8 pattern that depends only on the
//     place, so that the same colour at the same place always gets the same
//     value (an area the picture does not change keeps its values in every
//     frame, and a flat area shows one fixed pattern);
//   - the share: how far a colour is from one screen colour to the next, in
//     64ths. A channel between two of the levels it shows takes its own
//     share, however small, so that a dark gradient is sprinkled from one
//     level above black on, as a plain ordered dither is, where the steps
//     are wide (RGB332's blue is 85 levels a step); where a flat area's
//     colour is a level or two off one the screen shows, the block coder
//     shows that colour instead, as it is nearer once seen. A mix of two
//     colours is snapped to either within kDitherDeadZone;
//   - the placement: the block coder moves a block's pixels between their
//     two colours where the eye sees least of the error, given the blocks
//     around it, or keeps the threshold's regular pattern (DitherMode).
#ifndef CVT_DITHER_H
#define CVT_DITHER_H

#include <stdint.h>

#include <algorithm>

#include "cvt_block.h"

namespace cvt {

// Share of a step, in 64ths, next to a screen colour where a pixel takes
// that colour alone rather than a sparse sprinkle of the next.
const int kDitherDeadZone = 6;

// An 8 x 8 Bayer matrix: thresholds 0..63.
inline constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The ordered threshold at a screen position, 0..63: a pixel takes the
// farther of two colours when its share of the way (in 64ths) is above it.
// (Inline: every pixel of every picture is dithered by it.)
inline int ditherThreshold(int x, int y) {
    return kBayer8[y & 7][x & 7];
}
// On a screen dithered channel by channel, channel c's threshold: the
// pattern moved a pixel or two (green against red, blue with neither), so
// that where one channel steps up another tends to step down and the
// brightness the pattern shows stays even.
int channelThreshold(int x, int y, int c);
// A share of the way from one colour to another (0..1), in 64ths, with the
// ends of the range snapped to the colour they are next to.
int ditherShare(double t);
// The same for a share given as part / whole (whole > 0), in whole numbers.
inline int shareOf(long part, long whole) {
    const long share = part <= 0 ? 0 : part >= whole ? 64 : (128 * part + whole) / (2 * whole);
    return share < kDitherDeadZone ? 0 : share > 64 - kDitherDeadZone ? 64 : (int)share;
}
// Whether shareOf(part, whole) is above threshold t (0..63), told without
// a division: the share rounded to 64ths is above t where 128 part + whole
// reaches 2 whole (t + 1).
inline bool sharePast(long part, long whole, int t) {
    const long scaled = 128 * std::max(0L, std::min(part, whole)) + whole;
    if (scaled < 2 * whole * kDitherDeadZone) {
        return false; // snapped to the first colour
    }
    if (scaled >= 2 * whole * (64 - kDitherDeadZone + 1)) {
        return true; // snapped to the second
    }
    return scaled >= 2 * whole * (t + 1);
}

// The levels a screen shows in each channel (RGB565's 32, 64 and 32; RGB332's
// 8, 8 and 4; ARGB2222's 4 each), and where each source value falls between
// them: the level at or below it and its share of the way to the next, in
// 64ths (at least one, unless it is the level itself).
class ChannelLevels {
public:
    ChannelLevels() = default;
    // shown[c][l]: what level l of channel c shows, rising; levels[c] of them
    // (at most 64).
    ChannelLevels(const int shown[3][64], const int levels[3]);
    int levels(int c) const { return mLevels[c]; }
    int shown(int c, int level) const { return mShown[c][level]; }
    // The two levels v lies between (the same one where the screen has it,
    // or nearly), and its share of the way up, in 64ths.
    int below(int c, int v) const { return mLevel[c][v]; }
    int above(int c, int v) const { return mLevel[c][v] + (mShare[c][v] > 0 ? 1 : 0); }
    int share(int c, int v) const { return mShare[c][v]; }
    // The level v takes where the threshold is t.
    int ordered(int c, int v, int t) const { return mLevel[c][v] + (mShare[c][v] > t ? 1 : 0); }

private:
    int mLevels[3] = {0, 0, 0};
    int mShown[3][64] = {};
    uint8_t mLevel[3][256] = {};
    uint8_t mShare[3][256] = {};
};

// A 16-bit screen's levels: RGB565's, shown as the format shows them.
const ChannelLevels& rgb565Levels();
// The RGB565 colour the ordered dither gives a colour at x, y: every channel
// between its two levels by the same threshold, so that the pixels of a
// block take few colours (at most four, one set inside the next).
uint16_t orderedRgb565(int x, int y, const int rgb[3]);

// How a block's dither is laid, by name (as a filter graph names its
// dither modes):
enum class DitherMode {
    // The threshold's pattern as it is: the same everywhere, and the same
    // whatever is around. A flat area keeps it, and so does a smooth block
    // on a screen of many colours (a 16-bit one, whose steps are small).
    Ordered,
    // The pattern's pixels moved between their two colours where the eye
    // sees least of the error, given the blocks around: near a change of
    // colour (no seam), and on a screen of few colours, whose wide steps
    // look the nearer placed, in smooth areas too.
    Placed
};
DitherMode ditherModeOf(const BlockRules& rules, const Block& b);

// Placement. Pixels that may each take one of two values (first[i] or
// second[i]) are moved between them where that shows less error once seen;
// `values` holds where they start and receives where they end.
void placeBetween(const BlockRules& rules, const Block& b, const uint8_t first[16],
                  const uint8_t second[16], uint8_t values[16], int sweeps);
// The block's target with its dither placed (DitherMode::Placed): each
// pixel moved between the two colours its own colour lies between, where
// that shows less error once seen. Where the block's mode is Ordered, the
// target as it is.
void placeDither(const BlockRules& rules, const Block& b, uint8_t values[16]);

} // namespace cvt

#endif
