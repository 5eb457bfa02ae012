#include "cvt_coder.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "cvt_blocks.h"
#include "cvt_parallel.h"
#include "tav_fidelity.h"
#include "vid_tag.h"

namespace cvt {

namespace {

const double kForbidden = 1e30;
const int kReach = 2 * tav::kSeenRadius; // how far two pixels' errors meet once seen
const int kContext = 4;                  // how far around a block that is counted

// How errors add up once seen. The measure blurs both pictures with one
// kernel k, so the seen squared error of an error field e is the sum over
// pixel pairs of e(p) e(q) k2(p - q), where k2 is k correlated with itself
// (and, like k, separable). Within a block that is a quadratic form over its
// sixteen pixels; the pixels around it add a term linear in its errors.
struct SeenWeights {
    float k2[kReach + 1]; // at offsets 0..kReach
    float pair[16][16];   // between two pixels of a block
    float along[4][4];    // between two pixels of a block's row (or column)
    // From each column of a block's row to each column out to kContext
    // around it (the first kContext columns lie left of the block).
    float spread[4 + 2 * kContext][4];
    float reach[4][4 + 2 * kContext]; // the same the other way round
    SeenWeights() {
        const double* k = tav::seenKernel();
        const int r = tav::kSeenRadius;
        auto kernel = [&](int i) { return std::abs(i) <= r ? k[std::abs(i)] : 0.0; };
        for (int d = 0; d <= kReach; d++) {
            double sum = 0;
            for (int j = -r; j <= r; j++) {
                sum += kernel(j) * kernel(j + d);
            }
            k2[d] = (float)sum;
        }
        for (int i = 0; i < 4; i++) {
            for (int j = 0; j < 4; j++) {
                along[i][j] = k2[std::abs(i - j)];
            }
        }
        for (int i = 0; i < 16; i++) {
            for (int j = 0; j < 16; j++) {
                pair[i][j] = k2[std::abs(i % 4 - j % 4)] * k2[std::abs(i / 4 - j / 4)];
            }
        }
        for (int x = 0; x < 4 + 2 * kContext; x++) {
            for (int col = 0; col < 4; col++) {
                const int d = std::abs(x - kContext - col);
                spread[x][col] = reach[col][x] = d <= kContext ? k2[d] : 0;
            }
        }
    }
};

// Made on first use: the kernel it is made from is another file's.
const SeenWeights& seenWeights() {
    static const SeenWeights weights;
    return weights;
}

// K e for one channel's errors of a block, K the seen weights between its
// pixels (separable: along rows, then down columns). Written a row of four
// at a time, which the compiler takes as one.
void seenBlur(const float e[16], float out[16]) {
    const SeenWeights& w = seenWeights();
    float f[4][4] = {};
    for (int r = 0; r < 4; r++) {
        for (int j = 0; j < 4; j++) {
            const float x = e[4 * r + j];
            for (int col = 0; col < 4; col++) {
                f[r][col] += x * w.along[j][col];
            }
        }
    }
    float g[4][4] = {};
    for (int r = 0; r < 4; r++) {
        for (int j = 0; j < 4; j++) {
            const float k = w.along[r][j];
            for (int col = 0; col < 4; col++) {
                g[r][col] += k * f[j][col];
            }
        }
    }
    memcpy(out, g, sizeof(g));
}

// e^T K e for one channel's errors of a block.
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

// Pairs of neighbouring pixels of a block, for moves of two at once, by
// direction: right, down, down-right and down-left. Pixel i's partner is
// i + kStep[dir], where it has one.
const int kDirections = 4;
const int kStep[kDirections] = {1, 4, 5, 3};
struct Pairing {
    // 0 where pixel i has a partner that way, else a gain no move takes.
    float outside[kDirections][16];
    float weight[kDirections]; // twice the seen weight between the two
    Pairing() {
        const int dx[kDirections] = {1, 0, 1, -1};
        const int dy[kDirections] = {0, 1, 1, 1};
        for (int dir = 0; dir < kDirections; dir++) {
            for (int i = 0; i < 16; i++) {
                const int x = i % 4 + dx[dir], y = i / 4 + dy[dir];
                outside[dir][i] = x >= 0 && x < 4 && y < 4 ? 0.0f : 1e30f;
            }
            weight[dir] = 2 * seenWeights().pair[1][1 + kStep[dir]];
        }
    }
};

// Each pixel of a block shows one of two colours, errors[s][c][i] in state
// s. Makes the move that lowers the seen error most (the block's own, plus
// `around` times its errors) — one pixel to its other colour, or two
// neighbours at once — while there is one: a direct binary search, taking
// at most `sweeps` times as many moves as there are pixels that can move.
template <int Channels>
void searchStates(const float errors[2][3][16], const bool movable[16], const float around[3][16],
                  uint8_t state[16], int sweeps) {
    static const Pairing pairing;
    const SeenWeights& w = seenWeights();
    int n = 0;
    for (int i = 0; i < 16; i++) {
        n += movable[i];
    }
    if (n == 0) {
        return;
    }
    // K times the errors now.
    float g[Channels][16];
    for (int c = 0; c < Channels; c++) {
        float now[16];
        for (int i = 0; i < 16; i++) {
            now[i] = errors[state[i]][c][i];
        }
        seenBlur(now, g[c]);
    }
    // What moving each pixel changes its error by, and what moving it alone
    // does to the seen error. A pixel that cannot move changes nothing and
    // has a gain no move takes; so do the five past the block, read as
    // partners of the pixels on its edge.
    const float self = w.pair[0][0];
    const float kNever = 1e30f;
    float gain[16 + 5], d[Channels][16 + 5];
    for (int i = 0; i < 16 + 5; i++) {
        const bool can = i < 16 && movable[i];
        float sum = 0;
        for (int c = 0; c < Channels; c++) {
            d[c][i] = can ? errors[1 - state[i]][c][i] - errors[state[i]][c][i] : 0.0f;
            sum += can ? d[c][i] * (2 * g[c][i] + around[c][i] + self * d[c][i]) : 0.0f;
        }
        gain[i] = can ? sum : kNever;
    }
    // Moving pixel i changes every other pixel's gain through the weight
    // between them, and turns its own gain round.
    auto flip = [&](int i) {
        state[i] = (uint8_t)(1 - state[i]);
        const float own = gain[i];
        float moved[Channels];
        for (int c = 0; c < Channels; c++) {
            moved[c] = 2 * d[c][i];
            d[c][i] = -d[c][i];
        }
        const float* weights = w.pair[i];
        for (int j = 0; j < 16; j++) {
            float cross = 0;
            for (int c = 0; c < Channels; c++) {
                cross += d[c][j] * moved[c];
            }
            gain[j] += weights[j] * cross;
        }
        gain[i] = -own;
    };
    for (int made = 0; made < sweeps * n; made++) {
        // Every single move and every pair's, and the best of them at each
        // pixel (a pair at its first pixel); written so that the compiler
        // takes the sixteen pixels four or eight at a time.
        float moves[1 + kDirections][16], least[16];
        for (int i = 0; i < 16; i++) {
            moves[0][i] = least[i] = gain[i];
        }
        for (int dir = 0; dir < kDirections; dir++) {
            const int step = kStep[dir];
            const float weight = pairing.weight[dir];
            const float* outside = pairing.outside[dir];
            for (int i = 0; i < 16; i++) {
                float cross = 0;
                for (int c = 0; c < Channels; c++) {
                    cross += d[c][i] * d[c][i + step];
                }
                const float sum = gain[i] + gain[i + step] + weight * cross + outside[i];
                moves[1 + dir][i] = sum;
                least[i] = sum < least[i] ? sum : least[i];
            }
        }
        int at = 0;
        for (int i = 1; i < 16; i++) {
            at = least[i] < least[at] ? i : at;
        }
        if (!(least[at] < -1e-3f)) {
            break;
        }
        int dir = 0;
        while (moves[dir][at] != least[at]) {
            dir++;
        }
        flip(at);
        if (dir > 0) {
            flip(at + kStep[dir - 1]);
        }
    }
}

// Pixels of a block with two colours each, for searchStates: the errors of
// both, which can move, and which they show; all clear to begin with.
struct TwoWays {
    float errors[2][3][16] = {};
    bool movable[16] = {};
    uint8_t state[16] = {};
};

void searchStates(int channels, const float errors[2][3][16], const bool movable[16],
                  const float around[3][16], uint8_t state[16], int sweeps) {
    if (channels == 1) {
        searchStates<1>(errors, movable, around, state, sweeps);
    } else {
        searchStates<3>(errors, movable, around, state, sweeps);
    }
}

} // namespace

// One block: what it should show, what it shows now, and what the pixels
// around it add once seen.
struct BlockCoder::Block {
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
    // Twice the seen weight of the errors around the block, per channel and
    // pixel: an error e at pixel i adds e times this to the seen error.
    float around[3][16];
    // Keeping the block as it is: its errors summed per channel, and their
    // seen error (kForbidden when its transparency is wrong).
    float keptSum[3];
    double keptSeen;

