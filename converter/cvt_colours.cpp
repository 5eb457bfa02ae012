/*
 * Gives every value a file can store the colour its screen shows, collects the opaque values a
 * seen pixel may take, and answers the nearest opaque value to a colour. DeviceColours builds both
 * tables once in its constructor. nearest() then looks colours up in a cache of 2x2x2 cells that
 * is filled on first use, each cell answered once by the linear search().
 */
#include "cvt_colours.h"

#include <algorithm>
#include <climits>

extern "C" const unsigned char ARGB2222_LOOK_UP[256];

namespace cvt {

// Adding half a step before the shift rounds to the nearest level, and min() keeps the top channel
// values in range: r=255 gives (259>>3)=32, clamped to 31.
uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b) {
    const int r5 = std::min(31, (r + 4) >> 3);
    const int g6 = std::min(63, (g + 2) >> 2);
    const int b5 = std::min(31, (b + 4) >> 3);
    const uint16_t c = (uint16_t)(r5 << 11 | g6 << 5 | b5);
    // Only opaque white reaches 0xFFFF; 0xFFDF is that white with green one level lower (62).
    return c == kTransparentRgb565 ? 0xFFDF : c;
}

void rgb565Shown(uint16_t c, int rgb[3]) {
    // Levels are shifted back without filling the low bits, so the top red level shows as 248, not
    // 255.
    rgb[0] = (c >> 11) << 3;
    rgb[1] = ((c >> 5) & 0x3F) << 2;
    rgb[2] = (c & 0x1F) << 3;
}

DeviceColours::DeviceColours(PixelKind kind, const std::vector<uint16_t>& palette) : mKind(kind) {
    for (int v = 0; v < 256; v++) {
        int* rgb = mShown[v];
        switch (kind) {
            case PixelKind::Palette16:
                rgb565Shown(v < (int)palette.size() ? palette[v] : 0, rgb);
                mTransparentValue[v] = v == kTransparentPaletteIndex;
                break;
            case PixelKind::Rgb332:
                rgb[0] = ((v >> 5) & 7) * 255 / 7;
                rgb[1] = ((v >> 2) & 7) * 255 / 7;
                rgb[2] = (v & 3) * 0x55;
                mTransparentValue[v] = v == kTransparentRgb332;
                break;
            case PixelKind::Argb2222: {
                const uint8_t c = ARGB2222_LOOK_UP[v];
                rgb[0] = ((c >> 4) & 3) * 0x55;
                rgb[1] = ((c >> 2) & 3) * 0x55;
                rgb[2] = (c & 3) * 0x55;
                // Every value from kTransparentArgb2222 up counts as transparent.
                mTransparentValue[v] = v >= kTransparentArgb2222;
                break;
            }
            case PixelKind::Mono:
                rgb[0] = rgb[1] = rgb[2] = v == 1 ? 255 : 0;
                mTransparentValue[v] = 0;
                break;
        }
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
        case PixelKind::Mono:
            mOpaque = {0, 1};
            break;
    }
    // Rgb332 and Argb2222 take each value that is not transparent; Argb2222 looks only at its
    // first 64.
    if (mOpaque.empty()) {
        const int count = kind == PixelKind::Argb2222 ? 64 : 256;
        for (int v = 0; v < count; v++) {
            if (!mTransparentValue[v]) {
                mOpaque.push_back((uint8_t)v);
            }
        }
    }
    // 2^21 cells are 128 per channel, 7 bits each, matching the key built in nearest().
    mNearest.assign(1u << 21, kUnknown);
}

uint8_t DeviceColours::search(int r2, int g2, int b2) const {
    int best = INT_MAX;
    uint8_t value = mOpaque.front();
    for (uint8_t v : mOpaque) {
        const int* c = mShown[v];
        // Doubling the shown colour puts it in half steps too, so a cell's centre compares without
        // fractions. The strict < keeps the earliest of equally near values.
        const int dr = r2 - 2 * c[0], dg = g2 - 2 * c[1], db = b2 - 2 * c[2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            value = v;
        }
    }
    return value;
}

uint8_t DeviceColours::nearest(int r, int g, int b) const {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    if (mKind == PixelKind::Mono) {
        return luma(r, g, b) >= 128 ? 1 : 0;
    }
    // Colours are looked up in cells of two levels a channel: fine enough to
    // lose nothing measurable, and aligned with the RGB565 rounding rule, so
    // a colour always comes back as the palette entry it rounds to when the
    // palette has it. The cell's centre (in half steps) stands for it.
    const uint32_t key = (uint32_t)(r >> 1) << 14 | (uint32_t)(g >> 1) << 7 | (uint32_t)(b >> 1);
    uint16_t& known = mNearest[key];
    if (known == kUnknown) {
        // For r=201 the cell is 200..201 and its centre 200.5 is passed as 401.
        known = search(4 * (r >> 1) + 1, 4 * (g >> 1) + 1, 4 * (b >> 1) + 1);
    }
    return (uint8_t)known;
}

} // namespace cvt
