#include "cvt_coder.h"

#include <string.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "vid_tag.h"

namespace cvt {

namespace {

const long kForbidden = LONG_MAX / 4;

// One block's coding: its tag type and its bytes.
struct BlockCode {
    int type = TAG_SKIP;
    int size = 0;
    uint8_t bytes[VID_MAX_BLOCK_BYTES + 1];
    void push(uint8_t b) { bytes[size++] = b; }
};

// Appends runs of equal block types to a frame; one call per block row, so
// that no run crosses the end of a row.
class RunWriter {
public:
    explicit RunWriter(std::vector<uint8_t>& out) : mOut(out) {}
    // Whether a block of this type would start a new run (and so cost a tag).
    bool startsRun(int type) const {
        return mCount == 0 || mCount == VID_TAG_MAX_COUNT || type != mType;
    }
    void add(const BlockCode& block) {
        if (mCount > 0 && startsRun(block.type)) {
            flush();
        }
        mType = block.type;
        mCount++;
        mData.insert(mData.end(), block.bytes, block.bytes + block.size);
    }
    void flush() {
        if (mCount == 0) {
            return;
        }
        mOut.push_back(VID_TAG(mType, mCount));
        mOut.insert(mOut.end(), mData.begin(), mData.end());
        mData.clear();
        mCount = 0;
    }

private:
    std::vector<uint8_t>& mOut;
    std::vector<uint8_t> mData;
    unsigned mCount = 0;
    int mType = TAG_SKIP;
};

void putMask(BlockCode& out, uint16_t mask) {
    out.push((uint8_t)(mask >> 8));
    out.push((uint8_t)mask);
}

bool needsTwoColourPrefix(uint8_t c) {
    return c == VID_TWO_COLOR_PREFIX || (c >= VID_MIN_COLORS && c <= VID_MAX_COLORS);
}

// The cheapest sorted-raw form of a block (level 9): planes of small offsets
// around a base, or the 16 values as they are.
void sortedRaw(const uint8_t v[16], BlockCode& out) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; i++) {
        const int f[3] = {v[i] & 3, (v[i] >> 2) & 7, v[i] >> 5};
        for (int c = 0; c < 3; c++) {
            lo[c] = std::min(lo[c], f[c]);
            hi[c] = std::max(hi[c], f[c]);
        }
    }
    // Bits per field of plane types 0..4: r, g, b.
    static const int bits[5][3] = {{1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}, {2, 2, 3}};
    int bestType = -1;
    int bestSize = VID_MAX_BLOCK_BYTES;
    for (int type = 0; type <= VID_SORTED_MAX_BASE_TYPE; type++) {
        if (type > VID_SORTED_MAX_PLANE_TYPE && type < VID_SORTED_BASE_TYPES) {
            continue;
        }
        const int pt = type % VID_SORTED_BASE_TYPES;
        const bool base = type >= VID_SORTED_BASE_TYPES;
        bool fits = true;
        for (int c = 0; c < 3; c++) {
            const int span = base ? hi[c] - lo[c] : hi[c];
            fits = fits && span < (1 << bits[pt][c]);
        }
        const int size = base ? 2 * pt + 8 : 2 * pt + 7;
        if (fits && size < bestSize) {
            bestSize = size;
            bestType = type;
        }
    }
    out.type = TAG_RAW;
    out.size = 0;
    if (bestType < 0) {
        if (v[0] < VID_SORTED_FIRST_RAW) {
            out.push(VID_SORTED_PLAIN);
        }
        for (int i = 0; i < 16; i++) {
            out.push(v[i]); // a plain block's first value is its own type
        }
        return;
    }
    const int pt = bestType % VID_SORTED_BASE_TYPES;
    const bool base = bestType >= VID_SORTED_BASE_TYPES;
    out.push((uint8_t)bestType);
    if (base) {
        out.push((uint8_t)(lo[0] + 4 * lo[1] + 32 * lo[2]));
    }
    // Planes in file order: R1 [R2] G1 [G2] B1 [B2] [B3].
    static const int order[5][7][2] = {
        {{0, 0}, {1, 0}, {2, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}},
        {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}},
    };
    for (int p = 0; p < pt + 3; p++) {
        const int field = order[pt][p][0];
        const int bit = order[pt][p][1];
        uint16_t plane = 0;
        for (int i = 0; i < 16; i++) {
            const int f[3] = {v[i] & 3, (v[i] >> 2) & 7, v[i] >> 5};
            const int offset = f[field] - (base ? lo[field] : 0);
            if ((offset >> bit) & 1) {
                plane |= (uint16_t)(0x8000u >> i);
            }
        }
        putMask(out, plane);
    }
}

