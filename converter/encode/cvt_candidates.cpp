#include "cvt_candidates.h"

#include <string.h>

#include <climits>
#include <cmath>

#include "cvt_dither.h"
#include "cvt_pixels.h"

namespace cvt {

namespace {

// A mix of two colours per pixel, as the threshold placed it, and what it
// came to.
struct Mix {
    uint8_t first[16], second[16], values[16];
    double seen = kForbidden, bytes = 0;
};

class Candidates {
public:
    Candidates(const BlockRules& rules, const Block& b, Choice& best, const RunWriter& runs)
        : mRules(rules), mColours(*rules.colours), mB(b), mBest(best), mRuns(runs) {}

    void run() {
        // In a smooth block the target (or two of its colours) is what
        // usually wins, and bounds the others; elsewhere it seldom does,
        // and a group's coding, tried first, spares working its error out.
        if (mB.smooth) {
            target();
            targetPairs();
            splitGroups();
        } else {
            splitGroups();
            target();
        }
        placeNearestMix();
        placedDither();
    }

private:
    // The values' seen error and bytes (with the tag, when they start a
    // run), kept as the best when they cost least; the seen error is
    // kForbidden when their bytes alone cost more than the best so far.
    // Their coding is worked out only for the one that wins.
    void consider(const uint8_t v[16], double& seen, double& bytes) {
        Choice c;
        memcpy(c.values, v, 16);
        int type;
        bytes = codedSize(c.values, mB.inside, mRules.packLevel, mRules.maxColors, type) +
                (mRuns.startsRun(type) ? 1 : 0);
        seen = kForbidden;
        if (mRules.lambda * bytes >= mBest.cost) {
            return;
        }
        c.seen = seen = mB.seen(c.values);
        c.cost = c.seen + mRules.lambda * bytes;
        if (c.seen < kForbidden && c.cost < mBest.cost) {
            mBest = c;
        }
    }
    void consider(const uint8_t v[16]) {
        double seen, bytes;
        consider(v, seen, bytes);
    }
    void mix(const uint8_t first[16], const uint8_t second[16], const uint8_t mixed[16]) {
        Mix& m = mMixes[mMixCount++];
        memcpy(m.first, first, 16);
        memcpy(m.second, second, 16);
        memcpy(m.values, mixed, 16);
        consider(mixed, m.seen, m.bytes);
    }
    // Whether pixel i takes colour s2: its share of the way from s1 to s2 is
    // above its threshold.
    // (Mixes start from the colours as the mapping takes them: a colour the
    // screen has is never mixed.)
    bool takesSecond(int i, const int* s1, const int* s2) const {
        long dot = 0, length = 0;
        for (int c = 0; c < 3; c++) {
            const long d = s2[c] - s1[c];
            dot += (mB.rgb[i][c] - s1[c]) * d;
            length += d * d;
        }
        return length > 0 && sharePast(dot, length, ditherThreshold(mB.x0 + i % 4, mB.y0 + i / 4));
    }
    void target() { consider(mB.want, mWantSeen, mWantBytes); }
    void targetPairs();
    void splitGroups();
    void groupColours();
    // Pixel k joins group g, or leaves it: the group's sums follow.
    void moveInto(int g, int k) {
        const int* r = mB.ref[mB.opaque[k]];
        long* sum = mSum[g];
        long* squares = mSquares[g];
        sum[0] += r[0], sum[1] += r[1], sum[2] += r[2], sum[3]++;
        squares[0] += r[0] * r[0], squares[1] += r[1] * r[1], squares[2] += r[2] * r[2];
        mGroup[k] = g;
    }
    void moveOut(int g, int k) {
        const int* r = mB.ref[mB.opaque[k]];
        long* sum = mSum[g];
        long* squares = mSquares[g];
        sum[0] -= r[0], sum[1] -= r[1], sum[2] -= r[2], sum[3]--;
        squares[0] -= r[0] * r[0], squares[1] -= r[1] * r[1], squares[2] -= r[2] * r[2];
    }
    long assign();
    void mixSecond();
    void mixBeyond();
    bool split();
    void placeNearestMix();
    void placedDither();