    int channels() const { return mono ? 1 : 3; }

    // A value's squared error at pixel i; kForbidden when its transparency
    // is not the target's.
    double pixelError(int i, uint8_t v) const {
        if (!mono && clear[i] != colours->isTransparent(v)) {
            return kForbidden;
        }
        return clear[i] ? 0 : colourDistance(colours->shown(v), ref[i]);
    }
    double keptError(int i) const {
        if (!mono && clear[i] != bitmapTransparent(kind, have[i])) {
            return kForbidden;
        }
        if (clear[i]) {
            return 0;
        }
        int shown[3];
        bitmapShown(kind, have[i], shown);
        return colourDistance(shown, ref[i]);
    }

    // Pixel i's error per channel shown as value v, or as it is now.
    void errorOfValue(int i, uint8_t v, float e[3]) const {
        const int* shown = colours->shown(v);
        for (int c = 0; c < 3; c++) {
            e[c] = c < channels() ? (float)(shown[c] - ref[i][c]) : 0.0f;
        }
    }
    void errorOfKept(int i, float e[3]) const {
        int shown[3];
        bitmapShown(kind, have[i], shown);
        for (int c = 0; c < 3; c++) {
            e[c] = c < channels() ? (float)(shown[c] - ref[i][c]) : 0.0f;
        }
    }

    // The block's errors per channel, for these values or for what the
    // bitmap holds; false when a pixel's transparency is wrong.
    bool errors(const uint8_t* v, float e[3][16]) const {
        if (v == nullptr) {
            for (int i = 0; i < 16; i++) {
                if (inside[i] && !mono && bitmapTransparent(kind, have[i]) != clear[i]) {
                    return false;
                }
                float one[3] = {0, 0, 0};
                if (counted[i] != 0) {
                    errorOfKept(i, one);
                }
                for (int c = 0; c < 3; c++) {
                    e[c][i] = one[c];
                }
            }
            return true;
        }
        for (int i = 0; i < 16; i++) {
            if (inside[i] && !mono && colours->isTransparent(v[i]) != clear[i]) {
                return false;
            }
        }
        for (int i = 0; i < 16; i++) {
            const float* shown = colours->shownF(v[i]);
            for (int c = 0; c < 3; c++) {
                e[c][i] = counted[i] * (shown[c] - refF[c][i]);
            }
        }
        return true;
    }

    // The seen error of these errors.
    double seenOf(const float e[3][16]) const {
        float total = 0;
        for (int c = 0; c < channels(); c++) {
            total += selfSeen(e[c]);
            for (int i = 0; i < 16; i++) {
                total += e[c][i] * around[c][i];
            }
        }
        return total;
    }

    // The seen error of showing these values (null: keeping the block).
    double seen(const uint8_t* v) const {
        float e[3][16];
        return errors(v, e) ? seenOf(e) : kForbidden;
    }

