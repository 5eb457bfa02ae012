/*
 * Chooses dithered values for a block of 16 pixels. Flat blocks, and smooth ones when the mapper
 * has many colours, keep their wanted values for ordered dithering. Other blocks let each opaque
 * pixel move between two candidates, and searchStates picks which one: on an 8-bit screen per
 * channel level (placeByChannel), on a 16-bit one between two palette values (placeBetween).
 * worthSearching skips blocks whose candidates are too close to matter, and ChannelLevels
 * precomputes the level and share for ordered RGB565 dithering.
 */
#include "cvt_dither.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "cvt_pixels.h"
#include "cvt_search.h"
#include "cvt_seen.h"

namespace cvt {

namespace {

// Whether moving pixels between their two colours could change the seen
// error by as much as half a byte's worth: between colours close together
// it cannot, and the search is left out.
bool worthSearching(const BlockRules& rules, const TwoColourPixels& two, int channels) {
    // Sums, over movable pixels and channels, the squared difference between the errors of a
    // pixel's two candidates, and weighs it against the block rules' lambda.
    float stake = 0;
    for (int i = 0; i < 16; i++) {
        if (two.movable[i]) {
            for (int c = 0; c < channels; c++) {
                const float d = two.errors[1][c][i] - two.errors[0][c][i];
                stake += d * d;
            }
        }
    }
    return seenWeights().pair[0][0] * stake >= rules.lambda;
}

// An 8-bit screen: each channel between two levels, on its own.
void placeByChannel(const BlockRules& rules, const Block& b,
                    const PixelMapper::DitherPair pairs[16], uint8_t values[16]) {
    const PixelMapper& mapper = *rules.mapper;
    TwoColourPixels two;
    // Each pixel starts at the level its wanted value has in each channel.
    int level[16][3];
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        for (int c = 0; c < 3; c++) {
            level[i][c] = mapper.levelOf(b.want[i], c);
        }
    }
    bool moved = false;
    for (int c = 0; c < 3; c++) {
        float around[3][16];
        memcpy(around[0], b.around[c], sizeof(around[0]));
        memset(two.movable, 0, sizeof(two.movable));
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            const int lo = pairs[i].lo[c], hi = pairs[i].hi[c];
            // A pixel may move only when its two levels differ and it sits on one of them; its
            // state starts at whichever one that is.
            two.movable[i] = lo != hi && (level[i][c] == lo || level[i][c] == hi);
            two.state[i] = level[i][c] == hi;
            two.errors[0][0][i] = (float)(mapper.levelShown(c, lo) - b.ref[i][c]);
            two.errors[1][0][i] = (float)(mapper.levelShown(c, hi) - b.ref[i][c]);
        }
        if (!worthSearching(rules, two, 1)) {
            continue;
        }
        searchStates(1, two, around, 2);
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            if (two.movable[i]) {
                const int now = two.state[i] ? pairs[i].hi[c] : pairs[i].lo[c];
                moved = moved || now != level[i][c];
                level[i][c] = now;
            }
        }
    }
    // Nothing moved leaves values as the caller's copy of b.want.
    if (moved) {
        for (int k = 0; k < b.opaqueCount; k++) {
            const int i = b.opaque[k];
            values[i] = mapper.compose(level[i], b.rgb[i]);
        }
    }
}

} // namespace

// Green uses the threshold one pixel to the right and blue one to the right and one down, so the
// channels do not switch at the same pixels.
int channelThreshold(int x, int y, int c) {
    return c == 0   ? ditherThreshold(x, y)
           : c == 1 ? ditherThreshold(x + 1, y)
                    : ditherThreshold(x + 1, y + 1);
}

// The share is in 64ths, rounded: t = 0.5 gives 32. Shares within the dead zone of 0 or 64 snap to
// that end.
int ditherShare(double t) {
    const int share = (int)(std::clamp(t, 0.0, 1.0) * 64 + 0.5);
    if (share < kDitherDeadZone) {
        return 0;
    }
    return share > 64 - kDitherDeadZone ? 64 : share;
}

// For each byte value v, level is the highest level whose shown value is at most v, capped at
// levels - 2 so level + 1 exists; this needs at least two levels per channel. Example for RGB565
// red, where levels show l << 3: v = 100 gives level 12 (96), next 104, share round(64 * 4 / 8) =
// 32.
ChannelLevels::ChannelLevels(const int shown[3][64], const int levels[3]) {
    for (int c = 0; c < 3; c++) {
        mLevels[c] = levels[c];
        for (int l = 0; l < levels[c]; l++) {
            mShown[c][l] = shown[c][l];
        }
        int level = 0;
        for (int v = 0; v < 256; v++) {
            // v only grows, so the level only walks forward.
            while (level + 2 < levels[c] && shown[c][level + 1] <= v) {
                level++;
            }
            const int lo = shown[c][level], hi = shown[c][level + 1];
            const int share =
                v >= hi   ? 64
                : v <= lo ? 0
                          : std::clamp((int)std::lround(64.0 * (v - lo) / (hi - lo)), 1, 63);
            mLevel[c][v] = (uint8_t)(share == 64 ? level + 1 : level);
            mShare[c][v] = (uint8_t)(share == 64 ? 0 : share);
        }
    }
}