    const BlockRules& mRules;
    const DeviceColours& mColours;
    const Block& mB;
    Choice& mBest;
    const RunWriter& mRuns;
    double mWantSeen = kForbidden, mWantBytes = 0;
    Mix mMixes[VID_MAX_COLORS]; // one group with the colour beyond, or two to eight
    int mMixCount = 0;
    // The groups so far: each opaque pixel's, their sums and squares by
    // channel (and count), mean, colour and what that shows; each pixel's
    // nearest and second nearest group, and the values they make.
    int mGroups = 0;
    unsigned mStale = 0; // groups whose colour is to be worked out again
    int mGroup[16];
    long mSum[8][4], mSquares[8][3];
    int mMean[8][3], mShown[8][3];
    uint8_t mReps[8];
    int mTook[16], mSecond[16];
    uint8_t mValues[16];
};

// In a smooth block whose target takes three or four colours, each two of
// them, every pixel dithered between the two along the way from one to the
// other: two colours cost four bytes where more cost up to sixteen, and the
// band term picks the two whose error the blocks around make up for.
void Candidates::targetPairs() {
    if (!mB.smooth || mRules.lambda * 4 >= mBest.cost) {
        return;
    }
    uint8_t colours[4];
    int n = 0;
    for (int k = 0; k < mB.opaqueCount; k++) {
        const uint8_t v = mB.want[mB.opaque[k]];
        int j = 0;
        while (j < n && colours[j] != v) {
            j++;
        }
        if (j == n) {
            if (n == 4) {
                return; // more colours than pairs worth trying
            }
            colours[n++] = v;
        }
    }
    for (int a = 0; a + 1 < n && n >= 3; a++) {
        for (int z = a + 1; z < n; z++) {
            uint8_t values[16];
            memcpy(values, mB.want, 16);
            const int* from = mColours.shown(colours[a]);
            const int* to = mColours.shown(colours[z]);
            for (int k = 0; k < mB.opaqueCount; k++) {
                const int i = mB.opaque[k];
                values[i] = takesSecond(i, from, to) ? colours[z] : colours[a];
            }
            consider(values);
        }
    }
}

// A block of two colours or more costs at least four bytes: once the best
// so far costs less, only one colour is worth working out. Another colour
// costs at least a byte more, and the blur never makes an error larger:
// when the error left is worth less than a byte, no finer split can win.
void Candidates::splitGroups() {
    const int slots =
        (mRules.packLevel > VID_LEVEL_FRAME_RUNS ? mRules.maxColors : 2) - (mB.anyClear ? 1 : 0);
    mGroups = mB.opaqueCount > 0 ? 1 : 0;
    for (int k = 0; k < mB.opaqueCount; k++) {
        mGroup[k] = 0;
    }
    const double twoColours = mRules.lambda * 4;
    while (mGroups > 0 && mGroups <= slots && (mGroups == 1 || twoColours < mBest.cost)) {
        groupColours();
        const long left = assign();
        if (mGroups > 1) {
            mixSecond();
        } else if (twoColours < mBest.cost) {
            mixBeyond();
        }
        if (mGroups == slots || left <= mRules.lambda || !split()) {
            break;
        }
    }
}

// Each group's mean and the screen colour nearest it.
void Candidates::groupColours() {
    if (mGroups == 1) {
        memset(mSum, 0, sizeof(mSum));
        memset(mSquares, 0, sizeof(mSquares));
        for (int k = 0; k < mB.opaqueCount; k++) {
            moveInto(0, k);
        }
        mStale = 1;
    }
    for (int g = 0; g < mGroups; g++) {
        if (!(mStale >> g & 1)) {
            continue; // as it was
        }
        for (int c = 0; c < 3; c++) {
            mMean[g][c] = (int)((mSum[g][c] + mSum[g][3] / 2) / mSum[g][3]);
        }
        mReps[g] = mColours.nearest(mMean[g]);
        memcpy(mShown[g], mColours.shown(mReps[g]), sizeof(mShown[g]));
    }
    mStale = 0;
    for (int i = 0; i < 16; i++) {
        mValues[i] = mB.clear[i] ? mColours.transparent() : mReps[0];
    }
}

// Each pixel takes the nearest of the groups' colours (and notes the second
// nearest); gives the pixel error left. On an 8-bit screen flat groups of
// two colours or more band where the mix between them does not: only the
// mix is tried.
long Candidates::assign() {
    long left = 0;
    for (int k = 0; k < mB.opaqueCount; k++) {
        const int i = mB.opaque[k];
        int bestError = colourDistance(mShown[0], mB.ref[i]);
        int nextError = INT32_MAX;
        mTook[k] = mSecond[k] = 0;
        for (int g = 1; g < mGroups; g++) {
            const int e = colourDistance(mShown[g], mB.ref[i]);
            if (e < bestError) {
                nextError = bestError;
                mSecond[k] = mTook[k];
                bestError = e;
                mTook[k] = g;
            } else if (e < nextError) {
                nextError = e;
                mSecond[k] = g;
            }
        }
        mValues[i] = mReps[mTook[k]];
        left += bestError;
    }
    if (mGroups == 1 || !mRules.mapper->fewColours()) {
        consider(mValues);
    }
    return left;
}

// More groups: each pixel between its nearest group's colour and its
// second nearest, as the threshold places it.
void Candidates::mixSecond() {
    uint8_t mixed[16], other[16];
    memcpy(mixed, mValues, 16);
    memcpy(other, mValues, 16);
    for (int k = 0; k < mB.opaqueCount; k++) {
        const int i = mB.opaque[k];
        other[i] = mReps[mSecond[k]];
        if (takesSecond(i, mShown[mTook[k]], mShown[mSecond[k]])) {
            mixed[i] = other[i];
        }
    }
    mix(mValues, other, mixed);
}

// One colour mixed with the one beyond it, as a flat area between two
// colours is dithered.
void Candidates::mixBeyond() {
    long taken[3] = {0, 0, 0};
    for (int k = 0; k < mB.opaqueCount; k++) {
        for (int c = 0; c < 3; c++) {
            taken[c] += mB.rgb[mB.opaque[k]][c];
        }
    }
    int e[3];
    for (int c = 0; c < 3; c++) {
        e[c] = (int)std::lround((double)taken[c] / mB.opaqueCount) - mShown[0][c];
    }
    const uint8_t farSide = mColours.otherSide(mReps[0], e);
    if (farSide == mReps[0]) {
        return;
    }
    uint8_t mixed[16], other[16];
    memcpy(mixed, mValues, 16);
    memcpy(other, mValues, 16);
    for (int k = 0; k < mB.opaqueCount; k++) {
        const int i = mB.opaque[k];
        other[i] = farSide;
        if (takesSecond(i, mShown[0], mColours.shown(farSide))) {
            mixed[i] = farSide;
        }
    }
    mix(mValues, other, mixed);
}

// Splits the group with the largest spread along its widest channel, at
// its mean; false when no group can be split.
bool Candidates::split() {
    long widest = 0;
    int which = -1, channel = 0;
    for (int g = 0; g < mGroups; g++) {
        for (int c = 0; c < 3; c++) {
            const long spread = mSquares[g][c] - mSum[g][c] * mSum[g][c] / mSum[g][3];
            if (spread > widest) {
                widest = spread;
                which = g;
                channel = c;
            }
        }
    }
    if (which < 0) {
        return false;
    }
    int moved = 0;
    for (int k = 0; k < mB.opaqueCount; k++) {
        if (mGroup[k] == which && mB.ref[mB.opaque[k]][channel] > mMean[which][channel]) {
            moveOut(which, k);
            moveInto(mGroups, k);
            moved++;
        }
    }
    if (moved == 0) {
        return false;
    }
    mStale |= 1u << which | 1u << mGroups;
    mGroups++;
    return true;
}

// Placing seldom takes off more than half a mix's seen error: the nearest
// to winning is placed when that could make it win.
void Candidates::placeNearestMix() {
    if (mMixCount == 0 || ditherModeOf(mRules, mB) == DitherMode::Ordered) {
        return;
    }
    auto cost = [&](const Mix& m) { return m.seen + mRules.lambda * m.bytes; };
    Mix* nearest = &mMixes[0];
    for (int m = 1; m < mMixCount; m++) {
        nearest = cost(mMixes[m]) < cost(*nearest) ? &mMixes[m] : nearest;
    }
    if (nearest->seen < kForbidden &&
        nearest->seen / 2 + mRules.lambda * nearest->bytes < mBest.cost) {
        placeBetween(mRules, mB, nearest->first, nearest->second, nearest->values, 2);
        consider(nearest->values);
    }
}

// Last the target with its dither placed, when its bytes leave it a chance.
void Candidates::placedDither() {
    if (mRules.lambda * mWantBytes >= mBest.cost) {
        return;
    }
    uint8_t placed[16];
    placeDither(mRules, mB, placed);
    if (memcmp(placed, mB.want, 16) != 0) {
        consider(placed);
    }
}

} // namespace

void tryCandidates(const BlockRules& rules, const Block& b, Choice& best, const RunWriter& runs) {
    Candidates(rules, b, best, runs).run();
}

} // namespace cvt