    // Works out keptSum and keptSeen, once its context is known.
    void measureKept() {
        float e[3][16];
        keptSeen = kForbidden;
        keptSum[0] = keptSum[1] = keptSum[2] = 0;
        if (!errors(nullptr, e)) {
            return;
        }
        for (int c = 0; c < channels(); c++) {
            for (int i = 0; i < 16; i++) {
                keptSum[c] += e[c][i];
            }
        }
        keptSeen = seenOf(e);
    }
};

// A coding of a block and what it costs: kept as it is (no values), or
// these values in these bytes.
struct BlockCoder::Choice {
    bool keep = false;
    BlockCode code;
    uint8_t values[16];
    double seen = kForbidden;
    double cost = kForbidden;
};

CodingQuality codingQualityFor(int quality) {
    // Lambda: the seen squared error a byte is worth. High is set where a
    // 16-bit file comes out at the seen fidelity of a GIF's in fewer bytes
    // (scripts/bench.sh), Medium and Low each give four times as much
    // error for a byte. Fields: lambda, keepAllowance, monoKeepPixels.
    static const CodingQuality kQualities[3] = {
        {384, 3 * 16 * 16, 3},
        {96, 3 * 8 * 8, 1},
        {24, 3 * 3 * 3, 0},
    };
    return kQualities[std::clamp(quality, 1, 3) - 1];
}

CodingQuality codingTrade(int quality, double step) {
    CodingQuality q = codingQualityFor(quality);
    step = std::clamp(step, 0.0, (double)(kTradeSteps - 1));
    if (step >= kTradeSteps - 1) {
        // Every byte costs more than any error it could buy back, and every
        // block may stay as it was.
        q.lambda = 1e12;
        q.keepAllowance = 1 << 28;
        q.monoKeepPixels = 16;
        return q;
    }
    if (step > 0) {
        const double f = std::pow(1.5, step);
        q.lambda *= f;
        q.keepAllowance = (int)std::min(q.keepAllowance * f, (double)(1 << 28));
        q.monoKeepPixels =
            std::min(16, q.monoKeepPixels + (int)std::ceil(16 * step / (kTradeSteps - 1)));
    }
    return q;
}

BlockCoder::BlockCoder(int width, int height, const PixelMapper& mapper, int packLevel,
                       int maxColors, const CodingQuality& quality)
    : mWidth(width), mHeight(height), mMapper(&mapper), mColours(&mapper.colours()),
      mChannels(mapper.colours().kind() == PixelKind::Mono ? 1 : 3), mPackLevel(packLevel),
      mMaxColors(std::clamp(maxColors, 2, (int)VID_MAX_COLORS)), mQuality(quality),
      mLambda(quality.lambda), mThreads(1), mDecoded((size_t)width * height, 0),
      mBitmap((size_t)width * height, mapper.colours().bitmapValue(0)) {}

void BlockCoder::setMapper(const PixelMapper& mapper) {
    mMapper = &mapper;
    mColours = &mapper.colours();
}

CodedFrame BlockCoder::code(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                            const std::vector<uint8_t>* changed) {
    return mColours->kind() == PixelKind::Mono ? codeMono(picture, target, mode, changed)
                                               : codeColour(picture, target, mode, changed);
}

// Reads a block's target, what the bitmap holds and the picture; true when
// the bitmap already shows the target.
bool BlockCoder::gather(int bx, int by, const Image* picture, const std::vector<uint8_t>& target,
                        Block& b) const {
    b.colours = mColours;
    b.kind = mColours->kind();
    b.mono = b.kind == PixelKind::Mono;
    b.x0 = bx * 4;
    b.y0 = by * 4;
    b.opaqueCount = 0;
    b.anyClear = false;
    bool same = true;
    for (int i = 0; i < 16; i++) {
        const int x = b.x0 + i % 4, y = b.y0 + i / 4;
        b.inside[i] = x < mWidth && y < mHeight;
        if (!b.inside[i]) {
            b.want[i] = 0;
            b.have[i] = mColours->bitmapValue(0);
            b.clear[i] = false;
            b.counted[i] = 0;
            b.refF[0][i] = b.refF[1][i] = b.refF[2][i] = 0;
            continue;
        }
        const size_t p = (size_t)y * mWidth + x;
        b.want[i] = target[p];
        b.have[i] = mBitmap[p];
        same = same && b.have[i] == mColours->bitmapValue(b.want[i]);
        const uint8_t* px = picture != nullptr ? picture->at(x, y) : nullptr;
        b.clear[i] = b.mono ? px != nullptr && px[3] < tav::kOpaqueAlpha
                            : mColours->isTransparent(b.want[i]);
        b.anyClear = b.anyClear || b.clear[i];
        b.counted[i] = 0;
        b.refF[0][i] = b.refF[1][i] = b.refF[2][i] = 0;
        if (b.clear[i]) {
            continue;
        }
        if (px == nullptr) {
            memcpy(b.ref[i], mColours->shown(b.want[i]), sizeof(b.ref[i]));
            memcpy(b.rgb[i], b.ref[i], sizeof(b.rgb[i]));
        } else {
            for (int c = 0; c < 3; c++) {
                b.ref[i][c] = px[c];
            }
            mMapper->reduce(px, b.rgb[i]);
            if (b.mono) {
                b.ref[i][0] = tav::luma(px[0], px[1], px[2]);
            }
        }
        b.counted[i] = 1;
        for (int c = 0; c < 3; c++) {
            b.refF[c][i] = (float)b.ref[i][c];
        }
        b.opaque[b.opaqueCount++] = i;
    }
    b.flat = picture != nullptr && flatAround(*picture, b.x0, b.y0);
    return same;
}

// Whether a block and the pixels around it, as far as its errors reach
// its neighbours' (kContext, within the picture), are all exactly one
// colour. (Near a change of colour the pattern is placed, so that the
// change shows no seam.)
bool BlockCoder::flatAround(const Image& picture, int x0, int y0) const {
    const uint8_t* first = picture.at(std::min(x0, mWidth - 1), std::min(y0, mHeight - 1));
    const int left = std::max(0, x0 - kContext), right = std::min(mWidth, x0 + 4 + kContext);
    const int y1 = std::min(mHeight, y0 + 4 + kContext);
    for (int y = std::max(0, y0 - kContext); y < y1; y++) {
        for (int x = left; x < right; x++) {
            if (memcmp(picture.at(x, y), first, 4) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Before a frame is coded, the blocks it will code count as showing no
// error to the blocks coded before them: what they will show is not known
// yet, and a guess (their targets' errors) misleads the choices around
// them more than it helps.
void BlockCoder::forgetErrors(const std::vector<uint8_t>* changed) {
    const size_t plane = (size_t)mWidth * mHeight;
    const bool all =
        changed == nullptr || std::find(changed->begin(), changed->end(), 0) == changed->end();
    if (mError.empty() || all) {
        mError.assign(plane * mChannels, 0);
        mAcross.assign(plane * mChannels, 0);
        return;
    }
    // Rows of blocks touch only their own rows' errors: they go side by side.
    const int blocksX = (mWidth + 3) / 4, blocksY = (mHeight + 3) / 4;
    runParallel((size_t)blocksY, threadsForPicture(plane, (size_t)mThreads), [&](size_t by) {
        Block b;
        b.y0 = (int)by * 4;
        for (int bx = 0; bx < blocksX; bx++) {
            if (changed == nullptr || (*changed)[by * blocksX + bx]) {
                b.x0 = bx * 4;
                noteErrors(b, nullptr, true);
            }
        }
    });
}

// What the pixels around a block add to its seen error: their errors,
// weighted by how much of each the blur carries over to each pixel of the
// block (pixels further than kContext away add under a thousandth). The
// errors blurred along their rows are kept up to date as blocks are coded,
// so only the blur down the columns is left to do; the block's own pixels
// are then taken out again.
void BlockCoder::context(Block& b) const {
    const SeenWeights& weights = seenWeights();
    const float* k2 = weights.k2;
    const size_t plane = (size_t)mWidth * mHeight;
    const int rows = std::min(4, mHeight - b.y0), cols = std::min(4, mWidth - b.x0);
    // Row by row, four columns at a time: the compiler takes each row's
    // four as one.
    for (int c = 0; c < mChannels; c++) {
        const float* across = &mAcross[c * plane];
        const int16_t* error = &mError[c * plane];
        float sum[4][4] = {};
        for (int n = 0; n < 4 + 2 * kContext; n++) {
            const int y = b.y0 - kContext + n;
            if (y < 0 || y >= mHeight) {
                continue;
            }
            float row[4] = {0, 0, 0, 0};
            memcpy(row, across + (size_t)y * mWidth + b.x0, sizeof(float) * cols);
            for (int r = 0; r < 4; r++) {
                const float w = weights.spread[n][r];
                for (int col = 0; col < 4; col++) {
                    sum[r][col] += w * row[col];
                }
            }
        }
        // The block's own errors, blurred along its rows, are taken out.
        float own[4][4] = {};
        for (int r = 0; r < rows; r++) {
            const int16_t* row = error + (size_t)(b.y0 + r) * mWidth + b.x0;
            for (int j = 0; j < cols; j++) {
                const float e = row[j];
                for (int col = 0; col < 4; col++) {
                    own[r][col] += k2[std::abs(col - j)] * e;
                }
            }
        }
        for (int r = 0; r < 4; r++) {
            for (int j = 0; j < rows; j++) {
                const float w = k2[std::abs(r - j)];
                for (int col = 0; col < 4; col++) {
                    sum[r][col] -= w * own[j][col];
                }
            }
            for (int col = 0; col < 4; col++) {
                b.around[c][4 * r + col] = col < cols ? 2 * sum[r][col] : 0;
            }
        }
    }
    for (int c = mChannels; c < 3; c++) {
        memset(b.around[c], 0, sizeof(b.around[c]));
    }
}

// Whether moving pixels between their two colours could change the seen
// error by as much as half a byte's worth: between colours close together
// it cannot, and the search is left out.
bool BlockCoder::worthSearching(const float errors[2][3][16], const bool movable[16],
                                int channels) const {
    float stake = 0;
    for (int i = 0; i < 16; i++) {
        if (movable[i]) {
            for (int c = 0; c < channels; c++) {
                const float d = errors[1][c][i] - errors[0][c][i];
                stake += d * d;
            }
        }
    }
    return seenWeights().pair[0][0] * stake >= mLambda;
}

// Pixels that may each take one of two values, moved between them where
// that shows less error once seen; `values` holds where they start (each
// pixel at one of its two, or fixed where the two are the same).
void BlockCoder::placeBetween(const Block& b, const uint8_t first[16], const uint8_t second[16],
                              uint8_t values[16], int sweeps) const {
    TwoWays two;
    float(&errors)[2][3][16] = two.errors;
    bool(&movable)[16] = two.movable;
    uint8_t(&state)[16] = two.state;
    bool any = false;
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        movable[i] = first[i] != second[i] && (values[i] == first[i] || values[i] == second[i]);
        if (!movable[i]) {
            continue;
        }
        any = true;
        state[i] = values[i] == second[i];
        const uint8_t two[2] = {first[i], second[i]};
        for (int s = 0; s < 2; s++) {
            float e[3];
            b.errorOfValue(i, two[s], e);
            for (int c = 0; c < 3; c++) {
                errors[s][c][i] = e[c];
            }
        }
    }
    if (!any || !worthSearching(errors, movable, b.channels())) {
        return;
    }
    searchStates(b.channels(), errors, movable, b.around, state, sweeps);
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        if (movable[i]) {
            values[i] = state[i] ? second[i] : first[i];
        }
    }
}

// The target's dither, moved pixel by pixel between the two colours each
// pixel may take where that shows less error once seen: the ordered
// threshold's pattern, fitted to the block and to what is around it. A
// flat area keeps the pattern as it is: regular, the same in every block.
void BlockCoder::placeDither(const Block& b, uint8_t values[16]) const {
    memcpy(values, b.want, 16);
    if (b.flat) {
        return;
    }
    PixelMapper::Choice choice[16];
    bool any = false;
    const bool byChannel = mMapper->byChannel();
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        mMapper->choice(b.rgb[i], choice[i]);
        any = any || (byChannel ? memcmp(choice[i].lo, choice[i].hi, sizeof(choice[i].lo)) != 0
                                : choice[i].v0 != choice[i].v1);
    }
    if (!any) {
        return;
    }
    if (!byChannel) {
        // Each pixel between two values.
        uint8_t first[16], second[16];
        memcpy(first, b.want, 16);
        memcpy(second, b.want, 16);
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            first[i] = choice[i].v0;
            second[i] = choice[i].v1;
        }
        placeBetween(b, first, second, values, 2);
        return;
    }
    // An 8-bit screen: each channel between two levels, on its own.
    TwoWays two;
    float(&errors)[2][3][16] = two.errors;
    bool(&movable)[16] = two.movable;
    uint8_t(&state)[16] = two.state;
    int level[16][3];
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        for (int c = 0; c < 3; c++) {
            level[i][c] = mMapper->levelOf(b.want[i], c);
        }
    }
    bool moved = false;
    for (int c = 0; c < 3; c++) {
        float around[3][16];
        memcpy(around[0], b.around[c], sizeof(around[0]));
        memset(movable, 0, sizeof(movable));
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            const int lo = choice[i].lo[c], hi = choice[i].hi[c];
            movable[i] = lo != hi && (level[i][c] == lo || level[i][c] == hi);
            state[i] = level[i][c] == hi;
            errors[0][0][i] = (float)(mMapper->levelShown(c, lo) - b.ref[i][c]);
            errors[1][0][i] = (float)(mMapper->levelShown(c, hi) - b.ref[i][c]);
        }
        if (!worthSearching(errors, movable, 1)) {
            continue;
        }
        searchStates(1, errors, movable, around, state, 2);
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            if (movable[i]) {
                const int now = state[i] ? choice[i].hi[c] : choice[i].lo[c];
                moved = moved || now != level[i][c];
                level[i][c] = now;
            }
        }
    }
    if (moved) {
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            values[i] = mMapper->compose(level[i], b.rgb[i]);
        }
    }
}