// The smallest coding that gives exactly these values to the pixels inside
// the image (the others are dropped by the decoder and take whatever costs
// least).
void codeValues(uint8_t v[16], const bool inside[16], int packLevel, int maxColors,
                BlockCode& out) {
    uint8_t colours[16];
    int n = 0;
    uint8_t index[16];
    for (int i = 0; i < 16; i++) {
        if (!inside[i]) {
            continue;
        }
        int k = 0;
        while (k < n && colours[k] != v[i]) {
            k++;
        }
        if (k == n) {
            colours[n++] = v[i];
        }
        index[i] = (uint8_t)k;
    }
    for (int i = 0; i < 16; i++) {
        if (!inside[i]) {
            v[i] = colours[0];
            index[i] = 0;
        }
    }
    out.size = 0;
    if (n == 1) {
        out.type = TAG_SOLID;
        out.push(colours[0]);
        return;
    }
    const bool multiLevels = packLevel > VID_LEVEL_FRAME_RUNS;
    if (n == 2) {
        out.type = TAG_MULTI_COLOR;
        uint8_t c0 = colours[0], c1 = colours[1];
        bool swap = false;
        if (multiLevels && needsTwoColourPrefix(c0) && !needsTwoColourPrefix(c1)) {
            std::swap(c0, c1); // a first colour of 2..8 costs a prefix byte
            swap = true;
        }
        if (multiLevels && needsTwoColourPrefix(c0)) {
            out.push(VID_TWO_COLOR_PREFIX);
        }
        out.push(c0);
        out.push(c1);
        uint16_t mask = 0;
        for (int i = 0; i < 16; i++) {
            if ((index[i] == 1) != swap) {
                mask |= (uint16_t)(0x8000u >> i);
            }
        }
        putMask(out, mask);
        return;
    }
    if (multiLevels && n <= maxColors) {
        out.type = TAG_MULTI_COLOR;
        out.push((uint8_t)n);
        for (int k = 0; k < n; k++) {
            out.push(colours[k]);
        }
        uint16_t planes[3] = {0, 0, 0};
        for (int i = 0; i < 16; i++) {
            for (int p = 0; p < 3; p++) {
                if ((index[i] >> p) & 1) {
                    planes[p] |= (uint16_t)(0x8000u >> i);
                }
            }
        }
        for (int p = 0; p < (n > VID_TWO_PLANE_COLORS ? 3 : 2); p++) {
            putMask(out, planes[p]);
        }
        return;
    }
    if (packLevel >= VID_LEVEL_SORTED_RAW) {
        sortedRaw(v, out);
        return;
    }
    out.type = TAG_RAW;
    memcpy(out.bytes, v, 16);
    out.size = 16;
}

// One block of a colour frame, with what each candidate costs.
struct ColourBlock {
    const DeviceColours* colours;
    bool inside[16];
    bool clear[16]; // transparent in the target
    int ref[16][3]; // the colour each pixel should show
    uint8_t want[16];
    uint8_t have[16];
    int opaque[16]; // the opaque pixels inside
    int opaqueCount;
    bool anyClear;

    long errorOf(int i, uint8_t v) const {
        if (clear[i] != colours->isTransparent(v)) {
            return kForbidden;
        }
        return clear[i] ? 0 : colourDistance(colours->shown(v), ref[i]);
    }
    long distortion(const uint8_t v[16]) const {
        long d = 0;
        for (int i = 0; i < 16; i++) {
            if (inside[i]) {
                const long e = errorOf(i, v[i]);
                if (e >= kForbidden) {
                    return kForbidden;
                }
                d += e;
            }
        }
        return d;
    }
};

