/*
 * Builds the 256-entry RGB565 palette of a 16-bit device from a clip's pictures, and maps each
 * picture's pixels to the values a device stores, by ordered dithering. DitheredColours counts,
 * per RGB565 colour, the pixels the dither sends there and the sum of their reduced channels; when
 * a picture matches the last one's size, it recounts only the 4x4 blocks that changed.
 * PaletteBuilder adds those counts up over pictures or other builders. build chooses one of three
 * ways to make a palette, depending on how many colours were seen, and caches the result until
 * more is added. PixelMapper maps pixels against that palette or against a fixed 8-bit or
 * monochrome layout, and keeps a process-wide count of live mappers and their peak.
 */
#include "cvt_pixels.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cvt_parallel.h"
#include "tav_fidelity.h"

namespace cvt {

namespace {

// One RGB565 colour of the clip: how often it occurs and the mean of the
// exact colours that round to it.
struct ColourCount {
    // The RGB565 code the ordered dither gave these pixels; ties in sorting fall back to it, so
    // cuts are deterministic.
    uint16_t colour;
    uint32_t count;
    int rgb[3]; // the mean, rounded
    // The unrounded mean, used for every distance and weight; rgb only orders entries inside a
    // box.
    double mean[3];
};

// Median cut: split the box with the widest channel range at its weighted
// median until there are `wanted` boxes; each gives its weighted mean.
std::vector<int> medianCut(std::vector<ColourCount>& entries, size_t wanted) {
    // A half-open range [begin, end) of entries. Each cut splits one range and sorts only inside
    // it, so the boxes always partition entries.
    struct Box {
        size_t begin, end;
    };
    std::vector<Box> boxes{{0, entries.size()}};
    while (boxes.size() < wanted) {
        // The box whose colours stray furthest from their mean, summed
        // over its pixels, along the channel where they stray most.
        size_t best = boxes.size();
        // A spread is the weighted sum of squared deviations, sum(w*x^2) - (sum(w*x))^2/n. Two
        // entries of count 1 with means 0 and 10 give 100 - 100/2 = 50.
        double bestSpread = 0;
        int bestChannel = 0;
        for (size_t i = 0; i < boxes.size(); i++) {
            // A box of one entry can't be cut.
            if (boxes[i].end - boxes[i].begin < 2) {
                continue;
            }
            double n = 0, sum[3] = {0, 0, 0}, squares[3] = {0, 0, 0};
            for (size_t e = boxes[i].begin; e < boxes[i].end; e++) {
                const double w = entries[e].count;
                n += w;
                for (int ch = 0; ch < 3; ch++) {
                    sum[ch] += w * entries[e].mean[ch];
                    squares[ch] += w * entries[e].mean[ch] * entries[e].mean[ch];
                }
            }
            for (int ch = 0; ch < 3; ch++) {
                const double spread = squares[ch] - sum[ch] * sum[ch] / n;
                if (spread > bestSpread) {
                    bestSpread = spread;
                    best = i;
                    bestChannel = ch;
                }
            }
        }
        // The loop can stop here with fewer than `wanted` boxes, so the result may hold fewer than
        // 3*wanted values.
        if (best == boxes.size() || bestSpread <= 0) {
            break; // every box is a single colour
        }
        Box& box = boxes[best];
        // Sorting only this box's range leaves the other boxes' ranges untouched.
        std::sort(entries.begin() + (long)box.begin, entries.begin() + (long)box.end,
                  [&](const ColourCount& a, const ColourCount& b) {
                      return a.rgb[bestChannel] != b.rgb[bestChannel]
                                 ? a.rgb[bestChannel] < b.rgb[bestChannel]
                                 : a.colour < b.colour;
                  });
        // Cut where the two halves stray least from their own means, over
        // all three channels.
        double total[4] = {0, 0, 0, 0}, totalSquares = 0;
        for (size_t e = box.begin; e < box.end; e++) {
            const double w = entries[e].count;
            total[3] += w;
            for (int ch = 0; ch < 3; ch++) {
                total[ch] += w * entries[e].mean[ch];
                totalSquares += w * entries[e].mean[ch] * entries[e].mean[ch];
            }
        }
        // For a cut after e, the halves' own squared error is totalSquares minus, per channel,
        // low^2/lowCount + high^2/highCount. Both halves are never empty because e+1 < end.
        double low[4] = {0, 0, 0, 0}, bestError = INFINITY;
        // The first candidate always beats INFINITY, so this default holds only if no error is
        // finite.
        size_t cut = box.begin + 1;
        for (size_t e = box.begin; e + 1 < box.end; e++) {
            const double w = entries[e].count;
            low[3] += w;
            for (int ch = 0; ch < 3; ch++) {
                low[ch] += w * entries[e].mean[ch];
            }
            double error = totalSquares;
            for (int ch = 0; ch < 3; ch++) {
                const double high = total[ch] - low[ch];
                error -= low[ch] * low[ch] / low[3] + high * high / (total[3] - low[3]);
            }
            if (error < bestError) {
                bestError = error;
                cut = e + 1;
            }
        }
        // `high` is copied before box.end shrinks, and push_back comes last because it may
        // reallocate and invalidate the `box` reference.
        const Box high{cut, box.end};
        box.end = cut;
        boxes.push_back(high);
    }
    // Flat r,g,b triples, one per box, rounded from each box's count-weighted mean.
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
std::vector<uint16_t> refine(const std::vector<ColourCount>& entries,
                             const std::vector<int>& start) {
    const size_t k = start.size() / 3;
    std::vector<uint16_t> palette(k);
    std::vector<double> centres(start.begin(), start.end());
    // Rounds and clamps each centre to 0..255, stores its RGB565 code, and moves the centre onto
    // the colour the screen shows for that code.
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
    // At most 16 steps. Each step measures the current palette, then moves the centres to their
    // members' means.
    for (int iteration = 0; iteration < 16; iteration++) {
        std::fill(sums.begin(), sums.end(), 0.0);
        double error = 0;
        // The search is rebuilt each step because the centres have moved.
        NearestColour search;
        search.set(centres.data(), k);
        for (const ColourCount& e : entries) {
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
        // Stops once the error falls by less than 0.01%. With bestError 1000 and error 999.95,
        // 999.95 >= 999.9 ends the loop, but the palette is still kept because it lowered the
        // error.
        if (error >= bestError * 0.9999) {
            if (error < bestError) {
                best = palette;
            }
            break;
        }
        bestError = error;
        // `best` is the palette whose error was just measured, saved before its centres move.
        best = palette;
        for (size_t i = 0; i < k; i++) {
            // A centre with no members stays where it was.
            if (sums[4 * i + 3] > 0) {
                for (int c = 0; c < 3; c++) {
                    centres[3 * i + c] = sums[4 * i + c] / sums[4 * i + 3];
                }
            }
        }
        snap();
    }
    // After all 16 steps the last snapped palette is never measured, so the sixteenth measured one
    // is returned.
    return best;
}

// Up to this many colours, the palette is made by merging (mergeNearest);
// past it, by median cut and k-means.
const size_t kMergedColours = 1024;

// Merges the two colours whose merging adds the least squared error (Ward's
// rule: the product of their counts over their sum, times their squared
// distance) until `wanted` are left. Rare colours fold into their nearest,
// and the colours many pixels show stay exactly as they are: a gradient's
// dither keeps the screen colours it is made of. Each cluster becomes the
// RGB565 colour nearest its weighted mean.
std::vector<uint16_t> mergeNearest(const std::vector<ColourCount>& entries, size_t wanted) {
    // sum holds the shown colour times the count, so sum/count is the weighted mean. nearest is
    // the alive partner with the least Ward cost, and cost is that cost.
    struct Cluster {
        double sum[3];
        double count;
        bool alive;
        size_t nearest;
        double cost;
    };
    const size_t n = entries.size();
    std::vector<Cluster> clusters(n);
    for (size_t i = 0; i < n; i++) {
        int shown[3];
        // Clusters start from each code's shown colour, not the mean of its exact colours. A
        // cluster left alone then gives back its own code.
        rgb565Shown(entries[i].colour, shown);
        for (int c = 0; c < 3; c++) {
            clusters[i].sum[c] = (double)shown[c] * entries[i].count;
        }
        clusters[i].count = entries[i].count;
        clusters[i].alive = true;
    }
    auto ward = [&](size_t a, size_t b) {
        const Cluster& p = clusters[a];
        const Cluster& q = clusters[b];
        double d = 0;
        for (int c = 0; c < 3; c++) {
            const double e = p.sum[c] / p.count - q.sum[c] / q.count;
            d += e * e;
        }
        // Counts 3 and 1 with means 10 apart in one channel cost 3*1/4*100 = 75.
        return p.count * q.count / (p.count + q.count) * d;
    };
    // Leaves cost at INFINITY when no other cluster is alive.
    auto findNearest = [&](size_t i) {
        clusters[i].cost = INFINITY;
        for (size_t j = 0; j < n; j++) {
            if (j != i && clusters[j].alive) {
                const double cost = ward(i, j);
                if (cost < clusters[i].cost) {
                    clusters[i].cost = cost;
                    clusters[i].nearest = j;
                }
            }
        }
    };
    for (size_t i = 0; i < n; i++) {
        findNearest(i);
    }
    // Each pass merges one pair, so exactly `wanted` remain when the loop ends.
    for (size_t alive = n; alive > wanted; alive--) {
        size_t a = n;
        for (size_t i = 0; i < n; i++) {
            // The cheapest pair is taken; on equal costs the lowest index wins.
            if (clusters[i].alive && (a == n || clusters[i].cost < clusters[a].cost)) {
                a = i;
            }
        }
        // b is always alive: every cluster whose nearest was merged away rescans below.
        const size_t b = clusters[a].nearest;
        for (int c = 0; c < 3; c++) {
            clusters[a].sum[c] += clusters[b].sum[c];
        }
        clusters[a].count += clusters[b].count;
        clusters[b].alive = false;
        for (size_t i = 0; i < n; i++) {
            // Clusters tied to a or b rescan, because a's mean moved (its costs can rise) and b is
            // gone. Costs between other clusters are unchanged, so each of them needs only a check
            // against the grown a.
            if (clusters[i].alive &&
                (i == a || clusters[i].nearest == a || clusters[i].nearest == b)) {
                findNearest(i);
            } else if (clusters[i].alive && ward(i, a) < clusters[i].cost) {
                clusters[i].cost = ward(i, a);
                clusters[i].nearest = a;
            }
        }
    }
    // Palette order follows the entries' colour order. Means of shown colours stay within 0..255,
    // so the byte casts hold.
    std::vector<uint16_t> palette;
    for (const Cluster& k : clusters) {
        if (k.alive) {
            palette.push_back(toRgb565((uint8_t)std::lround(k.sum[0] / k.count),
                                       (uint8_t)std::lround(k.sum[1] / k.count),
                                       (uint8_t)std::lround(k.sum[2] / k.count)));
        }
    }
    return palette;
}

// A colour that holds most of the pixels its palette colour stands for is
// a flat area's, not a gradient's: the palette takes it exactly, so that
// the area shows as one colour instead of a mix around it.
void keepFlatColours(const std::vector<ColourCount>& entries, std::vector<uint16_t>& palette) {
    std::vector<double> colours;
    for (uint16_t c : palette) {
        int rgb[3];
        rgb565Shown(c, rgb);
        colours.insert(colours.end(), {(double)rgb[0], (double)rgb[1], (double)rgb[2]});
    }
    NearestColour search;
    search.set(colours.data(), palette.size());
    std::vector<uint64_t> total(palette.size(), 0), most(palette.size(), 0);
    std::vector<uint16_t> mostColour(palette.size(), 0);
    for (const ColourCount& e : entries) {
        // Each entry goes to the palette colour nearest its mean, the same test the mapping's
        // search makes.
        const size_t k = search.find(e.mean);
        total[k] += e.count;
        if (e.count > most[k]) {
            most[k] = e.count;
            mostColour[k] = e.colour;
        }
    }
    for (size_t k = 0; k < palette.size(); k++) {
        // The colour needs a strict majority: 51 of 100 pixels replaces the entry, 50 does not.
        if (most[k] * 2 > total[k]) {
            palette[k] = mostColour[k];
        }
    }
}

} // namespace

// Rounds v to the nearest of 2^bits evenly spaced levels and scales back to 0..255. With bits 3,
// levels is 7: v 100 gives (700+127)/255 = 3, then 3*255/7 = 109.
uint8_t reduceChannel(uint8_t v, int bits) {
    if (bits >= 8) {
        return v;
    }
    const int levels = (1 << bits) - 1;
    return (uint8_t)((v * levels + 127) / 255 * 255 / levels);
}

// One slot per RGB565 code, and three sums per code.
PaletteBuilder::PaletteBuilder(int channelBits)
    : mChannelBits(channelBits), mHistogram(65536, 0), mSums(65536 * 3, 0) {}

DitheredColours::DitheredColours(int channelBits)
    : mChannelBits(channelBits), mCount(65536, 0), mSums(65536 * 3, 0), mIsListed(65536, 0) {}

// Each opaque pixel is reduced, dithered per channel at its place to an RGB565 code, and added to
// or taken from that code's count and sums.
void DitheredColours::count(const Image& f, int x0, int y0, int x1, int y1, int sign) {
    const ChannelLevels& levels = rgb565Levels();
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            const uint8_t* px = f.at(x, y);
            if (px[3] < tav::kOpaqueAlpha) {
                continue;
            }
            const int rgb[3] = {reduceChannel(px[0], mChannelBits),
                                reduceChannel(px[1], mChannelBits),
                                reduceChannel(px[2], mChannelBits)};
            const int t = ditherThreshold(x, y);
            uint16_t c =
                (uint16_t)(levels.ordered(0, rgb[0], t) << 11 | levels.ordered(1, rgb[1], t) << 5 |
                           levels.ordered(2, rgb[2], t));
            // No opaque pixel is counted under the transparent code: that code is swapped for
            // 0xFFDF.
            c = c == kTransparentRgb565 ? 0xFFDF : c;
            // With sign -1, the unsigned count wraps, which subtracts one. Every removal undoes an
            // earlier addition of the same pixel at the same place, so the count never goes below
            // its true value.
            mCount[c] += (uint32_t)sign;
            for (int k = 0; k < 3; k++) {
                // The sums use the same modular arithmetic through int64, so subtracting from an
                // unsigned total works.
                mSums[3 * (size_t)c + k] += (uint64_t)(int64_t)(sign * rgb[k]);
            }
            // A code is listed once. It stays listed after its count drops to zero, and forEach
            // skips it.
            if (!mIsListed[c]) {
                mIsListed[c] = 1;
                mListed.push_back(c);
            }
        }
    }
}

// Blocks are compared only when the size matches the last picture; `changed` is per 4x4 block, in
// raster order.
void DitheredColours::set(const Image& f) {
    std::vector<uint8_t> changed;
    const int blocksX = (f.width + 3) / 4, blocksY = (f.height + 3) / 4;
    size_t count = 0;
    if (mLast.width == f.width && mLast.height == f.height) {
        changed.assign((size_t)blocksX * blocksY, 0);
        for (int by = 0; by < blocksY; by++) {
            const int y0 = by * 4, y1 = std::min(f.height, y0 + 4);
            for (int bx = 0; bx < blocksX; bx++) {
                const int x0 = bx * 4, x1 = std::min(f.width, x0 + 4);
                for (int y = y0; y < y1; y++) {
                    // Compares one block row of 4-byte pixels, and stops at the first row that
                    // differs.
                    if (memcmp(f.at(x0, y), mLast.at(x0, y), (size_t)(x1 - x0) * 4) != 0) {
                        changed[(size_t)by * blocksX + bx] = 1;
                        count++;
                        break;
                    }
                }
            }
        }
    }
    // Counting a block again costs twice counting it afresh (out, then in):
    // a picture that mostly changed is counted afresh.
    if (changed.empty() || count * 2 > changed.size()) {
        // Every nonzero count is listed, so clearing just the listed codes resets all of them
        // without touching all 65536 slots.
        for (uint16_t c : mListed) {
            mCount[c] = 0;
            mSums[3 * (size_t)c] = mSums[3 * (size_t)c + 1] = mSums[3 * (size_t)c + 2] = 0;
            mIsListed[c] = 0;
        }
        mListed.clear();
        this->count(f, 0, 0, f.width, f.height, 1);
        mLast = f;
        return;
    }
    // For each changed block, the old pixels are taken out and the new ones added. The places are
    // the same, so the thresholds match.
    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            if (changed[(size_t)by * blocksX + bx]) {
                const int x0 = bx * 4, y0 = by * 4;
                const int x1 = std::min(f.width, x0 + 4), y1 = std::min(f.height, y0 + 4);
                this->count(mLast, x0, y0, x1, y1, -1);
                this->count(f, x0, y0, x1, y1, 1);
            }
        }
    }
    // Colours no pixel takes any more leave the list once they are most of
    // it.
    size_t live = 0;
    for (uint16_t c : mListed) {
        live += mCount[c] != 0;
    }
    // Tidies only past 64 listed codes with fewer than half live: 100 listed with 40 live keeps
    // 40.
    if (mListed.size() > 64 && live * 2 < mListed.size()) {
        std::vector<uint16_t> kept;
        for (uint16_t c : mListed) {
            if (mCount[c] != 0) {
                kept.push_back(c);
            } else {
                mIsListed[c] = 0;
            }
        }
        mListed.swap(kept);
    }
    // The copy is what the next picture is compared against.
    mLast = f;
}