// The candidates: the target exactly (as mapped, and with its dither
// placed where it shows least); then the opaque pixels split into ever more
// groups (the one with the largest spread, along its widest channel), each
// shown by the device colour nearest its mean. Every pixel takes the
// nearest of the groups' colours, or the groups' colours are mixed as the
// target mixes its own: one group with the colour beyond it, more groups
// each pixel between its two nearest; the mix nearest to winning is then
// placed pixel by pixel. (A step of k-means on the groups' colours was
// tried too, and hardly ever won.) The one with the least seen
// error plus lambda times its bytes (and its tag, when it starts a run)
// wins.
void BlockCoder::tryCandidates(const Block& b, Choice& best, const RunWriter& runs) const {
    // The values' bytes (with the tag, when they start a run); their coding
    // is worked out only for the one that wins.
    auto bytesOf = [&](const uint8_t v[16], uint8_t coded[16]) {
        memcpy(coded, v, 16);
        int type;
        const int size = codedSize(coded, b.inside, mPackLevel, mMaxColors, type);
        return size + (runs.startsRun(type) ? 1 : 0);
    };
    // Gives the values' seen error and bytes, the seen error kForbidden
    // when their bytes alone cost more than the best so far.
    auto consider = [&](const uint8_t v[16], double& seen, double& bytes) {
        Choice c;
        bytes = bytesOf(v, c.values);
        seen = kForbidden;
        if (mLambda * bytes >= best.cost) {
            return; // its bytes alone cost more than the best so far
        }
        c.seen = seen = b.seen(c.values);
        c.cost = c.seen + mLambda * bytes;
        if (c.seen < kForbidden && c.cost < best.cost) {
            best = c;
        }
    };
    auto tryValues = [&](const uint8_t v[16]) {
        double seen, bytes;
        consider(v, seen, bytes);
    };
    // A mix, its pixels placed where they show least once seen, when that
    // could win: placing seldom takes off more than half the seen error.
    // Mixes are tried as the threshold places them; the one that comes
    // nearest to winning is placed pixel by pixel afterwards.
    struct Mix {
        uint8_t first[16], second[16], values[16];
        double seen = kForbidden, bytes = 0;
    };
    Mix mixes[VID_MAX_COLORS]; // one group with the colour beyond, or two to eight
    int mixCount = 0;
    auto mix = [&](const uint8_t first[16], const uint8_t second[16], const uint8_t mixed[16]) {
        Mix& m = mixes[mixCount++];
        memcpy(m.first, first, 16);
        memcpy(m.second, second, 16);
        memcpy(m.values, mixed, 16);
        consider(mixed, m.seen, m.bytes);
    };
    // Pixel i's share of the way from colour s1 to s2, above its threshold.
    // (Mixes start from the colours as the mapping takes them: a colour the
    // screen has is never mixed.)
    auto past = [&](int i, const int* s1, const int* s2) {
        long dot = 0, length = 0;
        for (int c = 0; c < 3; c++) {
            dot += (long)(b.rgb[i][c] - s1[c]) * (s2[c] - s1[c]);
            length += (long)(s2[c] - s1[c]) * (s2[c] - s1[c]);
        }
        return length > 0 && ditherShare((double)dot / (double)length) >
                                 ditherThreshold(b.x0 + i % 4, b.y0 + i / 4);
    };
    // The target as mapped first, which bounds what the others may cost.
    double wantSeen, wantBytes;
    consider(b.want, wantSeen, wantBytes);

    const int slots = (mPackLevel > VID_LEVEL_FRAME_RUNS ? mMaxColors : 2) - (b.anyClear ? 1 : 0);
    uint8_t values[16];
    int group[16];
    int groups = b.opaqueCount > 0 ? 1 : 0;
    for (int k = 0; k < b.opaqueCount; k++) {
        group[k] = 0;
    }
    // A block of two colours or more costs at least four bytes: once the
    // best so far costs less, only one colour is worth working out.
    const double twoColours = mLambda * 4;
    while (groups > 0 && groups <= slots && (groups == 1 || twoColours < best.cost)) {
        long sum[8][4] = {}, squares[8][3] = {};
        for (int k = 0; k < b.opaqueCount; k++) {
            const int* r = b.ref[b.opaque[k]];
            long* s = sum[group[k]];
            long* q = squares[group[k]];
            s[0] += r[0], s[1] += r[1], s[2] += r[2], s[3]++;
            q[0] += r[0] * r[0], q[1] += r[1] * r[1], q[2] += r[2] * r[2];
        }
        uint8_t reps[8];
        int shown[8][3];
        int mean[8][3];
        for (int g = 0; g < groups; g++) {
            for (int c = 0; c < 3; c++) {
                mean[g][c] = (int)((sum[g][c] + sum[g][3] / 2) / sum[g][3]);
            }
            reps[g] = mColours->nearest(mean[g]);
            memcpy(shown[g], mColours->shown(reps[g]), sizeof(shown[g]));
        }
        for (int i = 0; i < 16; i++) {
            values[i] = b.clear[i] ? mColours->transparent() : reps[0];
        }
        // Each pixel takes the nearest of the groups' colours (and notes
        // the second nearest); the pixel error left is d.
        int took[16], second[16];
        long d = 0;
        auto assign = [&]() {
            d = 0;
            for (int k = 0; k < b.opaqueCount; k++) {
                const int i = b.opaque[k];
                int bestError = colourDistance(shown[0], b.ref[i]);
                int nextError = INT32_MAX;
                took[k] = second[k] = 0;
                for (int g = 1; g < groups; g++) {
                    const int e = colourDistance(shown[g], b.ref[i]);
                    if (e < bestError) {
                        nextError = bestError;
                        second[k] = took[k];
                        bestError = e;
                        took[k] = g;
                    } else if (e < nextError) {
                        nextError = e;
                        second[k] = g;
                    }
                }
                values[i] = reps[took[k]];
                d += bestError;
            }
            // On an 8-bit screen flat groups of two colours or more band
            // where the mix between them does not: only the mix is tried.
            if (groups == 1 || !mMapper->byChannel()) {
                tryValues(values);
            }
        };
        assign();
        if (groups > 1) {
            uint8_t mixed[16], first[16], other[16];
            memcpy(mixed, values, 16);
            memcpy(first, values, 16);
            memcpy(other, values, 16);
            for (int k = 0; k < b.opaqueCount; k++) {
                const int i = b.opaque[k];
                other[i] = reps[second[k]];
                if (past(i, shown[took[k]], shown[second[k]])) {
                    mixed[i] = other[i];
                }
            }
            mix(first, other, mixed);
        } else {
            // One colour mixed with the one beyond it, as a flat area
            // between two colours is dithered.
            long taken[3] = {0, 0, 0};
            for (int k = 0; k < b.opaqueCount; k++) {
                for (int c = 0; c < 3; c++) {
                    taken[c] += b.rgb[b.opaque[k]][c];
                }
            }
            int e[3];
            for (int c = 0; c < 3; c++) {
                e[c] = (int)std::lround((double)taken[c] / b.opaqueCount) - shown[0][c];
            }
            const uint8_t beyond = twoColours < best.cost ? mColours->beyond(reps[0], e) : reps[0];
            if (beyond != reps[0]) {
                uint8_t mixed[16], other[16];
                memcpy(mixed, values, 16);
                memcpy(other, values, 16);
                for (int k = 0; k < b.opaqueCount; k++) {
                    const int i = b.opaque[k];
                    other[i] = beyond;
                    if (past(i, shown[0], mColours->shown(beyond))) {
                        mixed[i] = beyond;
                    }
                }
                mix(values, other, mixed);
            }
        }
        // Another colour costs at least a byte more, and the blur never
        // makes an error larger: when the error left is worth less than a
        // byte, no finer split can win.
        if (groups == slots || d <= mLambda) {
            break;
        }
        long widest = 0;
        int split = -1, channel = 0;
        for (int g = 0; g < groups; g++) {
            for (int c = 0; c < 3; c++) {
                const long spread = squares[g][c] - sum[g][c] * sum[g][c] / sum[g][3];
                if (spread > widest) {
                    widest = spread;
                    split = g;
                    channel = c;
                }
            }
        }
        if (split < 0) {
            break;
        }
        int moved = 0;
        for (int k = 0; k < b.opaqueCount; k++) {
            if (group[k] == split && b.ref[b.opaque[k]][channel] > mean[split][channel]) {
                group[k] = groups;
                moved++;
            }
        }
        if (moved == 0) {
            break;
        }
        groups++;
    }
    // Placing seldom takes off more than half a mix's seen error: the
    // nearest to winning is placed when that could make it win.
    if (mixCount > 0 && !b.flat) {
        auto cost = [&](const Mix& m) { return m.seen + mLambda * m.bytes; };
        Mix* nearest = &mixes[0];
        for (int m = 1; m < mixCount; m++) {
            nearest = cost(mixes[m]) < cost(*nearest) ? &mixes[m] : nearest;
        }
        if (nearest->seen < kForbidden &&
            nearest->seen / 2 + mLambda * nearest->bytes < best.cost) {
            placeBetween(b, nearest->first, nearest->second, nearest->values, 2);
            tryValues(nearest->values);
        }
    }
    // Last the target with its dither placed, when its bytes leave it a
    // chance.
    if (mLambda * wantBytes < best.cost) {
        uint8_t placed[16];
        placeDither(b, placed);
        if (memcmp(placed, b.want, 16) != 0) {
            tryValues(placed);
        }
    }
}