bool keepsWithoutTrying(const ColourBlock& b, const RunWriter& runs, double lambda,
                        long allowance) {
    // Every coding costs at least its distortion plus one byte, and a kept
    // block is allowed whatever coding it beats when no pixel strays
    // further than the allowance: then a kept block costing no more than a
    // byte wins before any coding is tried (as it would after).
    for (int i = 0; i < 16; i++) {
        if (b.inside[i]) {
            const long e = b.errorOf(i, b.have[i]);
            if (e >= kForbidden || (!b.clear[i] && e > allowance)) {
                return false;
            }
        }
    }
    const long d = b.distortion(b.have);
    return d < kForbidden && d + lambda * (runs.startsRun(TAG_SKIP) ? 1 : 0) <= lambda;
}

} // namespace

CodingQuality codingQualityFor(int quality) {
    // Coding may add about 150 % (Low, four dB), 58 % (Medium, two dB) or 6 %
    // (High, a quarter of a dB) to the error of the device's colours;
    // Medium also spends every byte that buys back twelve times a pixel's
    // share of that error. Fields: lambda, extraError, extraFloor,
    // lambdaCap, keepAllowance, monoKeepPixels.
    static const CodingQuality kQualities[3] = {
        {1000, 1.5, 6, 0, 3 * 16 * 16, 3},
        {200, 0.58, 1.5, 12, 3 * 8 * 8, 1},
        {20, 0.06, 0.3, 0, 3 * 3 * 3, 0},
    };
    return kQualities[std::clamp(quality, 1, 3) - 1];
}

CodingQuality codingTrade(int quality, double step) {
    CodingQuality q = codingQualityFor(quality);
    step = std::clamp(step, 0.0, (double)(kTradeSteps - 1));
    if (step >= kTradeSteps - 1) {
        // Every byte costs more than any error it could buy back, and every
        // block may stay as it was.
        q.lambda = q.lambdaCeiling = q.extraError = q.extraFloor = 1e12;
        q.lambdaCap = 0;
        q.keepAllowance = 1 << 28;
        q.monoKeepPixels = 16;
        return q;
    }
    if (step > 0) {
        const double f = std::pow(1.5, step);
        q.lambda *= f;
        q.extraError *= f;
        q.extraFloor *= f;
        q.lambdaCap *= f;
        q.lambdaCeiling *= f;
        q.keepAllowance = (int)std::min(q.keepAllowance * f, (double)(1 << 28));
        q.monoKeepPixels =
            std::min(16, q.monoKeepPixels + (int)std::ceil(16 * step / (kTradeSteps - 1)));
    }
    return q;
}

BlockCoder::BlockCoder(int width, int height, const DeviceColours& colours, int packLevel,
                       int maxColors, const CodingQuality& quality)
    : mWidth(width), mHeight(height), mColours(colours), mPackLevel(packLevel),
      mMaxColors(std::clamp(maxColors, 2, (int)VID_MAX_COLORS)), mQuality(quality),
      mLambda(quality.lambda), mDecoded((size_t)width * height, 0) {}

CodedFrame BlockCoder::code(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                            const std::vector<uint8_t>* changed) {
    return mColours.kind() == PixelKind::Mono ? codeMono(target, mode)
                                              : codeColour(picture, target, mode, changed);
}