// Clearing mBuilt makes build compute the palette again.
void PaletteBuilder::add(const DitheredColours& picture) {
    mBuilt.clear();
    picture.forEach([&](uint16_t c, uint32_t count, const uint64_t* sums) {
        // n is capped by the room left in the 32-bit histogram.
        const uint32_t n = std::min(count, UINT32_MAX - mHistogram[c]);
        if (n == 0) {
            return;
        }
        // A colour seen more than 2^32 times keeps its mean as it stands.
        const double share = (double)n / count;
        mHistogram[c] += n;
        mPixels += n;
        for (int k = 0; k < 3; k++) {
            mSums[3 * (size_t)c + k] +=
                n == count ? sums[k] : (uint64_t)std::llround((double)sums[k] * share);
        }
    });
}

// Counts one picture afresh in a temporary object, with nothing kept between calls.
void PaletteBuilder::add(const Image& picture) {
    DitheredColours colours(mChannelBits);
    colours.set(picture);
    add(colours);
}

// Uses the same cap and sum scaling as add, code by code.
void PaletteBuilder::merge(const PaletteBuilder& other) {
    mBuilt.clear();
    for (size_t c = 0; c < mHistogram.size(); c++) {
        const uint32_t room = UINT32_MAX - mHistogram[c];
        if (other.mHistogram[c] == 0 || room == 0) {
            continue;
        }
        // A colour seen more than 2^32 times keeps its mean as it stands.
        const uint32_t n = std::min(room, other.mHistogram[c]);
        const double share = (double)n / other.mHistogram[c];
        mHistogram[c] += n;
        mPixels += n;
        for (int k = 0; k < 3; k++) {
            mSums[3 * c + k] += (uint64_t)std::llround((double)other.mSums[3 * c + k] * share);
        }
    }
}