// Whether keeping the block is allowed against any coding: its colour,
// averaged over the block, is within the allowance of the picture's.
bool BlockCoder::keepAlwaysAllowed(const Block& b) const {
    if (b.keptSeen >= kForbidden || b.opaqueCount == 0) {
        return b.keptSeen < kForbidden;
    }
    const float slack = std::sqrt(mQuality.keepAllowance / 3.0f);
    for (int c = 0; c < b.channels(); c++) {
        if (std::abs(b.keptSum[c]) > slack * b.opaqueCount) {
            return false;
        }
    }
    return true;
}

// Whether keeping the block leaves its colour, averaged over the block,
// no further from the picture than these values would, plus the
// allowance: kept blocks never drift, whatever the pattern of their
// pixels.
bool BlockCoder::keepAllowed(const Block& b, const uint8_t values[16]) const {
    if (keepAlwaysAllowed(b)) {
        return true;
    }
    float coded[3][16];
    if (b.keptSeen >= kForbidden || !b.errors(values, coded)) {
        return false;
    }
    const float slack = std::sqrt(mQuality.keepAllowance / 3.0f);
    for (int c = 0; c < b.channels(); c++) {
        float v = 0;
        for (int i = 0; i < 16; i++) {
            v += coded[c][i];
        }
        if (std::abs(b.keptSum[c]) > std::abs(v) + slack * b.opaqueCount) {
            return false;
        }
    }
    return true;
}

