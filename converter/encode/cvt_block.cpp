#include "cvt_block.h"

#include <string.h>

#include <algorithm>

#include "cvt_pixels.h"
#include "cvt_seen.h"
#include "tav_fidelity.h"

namespace cvt {

void Block::errorOfValue(int i, uint8_t v, float e[3]) const {
    const int* shown = colours->shown(v);
    for (int c = 0; c < 3; c++) {
        e[c] = c < channels() ? (float)(shown[c] - ref[i][c]) : 0.0f;
    }
}

void Block::errorOfKept(int i, float e[3]) const {
    const uint8_t* shown = colours->bitmapShownQuick(have[i]);
    for (int c = 0; c < 3; c++) {
        e[c] = c < channels() ? (float)(shown[c] - ref[i][c]) : 0.0f;
    }
}

bool Block::errors(const uint8_t* v, float e[3][16]) const {
    if (v == nullptr) {
        for (int i = 0; i < 16; i++) {
            if (inside[i] && !mono && (colours->bitmapShownQuick(have[i])[3] != 0) != clear[i]) {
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
    if (!mono) {
        bool wrong = false;
        for (int i = 0; i < 16; i++) {
            wrong |= inside[i] & (colours->isTransparent(v[i]) != clear[i]);
        }
        if (wrong) {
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

// The band term: the block's error sum S and the sums around it A, blurred
// wide, leave (S + A) / 16 a pixel here; its square over the block, less
// what A alone leaves, is (S^2 + 2 S A) / 16.
double Block::seenOf(const float e[3][16]) const {
    float total = 0;
    for (int c = 0; c < channels(); c++) {
        total += selfSeen(e[c]);
        float sum = 0;
        for (int i = 0; i < 16; i++) {
            total += e[c][i] * around[c][i];
            sum += e[c][i];
        }
        total += bandWeight * sum * (sum + 2 * bandsAround[c]) / 16;
    }
    return total;
}

double Block::seen(const uint8_t* v) const {
    float e[3][16];
    return errors(v, e) ? seenOf(e) : kForbidden;
}

void Block::measureKept() {
    float e[3][16];
    mKeptSeen = -1;
    keptSum[0] = keptSum[1] = keptSum[2] = 0;
    keptShows = errors(nullptr, e);
    if (!keptShows) {
        return;
    }
    for (int c = 0; c < channels(); c++) {
        for (int i = 0; i < 16; i++) {
            keptSum[c] += e[c][i];
        }
    }
}

double Block::keptSeen() const {
    if (mKeptSeen < 0) {
        float e[3][16];
        mKeptSeen = keptShows && errors(nullptr, e) ? seenOf(e) : kForbidden;
    }
    return mKeptSeen;
}

namespace {

// The most a channel may change across a smooth block: about the most a
// pixel may stray from its blurred value before the banding measure takes
// it for an edge.
const int kSmoothRange = 12;

// Whether a block and the pixels around it, as far as its errors reach
// its neighbours' (kSeenContext, within the picture), are all exactly one
// colour (flat; near a change of colour the pattern is placed, so that the
// change shows no seam).
bool flatAround(const FrameInput& frame, int x0, int y0) {
    const Image& picture = *frame.picture;
    const int w = frame.width, h = frame.height;
    uint32_t first;
    memcpy(&first, picture.at(std::min(x0, w - 1), std::min(y0, h - 1)), 4);
    const int left = std::max(0, x0 - kSeenContext), right = std::min(w, x0 + 4 + kSeenContext);
    const int y1 = std::min(h, y0 + 4 + kSeenContext);
    for (int y = std::max(0, y0 - kSeenContext); y < y1; y++) {
        const uint8_t* row = picture.at(left, y);
        uint32_t differ = 0;
        for (int x = 0; x < right - left; x++) {
            uint32_t p;
            memcpy(&p, row + 4 * x, 4);
            differ |= p ^ first;
        }
        if (differ != 0) {
            return false;
        }
    }
    return true;
}

// Whether a block's own pixels are all opaque and within kSmoothRange of
// one another in every channel: a gradient, or one colour, where a colour a
// few levels off shows as a band or a patch. (Only its own: an edge beside
// it may move on, and the block then stands in a smooth area as it was
// coded.)
bool smoothBlock(const Block& b) {
    if (b.anyClear || b.opaqueCount == 0) {
        return false;
    }
    for (int c = 0; c < 3; c++) {
        int low = 255, high = 0;
        for (int k = 0; k < b.opaqueCount; k++) {
            const int v = b.ref[b.opaque[k]][c];
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (high - low > kSmoothRange) {
            return false;
        }
    }
    return true;
}

} // namespace

bool gatherBlock(const BlockRules& rules, const FrameInput& frame, int bx, int by, Block& b) {
    const DeviceColours& colours = *rules.colours;
    const Image* picture = frame.picture;
    b.colours = &colours;
    b.kind = colours.kind();
    b.mono = b.kind == PixelKind::Mono;
    b.x0 = bx * 4;
    b.y0 = by * 4;
    b.opaqueCount = 0;
    b.anyClear = false;
    bool same = true;
    for (int i = 0; i < 16; i++) {
        const int x = b.x0 + i % 4, y = b.y0 + i / 4;
        b.inside[i] = x < frame.width && y < frame.height;
        if (!b.inside[i]) {
            b.want[i] = 0;
            b.have[i] = colours.bitmapValue(0);
            b.clear[i] = false;
            b.counted[i] = 0;
            b.refF[0][i] = b.refF[1][i] = b.refF[2][i] = 0;
            continue;
        }
        const size_t p = (size_t)y * frame.width + x;
        b.want[i] = (*frame.target)[p];
        b.have[i] = (*frame.bitmap)[p];
        same = same && b.have[i] == colours.bitmapValue(b.want[i]);
        const uint8_t* px = picture != nullptr ? picture->at(x, y) : nullptr;
        b.clear[i] =
            b.mono ? px != nullptr && px[3] < tav::kOpaqueAlpha : colours.isTransparent(b.want[i]);
        b.anyClear = b.anyClear || b.clear[i];
        b.counted[i] = 0;
        b.refF[0][i] = b.refF[1][i] = b.refF[2][i] = 0;
        if (b.clear[i]) {
            continue;
        }
        if (px == nullptr) {
            memcpy(b.ref[i], colours.shown(b.want[i]), sizeof(b.ref[i]));
            memcpy(b.rgb[i], b.ref[i], sizeof(b.rgb[i]));
        } else {
            for (int c = 0; c < 3; c++) {
                b.ref[i][c] = px[c];
            }
            rules.mapper->reduce(px, b.rgb[i]);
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
    b.flat = picture != nullptr && flatAround(frame, b.x0, b.y0);
    b.smooth = picture != nullptr && !b.mono && smoothBlock(b);
    b.bandWeight = b.smooth ? (float)rules.bandWeight : 0.0f;
    b.bandsAround[0] = b.bandsAround[1] = b.bandsAround[2] = 0;
    return same;
}

} // namespace cvt