double PaletteBuilder::error(const std::vector<uint16_t>& palette) const {
    std::vector<double> colours;
    // Only the first kOpaquePaletteEntries entries are candidates, so the transparent entry is
    // never matched.
    for (int v = 0; v < kOpaquePaletteEntries && v < (int)palette.size(); v++) {
        int rgb[3];
        rgb565Shown(palette[v], rgb);
        colours.insert(colours.end(), {(double)rgb[0], (double)rgb[1], (double)rgb[2]});
    }
    NearestColour search;
    search.set(colours.data(), colours.size() / 3);
    double total = 0;
    for (size_t c = 0; c < mHistogram.size(); c++) {
        if (mHistogram[c] == 0) {
            continue;
        }
        double mean[3];
        for (int k = 0; k < 3; k++) {
            // Each code's error is measured at the mean of its exact colours and weighted by its
            // pixel count.
            mean[k] = (double)mSums[3 * c + k] / mHistogram[c];
        }
        const double* near = &colours[3 * search.find(mean)];
        double d = 0;
        for (int k = 0; k < 3; k++) {
            d += (mean[k] - near[k]) * (mean[k] - near[k]);
        }
        total += d * mHistogram[c];
    }
    return total;
}

std::vector<uint16_t> PaletteBuilder::build() const {
    // Returns the cached palette until add or merge clears it.
    if (!mBuilt.empty()) {
        return mBuilt;
    }
    std::vector<ColourCount> entries;
    // Entries come out in colour-code order, which sets the order of the palette and the merges.
    for (uint32_t c = 0; c < mHistogram.size(); c++) {
        if (mHistogram[c] != 0) {
            ColourCount e;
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
    // With no more colours than opaque entries, the palette is exactly the dithered colours, so
    // nothing is lost.
    if (entries.size() <= (size_t)kOpaquePaletteEntries) {
        for (const ColourCount& e : entries) {
            palette.push_back(e.colour);
        }
    } else if (entries.size() <= kMergedColours) {
        palette = mergeNearest(entries, kOpaquePaletteEntries);
    } else {
        // The median cut seeds the k-means, and keepFlatColours then restores the colours of flat
        // areas.
        palette = refine(entries, medianCut(entries, kOpaquePaletteEntries));
        keepFlatColours(entries, palette);
    }
    // Unused entries repeat the first colour, so none is ever a nearer
    // stranger; black when the clip has no opaque pixel.
    palette.resize(256, palette.empty() ? 0 : palette.front());
    // Written last, so the transparent code replaces whatever colour held that index.
    palette[kTransparentPaletteIndex] = kTransparentRgb565;
    mBuilt = palette;
    return palette;
}

namespace {

// Process-wide: each constructor raises the live count, and each destructor lowers it, Mono
// mappers included.
std::atomic<int> gMappersAlive{0};
std::atomic<int> gMostMappersAlive{0};

} // namespace

int PixelMapper::alive() {
    return gMappersAlive.load();
}

int PixelMapper::mostAlive() {
    return gMostMappersAlive.load();
}

// The peak restarts from the current live count.
void PixelMapper::resetMostAlive() {
    gMostMappersAlive.store(gMappersAlive.load());
}

PixelMapper::~PixelMapper() {
    gMappersAlive--;
}

PixelMapper::PixelMapper(PixelKind kind, int channelBits, const std::vector<uint16_t>& palette)
    : mKind(kind), mChannelBits(channelBits), mColours(kind, palette) {
    // compare_exchange_weak reloads `most` when it fails, so the loop ends once the peak is at
    // least `now`. With now 5 and most 3, the peak becomes 5.
    const int now = ++gMappersAlive;
    int most = gMostMappersAlive.load();
    while (now > most && !gMostMappersAlive.compare_exchange_weak(most, now)) {
    }
    int counts[3] = {0, 0, 0};
    // mShift is each channel's bit position in the value, and counts is its number of levels:
    // 5-6-5 for RGB565, 3-3-2 for RGB332, and 2 bits each for ARGB2222.
    switch (kind) {
        case PixelKind::Palette16:
            mShift[0] = 11, mShift[1] = 5, mShift[2] = 0;
            counts[0] = 32, counts[1] = 64, counts[2] = 32;
            break;
        case PixelKind::Rgb332:
            mShift[0] = 5, mShift[1] = 2, mShift[2] = 0;
            counts[0] = counts[1] = 8, counts[2] = 4;
            break;
        case PixelKind::Argb2222:
            mShift[0] = 4, mShift[1] = 2, mShift[2] = 0;
            counts[0] = counts[1] = counts[2] = 4;
            break;
        case PixelKind::Mono:
            return;
    }
    if (kind == PixelKind::Palette16) {
        mLevels = rgb565Levels();
        mIndexOf.assign(1u << 16, 0xFFFF);
        // Later writes overwrite earlier ones, so walking down from the top leaves the lowest
        // index for a repeated colour; build pads with copies of the first.
        for (int v = kOpaquePaletteEntries - 1; v >= 0; v--) {
            mIndexOf[mColours.bitmapValue((uint8_t)v)] = (uint16_t)v; // the first of equals
        }
        // One slot per RGB565 code, filled lazily by palettePair.
        mPairs.reset(1u << 16);
        return;
    }
    // The levels each channel of an 8-bit screen shows, read off its colours.
    int shown[3][64] = {};
    for (int c = 0; c < 3; c++) {
        for (int l = 0; l < counts[c]; l++) {
            // Level l of channel c is the value l<<shift. The colour the screen shows for that
            // value gives that level's brightness in c.
            shown[c][l] = mColours.shown((uint8_t)(l << mShift[c]))[c];
        }
    }
    mLevels = ChannelLevels(shown, counts);
}

int PixelMapper::threshold(int x, int y, int c) const {
    return mKind == PixelKind::Palette16 ? ditherThreshold(x, y) : channelThreshold(x, y, c);
}

uint8_t PixelMapper::compose(const int level[3], const int rgb[3]) const {
    if (mKind == PixelKind::Palette16) {
        const uint16_t colour = (uint16_t)(level[0] << 11 | level[1] << 5 | level[2]);
        const uint16_t index = mIndexOf[colour];
        if (index != 0xFFFF) {
            return (uint8_t)index;
        }
        // A colour the palette lacks: its nearest.
        int at[3];
        rgb565Shown(colour, at);
        return mColours.nearest(at);
    }
    uint8_t v = 0;
    for (int c = 0; c < 3; c++) {
        v = (uint8_t)(v | level[c] << mShift[c]);
    }
    // RGB332's one transparent colour is no colour to show: the nearest
    // opaque one stands in.
    return mColours.isTransparent(v) ? mColours.nearest(rgb) : v;
}

void PixelMapper::palettePair(const int rgb[3], uint8_t& c1, uint8_t& c2, int& share) const {
    // The two colours are worked out for the RGB565 colour rgb rounds to
    // (few enough to keep, and the same for every thread); the share is
    // rgb's own. Where the palette has that colour, the pixel takes it:
    // the palette lacks the screen colours around it that a dither would
    // take.
    const uint16_t key = toRgb565((uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]);
    // A stored 0 means the pair isn't computed yet. Nonzero entries pack the first colour in bits
    // 0-7 and the second in bits 8-15.
    uint32_t known = mPairs.get(key);
    if (known == 0) {
        int centre[3];
        rgb565Shown(key, centre);
        const uint8_t first = mColours.nearest(centre);
        const int* s1 = mColours.shown(first);
        // The error from the first colour to the key's centre tells otherSide which direction the
        // second colour must lie in.
        const int e[3] = {centre[0] - s1[0], centre[1] - s1[1], centre[2] - s1[2]};
        const uint8_t second = mColours.otherSide(first, e);
        known = 1u << 16 | (uint32_t)second << 8 | first; // never 0: "not yet"
        mPairs.set(key, known);
    }
    c1 = (uint8_t)known;
    c2 = (uint8_t)(known >> 8);
    share = 0;
    if (c2 == c1) {
        return;
    }
    const int* s1 = mColours.shown(c1);
    const int* s2 = mColours.shown(c2);
    // The share is rgb's projection onto the line from s1 to s2, over that line's squared length,
    // in 64ths. For s1 0, s2 64 and rgb 16 in one channel, it is 1024/4096, a quarter of the way.
    const int e[3] = {rgb[0] - s1[0], rgb[1] - s1[1], rgb[2] - s1[2]};
    const int d[3] = {s2[0] - s1[0], s2[1] - s1[1], s2[2] - s1[2]};
    share =
        shareOf(e[0] * d[0] + e[1] * d[1] + e[2] * d[2], d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A share of 0 or 64 collapses the pair to one colour, so the pixel isn't dithered.
    if (share == 0) {
        c2 = c1;
    } else if (share == 64) {
        c1 = c2;
    }
}

uint8_t PixelMapper::mapPalette(int x, int y, const int rgb[3]) const {
    // palettePair's pair, and its share against the threshold without a
    // division.
    const uint16_t key = toRgb565((uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]);
    uint32_t known = mPairs.get(key);
    if (known == 0) {
        uint8_t c1, c2;
        int share;
        palettePair(rgb, c1, c2, share);
        // palettePair has now stored the pair; it is read back in packed form.
        known = mPairs.get(key);
    }
    const uint8_t c1 = (uint8_t)known, c2 = (uint8_t)(known >> 8);
    // Equal colours: the pixel takes that colour.
    if (c1 == c2) {
        return c1;
    }
    const int* s1 = mColours.shown(c1);
    const int* s2 = mColours.shown(c2);
    const int d[3] = {s2[0] - s1[0], s2[1] - s1[1], s2[2] - s1[2]};
    const long part = (long)(rgb[0] - s1[0]) * d[0] + (long)(rgb[1] - s1[1]) * d[1] +
                      (long)(rgb[2] - s1[2]) * d[2];
    // sharePast compares the projection with the threshold, so no pixel pays for a division.
    return sharePast(part, (long)d[0] * d[0] + (long)d[1] * d[1] + (long)d[2] * d[2],
                     ditherThreshold(x, y))
               ? c2
               : c1;
}

void PixelMapper::ditherPair(const int rgb[3], DitherPair& out) const {
    if (mKind == PixelKind::Mono) {
        // v0 is 1 only at full share and v1 is 0 only at zero share, so a mid-grey may take either
        // value.
        const int share = ditherShare(tav::luma(rgb[0], rgb[1], rgb[2]) / 255.0);
        out.v0 = share == 64 ? 1 : 0;
        out.v1 = share == 0 ? 0 : 1;
        return;
    }
    if (mKind == PixelKind::Palette16) {
        int share;
        palettePair(rgb, out.v0, out.v1, share);
        return;
    }
    for (int c = 0; c < 3; c++) {
        // The channel levels just below and just above the reduced value; equal levels mean the
        // screen shows that value.
        out.lo[c] = (uint8_t)mLevels.below(c, rgb[c]);
        out.hi[c] = (uint8_t)mLevels.above(c, rgb[c]);
    }
}

uint8_t PixelMapper::mapPixel(int x, int y, const int rgb[3]) const {
    if (mKind == PixelKind::Mono) {
        // 1 where the brightness share exceeds the ordered threshold at x, y.
        return ditherShare(tav::luma(rgb[0], rgb[1], rgb[2]) / 255.0) > ditherThreshold(x, y) ? 1
                                                                                              : 0;
    }
    int level[3];
    for (int c = 0; c < 3; c++) {
        level[c] = mLevels.ordered(c, rgb[c], threshold(x, y, c));
    }
    if (mKind == PixelKind::Palette16) {
        // The dithered RGB565 code is looked up directly. Only when the palette lacks it does the
        // pixel fall back to dithering between palette colours.
        const uint16_t index = mIndexOf[level[0] << 11 | level[1] << 5 | level[2]];
        return index != 0xFFFF ? (uint8_t)index : mapPalette(x, y, rgb);
    }
    return compose(level, rgb);
}

void PixelMapper::map(const Image& in, std::vector<uint8_t>& out,
                      const std::vector<uint8_t>* changed, int threads) const {
    // One byte per pixel. With `changed`, the unchanged blocks keep their values, so `out` must
    // already hold the last picture's mapping at the same size.
    out.resize((size_t)in.width * in.height);
    // Rounds up, so a partial block at the right edge still counts.
    const int blocksX = (in.width + 3) / 4;
    // Each pixel on its own: rows go side by side.
    runParallel((size_t)in.height,
                threadsForPicture((size_t)in.width * in.height, (size_t)std::max(1, threads)),
                [&](size_t row) {
                    // Each row writes only its own slots of `out`, so rows don't share writes.
                    const int y = (int)row;
                    for (int x = 0; x < in.width; x++) {
                        if (changed != nullptr && !(*changed)[(size_t)(y / 4) * blocksX + x / 4]) {
                            // Jumps to the block's last column, and the loop's x++ starts the next
                            // block: x 5 becomes 7, then 8.
                            x |= 3; // the rest of this block's row is unchanged too
                            continue;
                        }
                        const uint8_t* px = in.at(x, y);
                        uint8_t& v = out[(size_t)y * in.width + x];
                        if (px[3] < tav::kOpaqueAlpha) {
                            v = mColours.transparent();
                            continue;
                        }
                        int rgb[3];
                        // Reduces the channels before mapping, as palette building did, so both
                        // see the same colours.
                        reduce(px, rgb);
                        v = mapPixel(x, y, rgb);
                    }
                });
}

} // namespace cvt