// Kept as it is when that is allowed and costs least: a block once
// approximated is not sent again just to be approximated the same way.
void BlockCoder::keepIfAllowed(const Block& b, Choice& best, bool startsRun) const {
    if (best.keep || !keepAllowed(b, best.values)) {
        return;
    }
    const double seen = b.keptSeen;
    const double cost = seen + mLambda * (startsRun ? 1 : 0);
    if (seen < kForbidden && cost <= best.cost) {
        best.keep = true;
        best.code = BlockCode();
        best.seen = seen;
        best.cost = cost;
    }
}

// Every coding costs at least a byte: a kept block that is allowed and
// costs no more than a byte wins before any coding is tried.
bool BlockCoder::keepsWithoutTrying(const Block& b, bool startsRun) const {
    if (!keepAllowed(b, b.want)) {
        return false;
    }
    const double seen = b.keptSeen;
    return seen < kForbidden && seen + mLambda * (startsRun ? 1 : 0) <= mLambda;
}

void BlockCoder::noteErrors(const Block& b, const uint8_t* values, bool none) {
    const size_t plane = (size_t)mWidth * mHeight;
    float e[3][16] = {};
    if (!none && !b.errors(values, e)) {
        // A transparency the block cannot show: what it shows now counts.
        b.errors(nullptr, e);
    }
    const SeenWeights& weights = seenWeights();
    const int rows = std::min(4, mHeight - b.y0), cols = std::min(4, mWidth - b.x0);
    const int from = std::max(0, b.x0 - kContext), to = std::min(mWidth, b.x0 + 4 + kContext);
    for (int c = 0; c < mChannels; c++) {
        for (int r = 0; r < rows; r++) {
            const size_t row = (size_t)(b.y0 + r) * mWidth;
            int16_t* stored = &mError[c * plane + row + b.x0];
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
            float add[4 + 2 * kContext] = {};
            for (int col = 0; col < 4; col++) {
                for (int x = 0; x < 4 + 2 * kContext; x++) {
                    add[x] += weights.reach[col][x] * change[col];
                }
            }
            float* across = &mAcross[c * plane + row];
            for (int x = from; x < to; x++) {
                across[x] += add[x - b.x0 + kContext];
            }
        }
    }
}

