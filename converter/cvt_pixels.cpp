#include "cvt_pixels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace cvt {

namespace {

// An 8 x 8 Bayer matrix: thresholds 0..63.
const uint8_t kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                               {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                               {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                               {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The dither offset at a pixel, in units of one output step: within
// (-0.45, 0.45), so a value that is already an exact step never moves.
double ditherOffset(int quality, int x, int y) {
    if (quality <= 1) {
        return 0.0;
    }
    const int t = quality == 2 ? kBayer8[y % 4 * 2][x % 4 * 2] : kBayer8[y % 8][x % 8];
    return ((t + 0.5) / 64.0 - 0.5) * 0.9;
}

// v (0..255) reduced to `levels` levels, with a dither offset.
int level(int v, int levels, double offset) {
    const double scaled = v * (levels - 1) / 255.0 + offset;
    return std::clamp((int)std::floor(scaled + 0.5), 0, levels - 1);
}

uint8_t reduceChannel(uint8_t v, int bits) {
    if (bits >= 8) {
        return v;
    }
    const int levels = (1 << bits) - 1;
    return (uint8_t)((v * levels + 127) / 255 * 255 / levels);
}

struct Box {
    std::vector<uint16_t> colours; // RGB565 values with their counts below
    std::vector<uint32_t> counts;
};

int channel(uint16_t c, int which) {
    switch (which) {
        case 0:
            return (c >> 11) << 1; // 5 bits, scaled to 6 to compare with green
        case 1:
            return (c >> 5) & 0x3F;
        default:
            return (c & 0x1F) << 1;
    }
}

// Median cut: split the box with the widest channel range at its weighted
// median until there are `wanted` boxes; each box gives its mean colour.
std::vector<uint16_t> medianCut(Box all, size_t wanted) {
    std::vector<Box> boxes{std::move(all)};
    while (boxes.size() < wanted) {
        size_t best = boxes.size();
        int bestRange = 0, bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            if (boxes[i].colours.size() < 2) {
                continue;
            }
            for (int ch = 0; ch < 3; ch++) {
                int lo = INT_MAX, hi = INT_MIN;
                for (uint16_t c : boxes[i].colours) {
                    lo = std::min(lo, channel(c, ch));
                    hi = std::max(hi, channel(c, ch));
                }
                if (hi - lo > bestRange) {
                    bestRange = hi - lo;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        if (best == boxes.size()) {
            break; // every box is a single colour
        }
        Box& box = boxes[best];
        std::vector<size_t> order(box.colours.size());
        for (size_t i = 0; i < order.size(); i++) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return channel(box.colours[a], bestChannel) < channel(box.colours[b], bestChannel);
        });
        uint64_t total = 0;
        for (uint32_t n : box.counts) {
            total += n;
        }
        uint64_t running = 0;
        size_t cut = 1;
        for (size_t i = 0; i + 1 < order.size(); i++) {
            running += box.counts[order[i]];
            cut = i + 1;
            if (running * 2 >= total) {
                break;
            }
        }
        Box low, high;
        for (size_t i = 0; i < order.size(); i++) {
            Box& to = i < cut ? low : high;
            to.colours.push_back(box.colours[order[i]]);
            to.counts.push_back(box.counts[order[i]]);
        }
        box = std::move(low);
        boxes.push_back(std::move(high));
    }
    std::vector<uint16_t> palette;
    for (const Box& box : boxes) {
        double r = 0, g = 0, b = 0, n = 0;
        for (size_t i = 0; i < box.colours.size(); i++) {
            const uint16_t c = box.colours[i];
            r += (c >> 11) * (double)box.counts[i];
            g += ((c >> 5) & 0x3F) * (double)box.counts[i];
            b += (c & 0x1F) * (double)box.counts[i];
            n += box.counts[i];
        }
        uint16_t mean = (uint16_t)((int)std::lround(r / n) << 11 | (int)std::lround(g / n) << 5 |
                                   (int)std::lround(b / n));
        palette.push_back(mean == kTransparentRgb565 ? 0xFFDF : mean);
    }
    return palette;
}

} // namespace

uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b) {
    const uint16_t c = (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    return c == kTransparentRgb565 ? 0xFFDF : c;
}

PixelMapper::PixelMapper(PixelKind kind, int quality, int channelBits)
    : mKind(kind), mQuality(quality), mChannelBits(channelBits) {}

void PixelMapper::prepare(const std::vector<Image>& frames) {
    if (mKind != PixelKind::Palette16) {
        return;
    }
    std::vector<uint32_t> histogram(65536, 0);
    for (const Image& f : frames) {
        for (size_t i = 0; i < f.rgba.size(); i += 4) {
            if (f.rgba[i + 3] >= 128) {
                histogram[toRgb565(reduceChannel(f.rgba[i], mChannelBits),
                                   reduceChannel(f.rgba[i + 1], mChannelBits),
                                   reduceChannel(f.rgba[i + 2], mChannelBits))]++;
            }
        }
    }
    Box all;
    for (uint32_t c = 0; c < histogram.size(); c++) {
        if (histogram[c] != 0) {
            all.colours.push_back((uint16_t)c);
            all.counts.push_back(histogram[c]);
        }
    }
    // Index 255 is kept for transparency; the colours a picture uses
    // exactly are kept exactly when there are few enough of them.
    mPalette = all.colours.size() <= 255
                   ? all.colours
                   : (all.colours.empty() ? std::vector<uint16_t>{} : medianCut(all, 255));
    mPalette.resize(256, 0);
    mPalette[kTransparentPaletteIndex] = kTransparentRgb565;
    mPaletteCache.assign(65536, -1);
}

uint8_t PixelMapper::nearestPaletteIndex(uint16_t c) const {
    int16_t& cached = mPaletteCache[c];
    if (cached >= 0) {
        return (uint8_t)cached;
    }
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < 255; i++) {
        const uint16_t p = mPalette[i];
        const long dr = channel(c, 0) - channel(p, 0);
        const long dg = channel(c, 1) - channel(p, 1);
        const long db = channel(c, 2) - channel(p, 2);
        const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    cached = (int16_t)best;
    return (uint8_t)best;
}

uint8_t PixelMapper::mapPixel(const uint8_t* px, int x, int y) const {
    const bool opaque = px[3] >= 128;
    const uint8_t r = reduceChannel(px[0], mChannelBits);
    const uint8_t g = reduceChannel(px[1], mChannelBits);
    const uint8_t b = reduceChannel(px[2], mChannelBits);
    const double d = ditherOffset(mQuality, x, y);
    switch (mKind) {
        case PixelKind::Rgb332: {
            if (!opaque) {
                return kTransparentRgb332;
            }
            const uint8_t v = (uint8_t)(level(r, 8, d) << 5 | level(g, 8, d) << 2 | level(b, 4, d));
            return v == kTransparentRgb332 ? 0xE2 : v; // the nearest opaque colour
        }
        case PixelKind::Argb2222:
            if (!opaque) {
                return kTransparentArgb2222;
            }
            return (uint8_t)(level(r, 4, d) << 4 | level(g, 4, d) << 2 | level(b, 4, d));
        case PixelKind::Mono: {
            if (!opaque) {
                return 0;
            }
            const int luma = (299 * r + 587 * g + 114 * b) / 1000;
            return (uint8_t)level(luma, 2, d);
        }
        default: {
            if (!opaque) {
                return kTransparentPaletteIndex;
            }
            // Dither at the RGB565 step, then take the nearest palette colour.
            const int r5 = level(r, 32, d), g6 = level(g, 64, d), b5 = level(b, 32, d);
            return nearestPaletteIndex(toRgb565((uint8_t)(r5 << 3 | r5 >> 2),
                                                (uint8_t)(g6 << 2 | g6 >> 4),
                                                (uint8_t)(b5 << 3 | b5 >> 2)));
        }
    }
}

void PixelMapper::map(const Image& in, std::vector<uint8_t>& out) const {
    out.resize((size_t)in.width * in.height);
    for (int y = 0; y < in.height; y++) {
        for (int x = 0; x < in.width; x++) {
            out[(size_t)y * in.width + x] = mapPixel(in.at(x, y), x, y);
        }
    }
}

} // namespace cvt
