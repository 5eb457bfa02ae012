// The two-state pixel search: each pixel of a block shows one of two
// colours, and pixels are moved between them, one or two neighbours at a
// time, while that lowers the seen error (a direct binary search).
#ifndef CVT_SEARCH_H
#define CVT_SEARCH_H

#include <stdint.h>

namespace cvt {

// Pixels of a block with two colours each: the errors of both
// (errors[s][c][i]: state s, channel c, pixel i), which can move, and which
// they show; all clear to begin with.
struct TwoColourPixels {
    float errors[2][3][16] = {};
    bool movable[16] = {};
    uint8_t state[16] = {};
};

// Makes the move that lowers the seen error most (the block's own, plus
// `around` times its errors) — one pixel to its other colour, or two
// neighbours at once — while there is one, taking at most `sweeps` times
// as many moves as there are pixels that can move. channels: 1 or 3.
void searchStates(int channels, TwoColourPixels& two, const float around[3][16], int sweeps);

} // namespace cvt

#endif