void BlockCoder::commit(const Block& b, const Choice& choice, bool lossy) {
    if (lossy) {
        noteErrors(b, choice.keep ? nullptr : choice.values);
    }
    if (choice.keep) {
        return;
    }
    for (int i = 0; i < 16; i++) {
        if (b.inside[i]) {
            const size_t p = (size_t)(b.y0 + i / 4) * mWidth + b.x0 + i % 4;
            mDecoded[p] = choice.values[i];
            mBitmap[p] = mColours->bitmapValue(choice.values[i]);
        }
    }
}

// One block of a colour frame, from what it should show to its coding.
void BlockCoder::codeBlock(int bx, int by, const Image* picture, const std::vector<uint8_t>& target,
                           CodeMode mode, const std::vector<uint8_t>* changed, RunWriter& runs) {
    const bool lossy = mode != CodeMode::Exact && picture != nullptr;
    const size_t block = (size_t)by * ((mWidth + 3) / 4) + bx;
    if (mode == CodeMode::Update && changed != nullptr && !(*changed)[block]) {
        // Nothing new to say: what the block showed stands.
        runs.add(BlockCode());
        return;
    }
    Block b;
    const bool same = gather(bx, by, picture, target, b);
    Choice best;
    if (same && mode != CodeMode::First) {
        // A skip: nothing could be better.
        best.keep = true;
    } else if (!lossy) {
        memcpy(best.values, b.want, 16);
        codeValues(best.values, b.inside, mPackLevel, mMaxColors, best.code);
    } else {
        context(b);
        if (mode == CodeMode::Update) {
            b.measureKept();
        }
        if (mode == CodeMode::Update && keepsWithoutTrying(b, runs.startsRun(TAG_SKIP))) {
            // Kept: no coding could cost less, so none is tried (nor the
            // target's dither placed).
            best.keep = true;
        } else {
            if (mode == CodeMode::Update && keepAlwaysAllowed(b)) {
                // Kept whatever would win: a coding must cost less than
                // keeping, which spares working out most of them.
                best.keep = true;
                best.seen = b.keptSeen;
                best.cost = b.keptSeen + mLambda * (runs.startsRun(TAG_SKIP) ? 1 : 0);
            }
            tryCandidates(b, best, runs);
            if (mode == CodeMode::Update) {
                keepIfAllowed(b, best, runs.startsRun(TAG_SKIP));
            }
            if (!best.keep) {
                codeValues(best.values, b.inside, mPackLevel, mMaxColors, best.code);
            }
        }
    }
    runs.add(best.keep ? BlockCode() : best.code);
    commit(b, best, lossy);
}