const ChannelLevels& rgb565Levels() {
    static const ChannelLevels levels = [] {
        int shown[3][64] = {};
        // Red and blue have 32 levels shown as l << 3 and green 64 as l << 2, so their tops are
        // 248 and 252; any value at or past the top gets the top level with share 0.
        const int count[3] = {32, 64, 32};
        for (int c = 0; c < 3; c++) {
            for (int l = 0; l < count[c]; l++) {
                shown[c][l] = l << (c == 1 ? 2 : 3);
            }
        }
        return ChannelLevels(shown, count);
    }();
    return levels;
}

uint16_t orderedRgb565(int x, int y, const int rgb[3]) {
    const ChannelLevels& levels = rgb565Levels();
    // Unlike channelThreshold, all three channels here use one threshold.
    const int t = ditherThreshold(x, y);
    return (uint16_t)(levels.ordered(0, rgb[0], t) << 11 | levels.ordered(1, rgb[1], t) << 5 |
                      levels.ordered(2, rgb[2], t));
}

void placeBetween(const BlockRules& rules, const Block& b, const uint8_t first[16],
                  const uint8_t second[16], uint8_t values[16], int sweeps) {
    TwoColourPixels two;
    bool any = false;
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        // Movable only when the two candidates differ and the pixel holds one of them; its state
        // starts at whichever it holds.
        two.movable[i] = first[i] != second[i] && (values[i] == first[i] || values[i] == second[i]);
        if (!two.movable[i]) {
            continue;
        }
        any = true;
        two.state[i] = values[i] == second[i];
        const uint8_t both[2] = {first[i], second[i]};
        for (int s = 0; s < 2; s++) {
            float e[3];
            b.errorOfValue(i, both[s], e);
            for (int c = 0; c < 3; c++) {
                two.errors[s][c][i] = e[c];
            }
        }
    }
    // Nothing movable, or too little at stake, leaves values as they are.
    if (!any || !worthSearching(rules, two, b.channels())) {
        return;
    }
    searchStates(b.channels(), two, b.around, sweeps);
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        if (two.movable[i]) {
            values[i] = two.state[i] ? second[i] : first[i];
        }
    }
}

DitherMode ditherModeOf(const BlockRules& rules, const Block& b) {
    // Ordered means the block keeps its wanted values, left for ordered dithering.
    return b.flat || (b.smooth && !rules.mapper->fewColours()) ? DitherMode::Ordered
                                                               : DitherMode::Placed;
}

void placeDither(const BlockRules& rules, const Block& b, uint8_t values[16]) {
    // Starting from b.want, pixels that are not opaque and pixels that never move keep their
    // wanted values.
    memcpy(values, b.want, 16);
    const PixelMapper& mapper = *rules.mapper;
    if (ditherModeOf(rules, b) == DitherMode::Ordered) {
        return;
    }
    PixelMapper::DitherPair pairs[16];
    bool any = false;
    // An 8-bit screen's pixels go between the levels of each channel; a
    // 16-bit one's between the two palette colours around them, since the
    // palette holds few of the RGB565 colours around a colour of a busy
    // picture: moved channel by channel, most would land on one nearest
    // colour, and the area would drift off its colour.
    const bool byChannel = mapper.fewColours();
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        mapper.ditherPair(b.rgb[i], pairs[i]);
        // any records whether some pixel has two different choices; without one there is nothing
        // to search.
        any = any || (byChannel ? memcmp(pairs[i].lo, pairs[i].hi, sizeof(pairs[i].lo)) != 0
                                : pairs[i].v0 != pairs[i].v1);
    }
    if (!any) {
        return;
    }
    if (byChannel) {
        placeByChannel(rules, b, pairs, values);
        return;
    }
    // Each pixel between two values.
    uint8_t first[16], second[16];
    // Pixels that are not opaque get the same value twice, so placeBetween never moves them.
    memcpy(first, b.want, 16);
    memcpy(second, b.want, 16);
    for (int k = 0; k < b.opaqueCount; k++) {
        const int i = b.opaque[k];
        first[i] = pairs[i].v0;
        second[i] = pairs[i].v1;
    }
    placeBetween(rules, b, first, second, values, 2);
}

} // namespace cvt
