// How a block's errors are seen: the measure (tav_fidelity.h) blurs both
// pictures with one kernel k, so the seen squared error of an error field e
// is the sum over pixel pairs of e(p) e(q) k2(p - q), where k2 is k
// correlated with itself (and, like k, separable). Within a block that is a
// quadratic form over its sixteen pixels; the pixels around it add a term
// linear in its errors, which ErrorField keeps the makings of as a frame is
// coded.
#ifndef CVT_SEEN_H
#define CVT_SEEN_H

#include <stdint.h>

#include <vector>

#include "tav_fidelity.h"

namespace cvt {

const int kSeenReach = 2 * tav::kSeenRadius; // how far two pixels' errors meet once seen
const int kSeenContext = 4;                  // how far around a block that is counted

struct SeenWeights {
    float k2[kSeenReach + 1]; // at offsets 0..kSeenReach
    float pair[16][16];       // between two pixels of a block
    float inRow[4][4];        // between two pixels of a block's row (or column)
    // From each column of a block's row to each column out to kSeenContext
    // around it (the first kSeenContext columns lie left of the block).
    float blockToAround[4 + 2 * kSeenContext][4];
    float aroundToBlock[4][4 + 2 * kSeenContext]; // the same the other way round
    SeenWeights();
};

// Made on first use: the kernel it is made from is another file's.
const SeenWeights& seenWeights();

// K e for one channel's errors of a block, K the seen weights between its
// pixels.
void seenBlur(const float e[16], float out[16]);
// e^T K e for one channel's errors of a block.
float selfSeen(const float e[16]);

// Each pixel's error per channel (planes of width x height), as the screen
// shows it after its block was last coded (none, ahead of the block in this
// frame): what the pixels around a block add to its error once seen. The
// same errors are kept blurred along each row (out to kSeenContext), which
// is what a block's context needs of them.
class ErrorField {
public:
    // All errors nought.
    void reset(int width, int height, int channels);
    bool empty() const { return mError.empty(); }
    // Records the errors a block at x0, y0 shows (e[c][i], pixel i of the
    // block in raster order; pixels past the picture are ignored).
    void note(int x0, int y0, const float e[3][16]);
    // Twice the seen weight of the errors around the block at x0, y0, per
    // channel and pixel: an error e at pixel i adds e times this to the
    // block's seen error. The block's own errors must be nought (noted so,
    // as the coder does before a frame). Channels past the field's are
    // nought.
    void around(int x0, int y0, float out[3][16]) const;

private:
    int mWidth = 0, mHeight = 0, mChannels = 0;
    std::vector<int16_t> mError;
    std::vector<float> mAcross;
};

// The same errors at the scale of bands: each block's errors summed per
// channel. A wide blur (tav_fidelity.h's banding blur) carries a block's
// sum over to the blocks next to it; an error that stays after it, across
// a smooth gradient, is a band, which the eye sees at once.
class BlockSums {
public:
    void reset(int blocksX, int blocksY, int channels);
    bool empty() const { return mSums.empty(); }
    void note(int bx, int by, const float sums[3]);
    // The sums of the blocks around (bx, by), each weighted by how much of
    // it the wide blur carries over to this block, per channel.
    void around(int bx, int by, float out[3]) const;

private:
    int mBlocksX = 0, mBlocksY = 0, mChannels = 0;
    std::vector<float> mSums;
};

} // namespace cvt

#endif