// Block rows are coded side by side, each row a wave behind the one above:
// a block starts once the row above has finished the block after it, so
// every block sees the same neighbours however many threads there are, and
// the file is the same. (A block's choice reads the rows above and below
// its own, out to kContext pixels: within the next block across.) Each row
// is coded as its own runs of tags; the frame joins skips across rows where
// the level lets it.
CodedFrame BlockCoder::codeColour(const Image* picture, const std::vector<uint8_t>& target,
                                  CodeMode mode, const std::vector<uint8_t>* changed) {
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    if (mode != CodeMode::Exact && picture != nullptr) {
        forgetErrors(mode == CodeMode::Update ? changed : nullptr);
    }
    std::vector<std::vector<uint8_t>> rows(blocksY);
    std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[blocksY]);
    for (int by = 0; by < blocksY; by++) {
        done[by].store(0, std::memory_order_relaxed);
    }
    const int threads = std::max(
        1, std::min((int)threadsForPicture((size_t)mWidth * mHeight, (size_t)mThreads), blocksY));
    auto stopped = [&]() { return mStop != nullptr && mStop->load(std::memory_order_relaxed); };
    auto work = [&](int first) {
        for (int by = first; by < blocksY; by += threads) {
            RunWriter runs(rows[by]);
            for (int bx = 0; bx < blocksX; bx++) {
                // Each thread's first row starts that share of a row behind
                // the one above: the threads then keep out of each other's
                // way, where a row started as soon as it may would catch
                // up with the row above and wait at nearly every block.
                const int needed = std::min(
                    blocksX, by < threads && bx == 0 ? std::max(2, blocksX / threads) : bx + 2);
                // A short wait is spent watching (the row above is usually a
                // block away); a long one gives the core up.
                for (int spins = 0;
                     by > 0 && done[by - 1].load(std::memory_order_acquire) < needed && !stopped();
                     spins++) {
                    if (spins > 4000) {
                        std::this_thread::yield();
                    }
                }
                if (stopped()) {
                    // The frame is given up: the rows below stop waiting.
                    done[by].store(blocksX, std::memory_order_release);
                    break;
                }
                codeBlock(bx, by, picture, target, mode, changed, runs);
                done[by].store(bx + 1, std::memory_order_release);
            }
            runs.flush();
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; t++) {
        helpers.emplace_back(work, t);
    }
    work(0);
    for (std::thread& t : helpers) {
        t.join();
    }
    CodedFrame frame;
    frame.data = frameOfRows(rows, blocksX, mPackLevel);
    return frame;
}

CodedFrame BlockCoder::codeMono(const Image* picture, const std::vector<uint8_t>& target,
                                CodeMode mode, const std::vector<uint8_t>* changed) {
    CodedFrame frame;
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    const bool lossy = mode != CodeMode::Exact && picture != nullptr;
    const int allowance = mode == CodeMode::Exact ? 0 : mQuality.monoKeepPixels;
    if (lossy) {
        forgetErrors(mode == CodeMode::Update ? changed : nullptr);
    }
    Block b;
    for (int by = 0; by < blocksY; by++) {
        // Runs of one type within the row: skip, solid (a bit each), or two
        // bytes a block.
        int runType = -1;
        std::vector<uint8_t> runBits;
        std::vector<uint8_t> runData;
        unsigned count = 0;
        auto flush = [&]() {
            if (count == 0) {
                return;
            }
            frame.data.push_back(VID_TAG(runType, count));
            if (runType == TAG_SOLID) {
                std::vector<uint8_t> packed((count + 7) / 8, 0);
                for (unsigned k = 0; k < count; k++) {
                    packed[k / 8] |= (uint8_t)(runBits[k] << (k % 8));
                }
                frame.data.insert(frame.data.end(), packed.begin(), packed.end());
            } else {
                frame.data.insert(frame.data.end(), runData.begin(), runData.end());
            }
            runBits.clear();
            runData.clear();
            count = 0;
        };
        for (int bx = 0; bx < blocksX; bx++) {
            int type = TAG_SKIP;
            bool solidBit = false;
            uint8_t nibbles[4] = {0, 0, 0, 0};
            const bool unchanged = mode == CodeMode::Update && changed != nullptr &&
                                   !(*changed)[(size_t)by * blocksX + bx];
            if (!unchanged) {
                gather(bx, by, picture, target, b);
                uint8_t bits[16];
                if (lossy) {
                    context(b);
                    placeDither(b, bits);
                } else {
                    memcpy(bits, b.want, 16);
                }
                int differ = 0, ones = 0, valid = 0;
                for (int i = 0; i < 16; i++) {
                    if (!b.inside[i]) {
                        continue;
                    }
                    const uint8_t bit = bits[i] != 0;
                    nibbles[i / 4] |= (uint8_t)(bit << (i % 4));
                    differ += (b.have[i] != 0) != bit;
                    ones += bit;
                    valid++;
                }
                // Smallest coding whose stray pixels stay within the
                // allowance: kept, then solid, then the block's own pixels.
                const int solidStray = std::min(ones, valid - ones);
                solidBit = ones * 2 > valid;
                if (mode != CodeMode::First && differ <= allowance) {
                    type = TAG_SKIP;
                } else if (solidStray <= allowance) {
                    type = TAG_SOLID;
                } else {
                    type = TAG_MULTI_COLOR;
                }
                Choice chosen;
                chosen.keep = type == TAG_SKIP;
                for (int i = 0; i < 16; i++) {
                    chosen.values[i] = type == TAG_SOLID ? solidBit : (uint8_t)(bits[i] != 0);
                }
                commit(b, chosen, lossy);
            }
            if (count == VID_TAG_MAX_COUNT || (count > 0 && type != runType)) {
                flush();
            }
            runType = type;
            count++;
            if (type == TAG_SOLID) {
                runBits.push_back(solidBit);
            } else if (type == TAG_MULTI_COLOR) {
                runData.push_back((uint8_t)(nibbles[0] | nibbles[1] << 4));
                runData.push_back((uint8_t)(nibbles[2] | nibbles[3] << 4));
            }
        }
        flush();
    }

    // A block frame may not be longer than the plain bitmap; send the bitmap
    // the blocks made when it is shorter.
    const size_t rowBytes = ((size_t)mWidth + 7) / 8;
    const size_t rawSize = rowBytes * mHeight;
    if (frame.data.size() > rawSize) {
        frame.data.assign(rawSize, 0);
        frame.monoRaw = true;
        for (int y = 0; y < mHeight; y++) {
            for (int x = 0; x < mWidth; x++) {
                const uint8_t bit = mDecoded[(size_t)y * mWidth + x] != 0;
                frame.data[y * rowBytes + x / 8] |= (uint8_t)(bit << (x % 8));
            }
        }
    }
    return frame;
}

} // namespace cvt