CodedFrame BlockCoder::codeColour(const Image* picture, const std::vector<uint8_t>& target,
                                  CodeMode mode, const std::vector<uint8_t>* changed) {
    CodedFrame frame;
    RunWriter runs(frame.data);
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    const bool lossy = mode != CodeMode::Exact && picture != nullptr;
    const int opaqueSlots = mPackLevel > VID_LEVEL_FRAME_RUNS ? mMaxColors : 2;
    ColourBlock b;
    b.colours = &mColours;
    mExtra = mBase = 0;
    mPixels = 0;
    mBlockBase.resize((size_t)blocksX * blocksY, 0);
    mBlockExtra.resize(mBlockBase.size(), 0);
    mBlockPixels.resize(mBlockBase.size(), 0);
    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            const size_t block = (size_t)by * blocksX + bx;
            if (mode == CodeMode::Update && changed != nullptr && !(*changed)[block]) {
                // Nothing new to say: what the block showed stands.
                runs.add(BlockCode());
                mExtra += mBlockExtra[block];
                mBase += mBlockBase[block];
                mPixels += mBlockPixels[block];
                continue;
            }
            bool same = true;
            b.opaqueCount = 0;
            b.anyClear = false;
            for (int i = 0; i < 16; i++) {
                const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                b.inside[i] = x < mWidth && y < mHeight;
                if (!b.inside[i]) {
                    b.want[i] = b.have[i] = 0;
                    b.clear[i] = false;
                    continue;
                }
                const size_t p = (size_t)y * mWidth + x;
                b.want[i] = target[p];
                b.have[i] = mDecoded[p];
                same = same && b.have[i] == b.want[i];
                b.clear[i] = mColours.isTransparent(b.want[i]);
                b.anyClear = b.anyClear || b.clear[i];
                if (b.clear[i]) {
                    continue;
                }
                const int* r = lossy ? nullptr : mColours.shown(b.want[i]);
                for (int c = 0; c < 3; c++) {
                    b.ref[i][c] = lossy ? picture->at(x, y)[c] : r[c];
                }
                b.opaque[b.opaqueCount++] = i;
            }

            BlockCode best;
            uint8_t bestValues[16];
            if (same && mode != CodeMode::First) {
                runs.add(best); // a skip: nothing could be better
                if (lossy) {
                    // The picture's error counts all the same.
                    mBlockBase[block] = b.distortion(b.want);
                    mBlockExtra[block] = 0;
                    mBlockPixels[block] = b.opaqueCount;
                    mBase += mBlockBase[block];
                    mPixels += b.opaqueCount;
                }
                continue;
            }
            if (lossy && mode == CodeMode::Update &&
                keepsWithoutTrying(b, runs, mLambda, mQuality.keepAllowance)) {
                // Kept: no coding could cost less, so none is tried.
                const long wantError = b.distortion(b.want);
                runs.add(best);
                mBlockBase[block] = wantError;
                mBlockExtra[block] = b.distortion(b.have) - wantError;
                mBlockPixels[block] = b.opaqueCount;
                mExtra += mBlockExtra[block];
                mBase += wantError;
                mPixels += b.opaqueCount;
                continue;
            }
            uint8_t values[16];
            memcpy(values, b.want, 16);
            codeValues(values, b.inside, mPackLevel, mMaxColors, best);
            memcpy(bestValues, values, 16);
            if (lossy) {
                const long wantError = b.distortion(b.want);
                auto cost = [&](const BlockCode& code, long d) {
                    return (double)d + mLambda * (code.size + (runs.startsRun(code.type) ? 1 : 0));
                };
                double bestCost = cost(best, wantError);
                // A candidate whose distortion is known (transparency is
                // right by construction).
                auto consider = [&](uint8_t v[16], long d) {
                    if (d + mLambda >= bestCost) {
                        return; // even its cheapest coding cannot win
                    }
                    BlockCode code;
                    codeValues(v, b.inside, mPackLevel, mMaxColors, code);
                    const double c = cost(code, d);
                    if (c < bestCost) {
                        bestCost = c;
                        best = code;
                        memcpy(bestValues, v, 16);
                    }
                };

                // Fewer colours: split the opaque pixels into groups, each
                // shown by the device colour nearest its mean, one more group
                // at a time (the one with the largest spread, along its
                // widest channel).
                const int slots = opaqueSlots - (b.anyClear ? 1 : 0);
                int group[16];
                int groups = b.opaqueCount > 0 ? 1 : 0;
                for (int k = 0; k < b.opaqueCount; k++) {
                    group[k] = 0;
                }
                while (groups > 0 && groups <= slots) {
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
                        reps[g] = mColours.nearest(mean[g]);
                        memcpy(shown[g], mColours.shown(reps[g]), sizeof(shown[g]));
                    }
                    for (int i = 0; i < 16; i++) {
                        values[i] = b.clear[i] ? mColours.transparent() : reps[0];
                    }
                    // Each pixel takes the nearest of the groups' colours;
                    // then, once, each colour moves to the mean of the
                    // pixels that took it (a step of k-means).
                    int took[16];
                    long d = 0;
                    for (int pass = 0; pass < (groups > 1 ? 2 : 1); pass++) {
                        d = 0;
                        for (int k = 0; k < b.opaqueCount; k++) {
                            const int i = b.opaque[k];
                            int bestError = colourDistance(shown[0], b.ref[i]);
                            took[k] = 0;
                            for (int g = 1; g < groups; g++) {
                                const int e = colourDistance(shown[g], b.ref[i]);
                                if (e < bestError) {
                                    bestError = e;
                                    took[k] = g;
                                }
                            }
                            values[i] = reps[took[k]];
                            d += bestError;
                        }
                        consider(values, d);
                        if (pass == 1) {
                            break;
                        }
                        long moved[8][4] = {};
                        for (int k = 0; k < b.opaqueCount; k++) {
                            const int* r = b.ref[b.opaque[k]];
                            long* m = moved[took[k]];
                            m[0] += r[0], m[1] += r[1], m[2] += r[2], m[3]++;
                        }
                        bool changed = false;
                        for (int g = 0; g < groups; g++) {
                            if (moved[g][3] == 0) {
                                continue;
                            }
                            int centre[3];
                            for (int c = 0; c < 3; c++) {
                                centre[c] = (int)((moved[g][c] + moved[g][3] / 2) / moved[g][3]);
                            }
                            const uint8_t v = mColours.nearest(centre);
                            changed = changed || v != reps[g];
                            reps[g] = v;
                            memcpy(shown[g], mColours.shown(v), sizeof(shown[g]));
                        }
                        if (!changed) {
                            break;
                        }
                    }
                    // Another colour costs at least a byte more: when the
                    // error left is worth less, no finer split can win.
                    if (groups == slots || d <= mLambda) {
                        break;
                    }
                    // Split the group with the largest spread, along its
                    // widest channel, at its mean.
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
                        if (group[k] == split &&
                            b.ref[b.opaque[k]][channel] > mean[split][channel]) {
                            group[k] = groups;
                            moved++;
                        }
                    }
                    if (moved == 0) {
                        break;
                    }
                    groups++;
                }
                // Kept as it is, when no pixel strays further from the
                // picture than with the coding chosen, plus the allowance:
                // kept blocks never drift, and a block once approximated is
                // not sent again just to be approximated the same way.
                if (mode == CodeMode::Update) {
                    bool keep = true;
                    for (int i = 0; i < 16 && keep; i++) {
                        if (b.inside[i]) {
                            const long e = b.errorOf(i, b.have[i]);
                            keep = e < kForbidden &&
                                   (b.clear[i] ||
                                    e <= b.errorOf(i, bestValues[i]) + mQuality.keepAllowance);
                        }
                    }
                    if (keep) {
                        const long d = b.distortion(b.have);
                        const double c = d + mLambda * (runs.startsRun(TAG_SKIP) ? 1 : 0);
                        if (c <= bestCost) {
                            bestCost = c;
                            best = BlockCode();
                            memcpy(bestValues, b.have, 16);
                        }
                    }
                }
                mBlockExtra[block] = b.distortion(bestValues) - wantError;
                mExtra += mBlockExtra[block];
                mBase += wantError;
                mPixels += b.opaqueCount;
                mBlockBase[block] = wantError;
                mBlockPixels[block] = b.opaqueCount;
            }
            runs.add(best);
            for (int i = 0; i < 16; i++) {
                if (b.inside[i]) {
                    mDecoded[(size_t)(by * 4 + i / 4) * mWidth + bx * 4 + i % 4] = bestValues[i];
                }
            }
        }
        runs.flush();
    }
    if (lossy && mPixels > 0) {
        // Steer lambda towards the error the quality allows: the square
        // root damps the step, the bounds keep one odd frame from throwing
        // it far.
        const double allowed =
            std::max(mQuality.extraError * (double)mBase, mQuality.extraFloor * (double)mPixels);
        const double ratio = (std::max((double)mExtra, 0.0) + allowed * 0.05) / allowed;
        const double cap = mQuality.lambdaCap > 0 && mBase > 0
                               ? std::max(1.0, mQuality.lambdaCap * (double)mBase / (double)mPixels)
                               : mQuality.lambdaCeiling;
        mLambda = std::clamp(mLambda * std::clamp(1.0 / std::sqrt(ratio), 0.5, 2.0), 1.0, cap);
    }
    return frame;
}

