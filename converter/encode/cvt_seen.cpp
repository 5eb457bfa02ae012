#include "cvt_seen.h"

#include <string.h>

#include <algorithm>
#include <cmath>

namespace cvt {

SeenWeights::SeenWeights() {
    const double* k = tav::seenKernel();
    const int r = tav::kSeenRadius;
    auto kernel = [&](int i) { return std::abs(i) <= r ? k[std::abs(i)] : 0.0; };
    for (int d = 0; d <= kSeenReach; d++) {
        double sum = 0;
        for (int j = -r; j <= r; j++) {
            sum += kernel(j) * kernel(j + d);
        }
        k2[d] = (float)sum;
    }
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            inRow[i][j] = k2[std::abs(i - j)];
        }
    }
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            pair[i][j] = k2[std::abs(i % 4 - j % 4)] * k2[std::abs(i / 4 - j / 4)];
        }
    }
    for (int x = 0; x < 4 + 2 * kSeenContext; x++) {
        for (int col = 0; col < 4; col++) {
            const int d = std::abs(x - kSeenContext - col);
            blockToAround[x][col] = aroundToBlock[col][x] = d <= kSeenContext ? k2[d] : 0;
        }
    }
}

const SeenWeights& seenWeights() {
    static const SeenWeights weights;
    return weights;
}

// Separable: along rows, then down columns. Written a row of four at a
// time, which the compiler takes as one.
void seenBlur(const float e[16], float out[16]) {
    const SeenWeights& w = seenWeights();
    float f[4][4] = {};
    for (int r = 0; r < 4; r++) {
        for (int j = 0; j < 4; j++) {
            const float x = e[4 * r + j];
            for (int col = 0; col < 4; col++) {
                f[r][col] += x * w.inRow[j][col];
            }
        }
    }
    float g[4][4] = {};
    for (int r = 0; r < 4; r++) {
        for (int j = 0; j < 4; j++) {
            const float k = w.inRow[r][j];
            for (int col = 0; col < 4; col++) {
                g[r][col] += k * f[j][col];
            }
        }
    }
    memcpy(out, g, sizeof(g));
}

float selfSeen(const float e[16]) {
    float g[16];
    seenBlur(e, g);
    float total[4] = {0, 0, 0, 0};
    for (int r = 0; r < 4; r++) {
        for (int col = 0; col < 4; col++) {
            total[col] += e[4 * r + col] * g[4 * r + col];
        }
    }
    return (total[0] + total[1]) + (total[2] + total[3]);
}

void ErrorField::reset(int width, int height, int channels) {
    mWidth = width;
    mHeight = height;
    mChannels = channels;
    const size_t plane = (size_t)width * height;
    mError.assign(plane * channels, 0);
    mAcross.assign(plane * channels, 0);
}

void ErrorField::note(int x0, int y0, const float e[3][16]) {
    const size_t plane = (size_t)mWidth * mHeight;
    const SeenWeights& weights = seenWeights();
    const int rows = std::min(4, mHeight - y0), cols = std::min(4, mWidth - x0);
    const int from = std::max(0, x0 - kSeenContext), to = std::min(mWidth, x0 + 4 + kSeenContext);
    for (int c = 0; c < mChannels; c++) {
        for (int r = 0; r < rows; r++) {
            const size_t row = (size_t)(y0 + r) * mWidth;
            int16_t* stored = &mError[c * plane + row + x0];
            float change[4] = {0, 0, 0, 0};
            bool any = false;
            for (int col = 0; col < cols; col++) {
                const int16_t now = (int16_t)e[c][4 * r + col];
                change[col] = (float)(now - stored[col]);
                any = any || now != stored[col];
                stored[col] = now;
            }
            if (!any) {
                continue;
            }
            // The row's blur along it follows (worked out for the whole
            // window first, which the compiler does several at a time).
            float add[4 + 2 * kSeenContext] = {};
            for (int col = 0; col < 4; col++) {
                for (int x = 0; x < 4 + 2 * kSeenContext; x++) {
                    add[x] += weights.aroundToBlock[col][x] * change[col];
                }
            }
            float* across = &mAcross[c * plane + row];
            for (int x = from; x < to; x++) {
                across[x] += add[x - x0 + kSeenContext];
            }
        }
    }
}

// The errors blurred along their rows are kept up to date as blocks are
// coded, so only the blur down the columns is left to do. A block being
// coded has its own errors nought (the coder forgets them first), so what
// is summed is all around it. Pixels further than kSeenContext away add
// under a thousandth. Row by row, four columns at a time: the compiler
// takes each row's four as one.
void ErrorField::around(int x0, int y0, float out[3][16]) const {
    const SeenWeights& weights = seenWeights();
    const size_t plane = (size_t)mWidth * mHeight;
    const int cols = std::min(4, mWidth - x0);
    for (int c = 0; c < mChannels; c++) {
        const float* across = &mAcross[c * plane];
        float sum[4][4] = {};
        for (int n = 0; n < 4 + 2 * kSeenContext; n++) {
            const int y = y0 - kSeenContext + n;
            if (y < 0 || y >= mHeight) {
                continue;
            }
            const float* from = across + (size_t)y * mWidth + x0;
            float row[4] = {0, 0, 0, 0};
            if (cols == 4) {
                row[0] = from[0], row[1] = from[1], row[2] = from[2], row[3] = from[3];
            } else {
                for (int col = 0; col < cols; col++) {
                    row[col] = from[col];
                }
            }
            for (int r = 0; r < 4; r++) {
                const float w = weights.blockToAround[n][r];
                for (int col = 0; col < 4; col++) {
                    sum[r][col] += w * row[col];
                }
            }
        }
        for (int r = 0; r < 4; r++) {
            for (int col = 0; col < 4; col++) {
                out[c][4 * r + col] = col < cols ? 2 * sum[r][col] : 0;
            }
        }
    }
    for (int c = mChannels; c < 3; c++) {
        memset(out[c], 0, sizeof(out[c]));
    }
}

void BlockSums::reset(int blocksX, int blocksY, int channels) {
    mBlocksX = blocksX;
    mBlocksY = blocksY;
    mChannels = channels;
    mSums.assign((size_t)blocksX * blocksY * 3, 0.0f);
}

void BlockSums::note(int bx, int by, const float sums[3]) {
    float* at = &mSums[((size_t)by * mBlocksX + bx) * 3];
    at[0] = sums[0], at[1] = sums[1], at[2] = sums[2];
}

void BlockSums::around(int bx, int by, float out[3]) const {
    // The wide blur's weight a block away, beside and across the corner,
    // against its weight at the block itself (two blocks away it is under
    // a hundredth).
    static const float side =
        (float)std::exp(-16.0 / (2 * tav::kBandingSigma * tav::kBandingSigma));
    static const float corner = side * side;
    out[0] = out[1] = out[2] = 0;
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            const int x = bx + dx, y = by + dy;
            if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= mBlocksX || y >= mBlocksY) {
                continue;
            }
            const float w = dx != 0 && dy != 0 ? corner : side;
            const float* at = &mSums[((size_t)y * mBlocksX + x) * 3];
            for (int c = 0; c < mChannels; c++) {
                out[c] += w * at[c];
            }
        }
    }
}

} // namespace cvt
