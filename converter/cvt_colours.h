// What a device's screen shows for each value its file can store, and the
// one rounding rule from a source colour to a stored value. Everything that
// chooses a value (palette, mapping, block coding) and everything that
// scores one (tests, benchmarks) goes through here.
#ifndef CVT_COLOURS_H
#define CVT_COLOURS_H

#include <stdint.h>

#include <vector>

#include "cvt_device.h"

namespace cvt {

// Values that stand for "transparent" in each kind's file.
const uint8_t kTransparentRgb332 = 0xE3;
const uint8_t kTransparentArgb2222 = 64;
const uint8_t kTransparentPaletteIndex = 255; // its colour is 0xFFFF
const uint16_t kTransparentRgb565 = 0xFFFF;
const int kOpaquePaletteEntries = 255;

// RGB565 of a colour: each channel rounded to the nearest level the screen
// shows (red and blue as r5 << 3, green as g6 << 2), with opaque white
// nudged off the transparent value.
uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b);
// What a 16-bit screen shows for an RGB565 colour.
void rgb565Shown(uint16_t c, int rgb[3]);

// Squared distance of two colours: the measure every choice minimises, the
// same one PSNR counts.
inline int colourDistance(const int a[3], const int b[3]) {
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// How close what a screen shows is to the pictures it should show: the
// squared error over every seen pixel's channels, as PSNR. Pixels the
// source leaves transparent are not counted: the watch face shows there.
class Fidelity {
public:
    // source: an RGBA pixel; shown: the colour on the screen.
    void add(const uint8_t* source, const int shown[3]) {
        if (source[3] < 128) {
            return;
        }
        for (int c = 0; c < 3; c++) {
            const double d = source[c] - shown[c];
            mSum += d * d;
        }
        mCount += 3;
    }
    void add(const Fidelity& other) {
        mSum += other.mSum;
        mCount += other.mCount;
    }
    // In dB; 99 when nothing differs (or nothing was counted).
    double psnr() const;

private:
    double mSum = 0;
    long mCount = 0;
};

// The nearest of a set of colours, found by walking outward from the wanted
// red through the colours sorted by red: the walk stops once red alone is
// further than the best found. Ties go to the lowest index.
class NearestColour {
public:
    // count colours of three channels each.
    void set(const double* colours, size_t count);
    size_t find(const double want[3]) const;

private:
    std::vector<double> mColours;
    std::vector<double> mRed;     // sorted
    std::vector<uint32_t> mIndex; // the colour of each sorted red
};

class DeviceColours {
public:
    // palette: a 16-bit device's 256 RGB565 colours (ignored otherwise).
    DeviceColours(PixelKind kind, const std::vector<uint16_t>& palette = {});

    PixelKind kind() const { return mKind; }
    uint8_t transparent() const { return mTransparent; }
    bool isTransparent(uint8_t v) const { return mTransparentValue[v] != 0; }
    // What the screen shows for a stored value (monochrome: grey 0 or 255).
    const int* shown(uint8_t v) const { return mShown[v]; }

    // Squared distance from an opaque value's colour to the nearest other
    // opaque colour.
    int gapToNeighbour(uint8_t v) const { return mGap[v]; }

    // The opaque value the screen shows nearest to a colour. Monochrome
    // compares brightness.
    uint8_t nearest(int r, int g, int b) const;
    uint8_t nearest(const int rgb[3]) const { return nearest(rgb[0], rgb[1], rgb[2]); }

private:
    // The nearest opaque value to a colour given in half steps (twice its
    // channels).
    uint8_t search(int r2, int g2, int b2) const;

    PixelKind mKind;
    uint8_t mTransparent = 0;
    uint8_t mTransparentValue[256] = {};
    int mShown[256][3] = {};
    int mGap[256] = {};
    std::vector<uint8_t> mOpaque; // the values a pixel that is seen may take
    NearestColour mSearch;
    // Nearest value by cell of 2 x 2 x 2 colours, filled on first use; the
    // transparent value, never an answer, marks a cell not looked up yet.
    mutable std::vector<uint8_t> mNearest;
};

// Brightness 0..255 of a colour, as a monochrome screen is chosen by.
inline int luma(int r, int g, int b) {
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

} // namespace cvt

#endif
