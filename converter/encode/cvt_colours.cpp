/*
 * Works out what each kind of screen shows for every value its file can store, and picks the
 * stored value nearest to a wanted colour. The DeviceColours constructor fills per-value tables
 * through the format's shown-colour rule, collects the opaque values a visible pixel may take, and
 * hands their colours to a NearestColour search. nearest() clamps a colour, looks its 2 x 2 x 2
 * cell up in a memo and searches only on a miss. otherSide() builds on nearest() by probing
 * further along an error.
 */
#include "cvt_colours.h"

#include <algorithm>
#include <cmath>

#include "vid_file.h"

namespace cvt {

namespace {

// The file format's name for each kind of screen: the same four, in order.
VID_pixel_kind pixelsOf(PixelKind kind) {
    // The cast below is only valid while both enumerations keep one order; if either is reordered,
    // this fails the build instead of mislabelling screens.
    static_assert((int)PixelKind::Palette16 == VID_PIXELS_PALETTE16 &&
                      (int)PixelKind::Rgb332 == VID_PIXELS_RGB332 &&
                      (int)PixelKind::Argb2222 == VID_PIXELS_ARGB2222 &&
                      (int)PixelKind::Mono == VID_PIXELS_Y1,
                  "one order of screen kinds");
    return (VID_pixel_kind)kind;
}

} // namespace

// What a screen shows is the file format's rule (vid_file.h), which the
// viewer draws by too: the converter scores exactly what will be seen.
void rgb565Shown(uint16_t c, int rgb[3]) {
    // On a 16-bit screen the bitmap holds RGB565 colours, so the Palette16 rule is the RGB565
    // rule.
    bitmapShown(PixelKind::Palette16, c, rgb);
}

void bitmapShown(PixelKind kind, uint16_t value, int rgb[3]) {
    uint8_t shown[3];
    VID_shown_rgb(pixelsOf(kind), value, shown);
    rgb[0] = shown[0];
    rgb[1] = shown[1];
    rgb[2] = shown[2];
}

bool bitmapTransparent(PixelKind kind, uint16_t value) {
    return VID_shown_transparent(pixelsOf(kind), value) != 0;
}

const uint8_t* DeviceColours::rgb565Table() {
    // Built once, on first call, and shared by every 16-bit DeviceColours: four bytes for each of
    // the 65536 RGB565 values (red, green, blue, then 1 or 0 for transparent), 256 KiB in all.
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(4u << 16);
        for (uint32_t v = 0; v < (1u << 16); v++) {
            int rgb[3];
            bitmapShown(PixelKind::Palette16, (uint16_t)v, rgb);
            t[4 * v] = (uint8_t)rgb[0], t[4 * v + 1] = (uint8_t)rgb[1],
                  t[4 * v + 2] = (uint8_t)rgb[2];
            t[4 * v + 3] = bitmapTransparent(PixelKind::Palette16, (uint16_t)v);
        }
        return t;
    }();
    return table.data();
}

DeviceColours::DeviceColours(PixelKind kind, const std::vector<uint16_t>& palette) : mKind(kind) {
    // A 16-bit screen shares the static table; every other kind fills its own 256 entries, which
    // bitmapShownQuick reaches through the value's low byte.
    if (kind == PixelKind::Palette16) {
        mRgb565 = rgb565Table();
    } else {
        for (int v = 0; v < 256; v++) {
            int rgb[3];
            bitmapShown(kind, (uint16_t)v, rgb);
            for (int c = 0; c < 3; c++) {
                mBitmapShown[v][c] = (uint8_t)rgb[c];
            }
            mBitmapShown[v][3] = bitmapTransparent(kind, (uint16_t)v);
        }
    }
    for (int v = 0; v < 256; v++) {
        switch (kind) {
            case PixelKind::Palette16:
                // Entries past the end of a short palette become bitmap value 0.
                mBitmap[v] = v < (int)palette.size() ? palette[v] : 0;
                break;
            case PixelKind::Argb2222:
                mBitmap[v] = ARGB2222_LOOK_UP[v];
                break;
            default:
                mBitmap[v] = (uint16_t)v;
                break;
        }
        // mShown goes through mBitmap, so on a 16-bit screen it is the palette colour's shown
        // colour, not the index's.
        bitmapShown(kind, mBitmap[v], mShown[v]);
        for (int c = 0; c < 3; c++) {
            mShownF[v][c] = (float)mShown[v][c];
        }
        // A palette index is transparent only when it is index 255, whatever colour it holds; the
        // other kinds ask the format about the bitmap value.
        mTransparentValue[v] = kind == PixelKind::Palette16 ? v == kTransparentPaletteIndex
                                                            : bitmapTransparent(kind, mBitmap[v]);
    }
    switch (kind) {
        case PixelKind::Palette16:
            mTransparent = kTransparentPaletteIndex;
            for (int v = 0; v < kOpaquePaletteEntries; v++) {
                // Unused entries repeat the first; a duplicate is never nearer.
                mOpaque.push_back((uint8_t)v);
            }
            break;
        case PixelKind::Rgb332:
            mTransparent = kTransparentRgb332;
            break;
        case PixelKind::Argb2222:
            mTransparent = kTransparentArgb2222;
            break;
        // A monochrome screen has no transparent value, so mTransparent stays 0.
        case PixelKind::Mono:
            mOpaque = {0, 1};
            break;
    }
    // RGB332 and ARGB2222 take every value that is not transparent; ARGB2222 only looks at values
    // below 64.
    if (mOpaque.empty()) {
        const int count = kind == PixelKind::Argb2222 ? 64 : 256;
        for (int v = 0; v < count; v++) {
            if (!mTransparentValue[v]) {
                mOpaque.push_back((uint8_t)v);
            }
        }
    }
    // Flattened in mOpaque order, so the index NearestColour::find returns maps back through
    // mOpaque.
    std::vector<double> shown;
    for (uint8_t v : mOpaque) {
        shown.insert(shown.end(), mShown[v], mShown[v] + 3);
    }
    mSearch.set(shown.data(), mOpaque.size());
    // Monochrome answers by brightness and needs no memo; the others get 2^21 cells, one per 7-bit
    // red, green and blue.
    if (kind != PixelKind::Mono) {
        mNearest.reset(1u << 21);
    }
}

