#include "cvt_pixels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace cvt {

namespace {

// An 8 x 8 Bayer matrix: thresholds 0..63.
const uint8_t kBayer8[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                               {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                               {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                               {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The dither threshold at a pixel, within (0, 1): finer (8 x 8) at High,
// coarser (4 x 4) at Medium.
double threshold(int quality, int x, int y) {
    const int t = quality == 2 ? kBayer8[y % 4 * 2][x % 4 * 2] : kBayer8[y % 8][x % 8];
    return (t + 0.5) / 64.0;
}

// One RGB565 colour of the clip: how often it occurs and the mean of the
// exact colours that round to it.
struct Entry {
    uint16_t colour;
    uint32_t count;
    int rgb[3]; // the mean, rounded
    double mean[3];
};

// Median cut: split the box with the widest channel range at its weighted
// median until there are `wanted` boxes; each gives its weighted mean.
std::vector<int> medianCut(std::vector<Entry>& entries, size_t wanted) {
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, entries.size()}};
    while (boxes.size() < wanted) {
        size_t best = boxes.size();
        int bestRange = 0, bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            if (boxes[i].end - boxes[i].begin < 2) {
                continue;
            }
            for (int ch = 0; ch < 3; ch++) {
                int lo = INT_MAX, hi = INT_MIN;
                for (size_t e = boxes[i].begin; e < boxes[i].end; e++) {
                    lo = std::min(lo, entries[e].rgb[ch]);
                    hi = std::max(hi, entries[e].rgb[ch]);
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
        std::sort(entries.begin() + (long)box.begin, entries.begin() + (long)box.end,
                  [&](const Entry& a, const Entry& b) {
                      return a.rgb[bestChannel] != b.rgb[bestChannel]
                                 ? a.rgb[bestChannel] < b.rgb[bestChannel]
                                 : a.colour < b.colour;
                  });
        uint64_t total = 0;
        for (size_t e = box.begin; e < box.end; e++) {
            total += entries[e].count;
        }
        uint64_t running = 0;
        size_t cut = box.begin + 1;
        for (size_t e = box.begin; e + 1 < box.end; e++) {
            running += entries[e].count;
            cut = e + 1;
            if (running * 2 >= total) {
                break;
            }
        }
        const Box high{cut, box.end};
        box.end = cut;
        boxes.push_back(high);
    }
    std::vector<int> centres;
    for (const Box& box : boxes) {
        double sum[3] = {0, 0, 0}, n = 0;
        for (size_t e = box.begin; e < box.end; e++) {
            for (int c = 0; c < 3; c++) {
                sum[c] += entries[e].mean[c] * entries[e].count;
            }
            n += entries[e].count;
        }
        for (int c = 0; c < 3; c++) {
            centres.push_back((int)std::lround(sum[c] / n));
        }
    }
    return centres;
}

// Weighted k-means (Lloyd) over the clip's colours, from the median cut's
// centres. Each centre is snapped to the nearest colour the screen shows
// after every step, so the error it minimises is the one the screen has.
std::vector<uint16_t> refine(const std::vector<Entry>& entries, const std::vector<int>& start) {
    const size_t k = start.size() / 3;
    std::vector<uint16_t> palette(k);
    std::vector<double> centres(start.begin(), start.end());
    auto snap = [&]() {
        for (size_t i = 0; i < k; i++) {
            int rgb[3];
            for (int c = 0; c < 3; c++) {
                rgb[c] = std::clamp((int)std::lround(centres[3 * i + c]), 0, 255);
            }
            palette[i] = toRgb565((uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]);
            rgb565Shown(palette[i], rgb);
            for (int c = 0; c < 3; c++) {
                centres[3 * i + c] = rgb[c];
            }
        }
    };
    snap();
    std::vector<uint16_t> best = palette;
    double bestError = INFINITY;
    std::vector<double> sums(k * 4);
    for (int iteration = 0; iteration < 16; iteration++) {
        std::fill(sums.begin(), sums.end(), 0.0);
        double error = 0;
        NearestColour search;
        search.set(centres.data(), k);
        for (const Entry& e : entries) {
            const size_t nearest = search.find(e.mean);
            const double dr = e.mean[0] - centres[3 * nearest],
                         dg = e.mean[1] - centres[3 * nearest + 1],
                         db = e.mean[2] - centres[3 * nearest + 2];
            error += (dr * dr + dg * dg + db * db) * e.count;
            for (int c = 0; c < 3; c++) {
                sums[4 * nearest + c] += e.mean[c] * e.count;
            }
            sums[4 * nearest + 3] += e.count;
        }
        if (error >= bestError * 0.9999) {
            if (error < bestError) {
                best = palette;
            }
            break;
        }
        bestError = error;
        best = palette;
        for (size_t i = 0; i < k; i++) {
            if (sums[4 * i + 3] > 0) {
                for (int c = 0; c < 3; c++) {
                    centres[3 * i + c] = sums[4 * i + c] / sums[4 * i + 3];
                }
            }
        }
        snap();
    }
    return best;
}

} // namespace

uint8_t reduceChannel(uint8_t v, int bits) {
    if (bits >= 8) {
        return v;
    }
    const int levels = (1 << bits) - 1;
    return (uint8_t)((v * levels + 127) / 255 * 255 / levels);
}

PaletteBuilder::PaletteBuilder(int channelBits)
    : mChannelBits(channelBits), mHistogram(65536, 0), mSums(65536 * 3, 0) {}

void PaletteBuilder::add(const Image& f) {
    for (size_t i = 0; i < f.rgba.size(); i += 4) {
        if (f.rgba[i + 3] >= 128) {
            const uint8_t r = reduceChannel(f.rgba[i], mChannelBits);
            const uint8_t g = reduceChannel(f.rgba[i + 1], mChannelBits);
            const uint8_t b = reduceChannel(f.rgba[i + 2], mChannelBits);
            const uint16_t c = toRgb565(r, g, b);
            if (mHistogram[c] < UINT32_MAX) {
                mHistogram[c]++;
                mSums[3 * c] += r;
                mSums[3 * c + 1] += g;
                mSums[3 * c + 2] += b;
            }
        }
    }
}

std::vector<uint16_t> PaletteBuilder::build() const {
    std::vector<Entry> entries;
    for (uint32_t c = 0; c < mHistogram.size(); c++) {
        if (mHistogram[c] != 0) {
            Entry e;
            e.colour = (uint16_t)c;
            e.count = mHistogram[c];
            for (int k = 0; k < 3; k++) {
                e.mean[k] = (double)mSums[3 * c + k] / e.count;
                e.rgb[k] = (int)std::lround(e.mean[k]);
            }
            entries.push_back(e);
        }
    }
    std::vector<uint16_t> palette;
    if (entries.size() <= (size_t)kOpaquePaletteEntries) {
        for (const Entry& e : entries) {
            palette.push_back(e.colour);
        }
    } else {
        palette = refine(entries, medianCut(entries, kOpaquePaletteEntries));
    }
    // Unused entries repeat the first colour, so none is ever a nearer
    // stranger; black when the clip has no opaque pixel.
    palette.resize(256, palette.empty() ? 0 : palette.front());
    palette[kTransparentPaletteIndex] = kTransparentRgb565;
    return palette;
}

PixelMapper::PixelMapper(PixelKind kind, int quality, int channelBits,
                         const std::vector<uint16_t>& palette)
    : mKind(kind), mQuality(quality), mChannelBits(channelBits), mColours(kind, palette) {}

uint8_t PixelMapper::mapPixel(const Image& in, int x, int y, const int rgb[3]) const {
    const uint8_t c1 = mColours.nearest(rgb);
    if (mQuality <= 1) {
        return c1;
    }
    const int* s1 = mColours.shown(c1);
    const int e[3] = {rgb[0] - s1[0], rgb[1] - s1[1], rgb[2] - s1[2]};
    // A mix needs the pixel at least a quarter of the way to another colour
    // (t > 0.25 below): nearer to c1 than that, c1 it is.
    const int e2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    if (mKind != PixelKind::Mono && 16 * e2 <= mColours.gapToNeighbour(c1)) {
        return c1;
    }
    // How much the picture changes around the pixel: none is a flat area,
    // which never gets a pattern; much is texture, which needs none.
    int variation = 0;
    const int around[4][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
    for (const auto& d : around) {
        const int nx = x + d[0], ny = y + d[1];
        if (nx < 0 || ny < 0 || nx >= in.width || ny >= in.height) {
            continue;
        }
        const uint8_t* n = in.at(nx, ny);
        if (n[3] < 128) {
            continue;
        }
        for (int c = 0; c < 3; c++) {
            variation = std::max(variation, std::abs(reduceChannel(n[c], mChannelBits) - rgb[c]));
        }
    }
    if (variation == 0) {
        return c1;
    }
    if (mKind == PixelKind::Mono) {
        return luma(rgb[0], rgb[1], rgb[2]) / 255.0 > threshold(mQuality, x, y) ? 1 : 0;
    }
    // A mix also needs the variation within the step to the other colour,
    // and that step under four times the error: more variation is texture.
    if (variation * variation >= 16 * e2) {
        return c1;
    }
    // The colour on the other side of the pixel: the nearest one past it,
    // looked for further and further along the error.
    uint8_t c2 = c1;
    for (int reach = 2; reach <= 64 && c2 == c1; reach *= 2) {
        c2 = mColours.nearest(s1[0] + e[0] * reach, s1[1] + e[1] * reach, s1[2] + e[2] * reach);
    }
    if (c2 == c1) {
        return c1;
    }
    const int* s2 = mColours.shown(c2);
    const int d[3] = {s2[0] - s1[0], s2[1] - s1[1], s2[2] - s1[2]};
    const int step = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
    if (variation > step) {
        return c1; // detail, not a gradient: a pattern would only add noise
    }
    const double t = (double)(e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) /
                     (double)(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Only pixels near the middle between the two colours are mixed: that
    // is where a band's hard edge would show, and where mixing costs the
    // least error (none at the middle itself).
    return t > 0.25 + 0.5 * threshold(mQuality, x, y) ? c2 : c1;
}

void PixelMapper::map(const Image& in, std::vector<uint8_t>& out,
                      const std::vector<uint8_t>* changed) const {
    out.resize((size_t)in.width * in.height);
    const int blocksX = (in.width + 3) / 4;
    for (int y = 0; y < in.height; y++) {
        for (int x = 0; x < in.width; x++) {
            if (changed != nullptr && !(*changed)[(size_t)(y / 4) * blocksX + x / 4]) {
                x |= 3; // the rest of this block's row is unchanged too
                continue;
            }
            const uint8_t* px = in.at(x, y);
            uint8_t& v = out[(size_t)y * in.width + x];
            if (px[3] < 128) {
                v = mColours.transparent();
                continue;
            }
            const int rgb[3] = {reduceChannel(px[0], mChannelBits),
                                reduceChannel(px[1], mChannelBits),
                                reduceChannel(px[2], mChannelBits)};
            v = mapPixel(in, x, y, rgb);
        }
    }
}

} // namespace cvt
