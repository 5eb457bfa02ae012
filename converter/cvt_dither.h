// Dithering, in one place. Where a colour falls between the colours a
// screen has, its pixels take the two around it in the share that averages
// to it:
//   - the threshold: an ordered 8 x 8 pattern that depends only on the
//     place, so that the same colour at the same place always gets the same
//     value (an area the picture does not change keeps its values in every
//     frame, and a flat area shows one fixed pattern);
//   - the share: how far a colour is from one screen colour to the next, in
//     64ths, snapped to either end within kDitherDeadZone (where a colour is
//     nearly one the screen has, it is that colour, not a sparse sprinkle);
//   - the placement: the block coder moves a block's pixels between their
//     two colours where the eye sees least of the error, given the blocks
//     around it (a flat area keeps the threshold's regular pattern).
#ifndef CVT_DITHER_H
#define CVT_DITHER_H

#include <stdint.h>

#include "cvt_block.h"

namespace cvt {

// Share of a step, in 64ths, next to a screen colour where a pixel takes
// that colour alone rather than a sparse sprinkle of the next.
const int kDitherDeadZone = 6;

// The ordered threshold at a screen position, 0..63: a pixel takes the
// farther of two colours when its share of the way (in 64ths) is above it.
int ditherThreshold(int x, int y);
// On a screen dithered channel by channel, channel c's threshold: the
// pattern moved a pixel or two (green against red, blue with neither), so
// that where one channel steps up another tends to step down and the
// brightness the pattern shows stays even.
int channelThreshold(int x, int y, int c);
// A share of the way from one colour to another (0..1), in 64ths, with the
// ends of the range snapped to the colour they are next to.
int ditherShare(double t);

// Placement. Pixels that may each take one of two values (first[i] or
// second[i]) are moved between them where that shows less error once seen;
// `values` holds where they start and receives where they end.
void placeBetween(const BlockRules& rules, const Block& b, const uint8_t first[16],
                  const uint8_t second[16], uint8_t values[16], int sweeps);
// The block's target with its dither placed: each pixel moved between the
// two colours its own colour lies between, where that shows less error
// once seen. A flat area keeps the pattern as it is.
void placeDither(const BlockRules& rules, const Block& b, uint8_t values[16]);

} // namespace cvt

#endif