// Probes at 2, 4, 8, 16, 32 and 64 times the error past v's shown colour, stopping at the first
// probe whose nearest value is not v. Example: shown red 100 and error +3 probe red 106, then 112,
// and so on; nearest() clamps probes beyond 255.
uint8_t DeviceColours::otherSide(uint8_t v, const int error[3]) const {
    if (error[0] == 0 && error[1] == 0 && error[2] == 0) {
        return v;
    }
    const int* s = mShown[v];
    uint8_t other = v;
    for (int factor = 2; factor <= 64 && other == v; factor *= 2) {
        other =
            nearest(s[0] + error[0] * factor, s[1] + error[1] * factor, s[2] + error[2] * factor);
    }
    return other;
}

void NearestColour::set(const double* colours, size_t count) {
    mColours.assign(colours, colours + 3 * count);
    mIndex.resize(count);
    for (size_t i = 0; i < count; i++) {
        mIndex[i] = (uint32_t)i;
    }
    // Stable, so colours of equal red stay in index order.
    std::stable_sort(mIndex.begin(), mIndex.end(),
                     [&](uint32_t a, uint32_t b) { return colours[3 * a] < colours[3 * b]; });
    mRed.resize(count);
    for (size_t i = 0; i < count; i++) {
        mRed[i] = colours[3 * mIndex[i]];
    }
}

// An empty set skips the loop and returns 0. The bounds use <=, so a colour exactly as far as the
// best is still looked at and can win the lowest-index tie.
size_t NearestColour::find(const double want[3]) const {
    const size_t count = mRed.size();
    size_t up = (size_t)(std::lower_bound(mRed.begin(), mRed.end(), want[0]) - mRed.begin());
    size_t down = up;
    double best = INFINITY;
    size_t found = 0;
    auto look = [&](size_t sorted) {
        const uint32_t i = mIndex[sorted];
        const double* c = &mColours[3 * i];
        const double dr = want[0] - c[0], dg = want[1] - c[1], db = want[2] - c[2];
        const double d = dr * dr + dg * dg + db * db;
        // Equal distances go to the lower index, so the answer does not depend on which side of
        // the walk reaches a colour first.
        if (d < best || (d == best && i < found)) {
            best = d;
            found = i;
        }
    };
    while (up < count || down > 0) {
        bool going = false;
        if (up < count && (mRed[up] - want[0]) * (mRed[up] - want[0]) <= best) {
            look(up++);
            going = true;
        } else {
            // Reds only grow further from the wanted red past this point, so this side is closed
            // for good.
            up = count;
        }
        if (down > 0 && (want[0] - mRed[down - 1]) * (want[0] - mRed[down - 1]) <= best) {
            look(--down);
            going = true;
        } else {
            down = 0;
        }
        if (!going) {
            break;
        }
    }
    return found;
}

uint8_t DeviceColours::search(int r2, int g2, int b2) const {
    // Half steps keep the cell centre exact: 401 becomes 200.5.
    const double want[3] = {r2 / 2.0, g2 / 2.0, b2 / 2.0};
    return mOpaque[mSearch.find(want)];
}

uint8_t DeviceColours::nearest(int r, int g, int b) const {
    // Clamping keeps each channel within 7 bits once halved, so the key stays below the 2^21 cells
    // reset gives.
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    if (mKind == PixelKind::Mono) {
        // Luma at or above 128 is white (1); below is black (0).
        return tav::luma(r, g, b) >= 128 ? 1 : 0;
    }
    // Colours are looked up in cells of two levels a channel: fine enough to
    // lose nothing measurable, and aligned with the RGB565 rounding rule, so
    // a colour always comes back as the palette entry it rounds to when the
    // palette has it. The cell's centre (in half steps) stands for it.
    const uint32_t key = (uint32_t)(r >> 1) << 14 | (uint32_t)(g >> 1) << 7 | (uint32_t)(b >> 1);
    // Kept exclusive-ored with the transparent value, never an answer, so
    // that a cell still 0 is one not looked up yet.
    const uint8_t known = mNearest.get(key);
    if (known != 0) {
        return (uint8_t)(known ^ mTransparent);
    }
    // A channel halved to k covers levels 2k and 2k + 1, whose centre 2k + 0.5 is 4k + 1 in half
    // steps. Example: r = 201 gives k = 100, then 401, which search reads as 200.5.
    const uint8_t v = search(4 * (r >> 1) + 1, 4 * (g >> 1) + 1, 4 * (b >> 1) + 1);
    // Two threads missing the same cell both search and store one and the same answer.
    mNearest.set(key, (uint8_t)(v ^ mTransparent));
    return v;
}

} // namespace cvt