CodedFrame BlockCoder::codeMono(const std::vector<uint8_t>& target, CodeMode mode) {
    CodedFrame frame;
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    const int allowance = mode == CodeMode::Exact ? 0 : mQuality.monoKeepPixels;
    for (int by = 0; by < blocksY; by++) {
        const int rows = std::min(4, mHeight - by * 4);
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
            uint8_t nibbles[4] = {0, 0, 0, 0};
            int differ = 0, ones = 0, valid = 0;
            for (int r = 0; r < rows; r++) {
                for (int c = 0; c < 4; c++) {
                    const int x = bx * 4 + c, y = by * 4 + r;
                    if (x >= mWidth) {
                        continue;
                    }
                    const size_t p = (size_t)y * mWidth + x;
                    const uint8_t bit = target[p] != 0;
                    nibbles[r] |= (uint8_t)(bit << c);
                    differ += (mDecoded[p] != 0) != bit;
                    ones += bit;
                    valid++;
                }
            }
            // Smallest coding whose stray pixels stay within the allowance:
            // kept, then solid, then the block's own pixels.
            const int solidStray = std::min(ones, valid - ones);
            int type;
            if (mode != CodeMode::First && differ <= allowance) {
                type = TAG_SKIP;
            } else if (solidStray <= allowance) {
                type = TAG_SOLID;
            } else {
                type = TAG_MULTI_COLOR;
            }
            if (count == VID_TAG_MAX_COUNT || (count > 0 && type != runType)) {
                flush();
            }
            runType = type;
            count++;
            const bool solidBit = ones * 2 > valid;
            if (type == TAG_SOLID) {
                runBits.push_back(solidBit);
            } else if (type == TAG_MULTI_COLOR) {
                runData.push_back((uint8_t)(nibbles[0] | nibbles[1] << 4));
                runData.push_back((uint8_t)(nibbles[2] | nibbles[3] << 4));
            }
            if (type != TAG_SKIP) {
                for (int r = 0; r < rows; r++) {
                    for (int c = 0; c < 4 && bx * 4 + c < mWidth; c++) {
                        const bool bit = type == TAG_SOLID ? solidBit : (nibbles[r] >> c) & 1;
                        mDecoded[(size_t)(by * 4 + r) * mWidth + bx * 4 + c] = bit;
                    }
                }
            }
        }
        flush();
    }

    // A block frame may not be longer than the plain bitmap; send the bitmap
    // when it is shorter.
    const size_t rowBytes = ((size_t)mWidth + 7) / 8;
    const size_t rawSize = rowBytes * mHeight;
    if (frame.data.size() > rawSize) {
        frame.data.assign(rawSize, 0);
        frame.monoRaw = true;
        for (int y = 0; y < mHeight; y++) {
            for (int x = 0; x < mWidth; x++) {
                const uint8_t bit = target[(size_t)y * mWidth + x] != 0;
                frame.data[y * rowBytes + x / 8] |= (uint8_t)(bit << (x % 8));
                mDecoded[(size_t)y * mWidth + x] = bit;
            }
        }
    }
    return frame;
}

} // namespace cvt
