// From RGBA pictures to the values a device's file stores per pixel: the
// palette of a 16-bit device, and the mapping of each picture.
#ifndef CVT_PIXELS_H
#define CVT_PIXELS_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "cvt_colours.h"
#include "cvt_device.h"
#include "cvt_dither.h"
#include "cvt_image.h"

namespace cvt {

// channelBits 1..8: the colour depth each channel is reduced to before the
// device's colours are chosen (8: untouched).
uint8_t reduceChannel(uint8_t v, int channelBits);

// The palette of a 16-bit device, from every picture of the clip: the
// clip's own colours when it has at most 255 (after the rounding rule),
// otherwise median cut refined by weighted k-means.
class PaletteBuilder {
public:
    explicit PaletteBuilder(int channelBits);
    void add(const Image& picture);
    // Adds another builder's pictures.
    void merge(const PaletteBuilder& other);
    bool empty() const { return mPixels == 0; }
    // 256 RGB565 colours; entry 255 is the transparent 0xFFFF.
    std::vector<uint16_t> build() const;
    // The squared error of the pictures' colours shown by the nearest
    // colours of a palette built here, summed over their pixels.
    double error(const std::vector<uint16_t>& palette) const;

private:
    int mChannelBits;
    std::vector<uint32_t> mHistogram; // by RGB565
    std::vector<uint64_t> mSums;      // of the exact colours, r g b by RGB565
    uint64_t mPixels = 0;
};

// Maps pictures to values. Where a colour falls between the screen's
// colours, pixels are dithered between the two around it by the ordered
// threshold (cvt_dither.h): the mix's share of the farther colour is the
// colour's share of the way to it, so the colour an eye averages over a few
// pixels is the picture's. A monochrome screen is dithered on brightness.
class PixelMapper {
public:
    PixelMapper(PixelKind kind, int channelBits, const std::vector<uint16_t>& palette);

    const DeviceColours& colours() const { return mColours; }
    // One value per pixel (monochrome: 0 or 1). Pixels with alpha below 128
    // take the transparent value (monochrome: 0); no others do. With
    // `changed` (per 4x4 block, raster order), only the changed blocks are
    // mapped again; `out` holds the others from the last picture. Rows are
    // mapped on up to `threads` threads.
    void map(const Image& in, std::vector<uint8_t>& out,
             const std::vector<uint8_t>* changed = nullptr, int threads = 1) const;
    // The value of one opaque pixel of colour rgb (channels reduced) at x, y.
    uint8_t mapPixel(int x, int y, const int rgb[3]) const;

    // What a pixel of colour rgb (channels reduced) may be dithered
    // between, for the block coder to choose where each goes. On an 8-bit
    // screen each channel has its own two levels (level indices); on the
    // others the pixel has two values. Equal levels or values: the colour
    // is taken alone (the screen has it, or nearly).
    struct Choice {
        uint8_t lo[3], hi[3];
        uint8_t v0, v1;
    };
    void choice(const int rgb[3], Choice& out) const;
    // 8-bit screens: whether channels are dithered apart; the level a value
    // has in a channel, what a level shows, and the value of three levels
    // (the nearest opaque colour to rgb should they be the transparent one).
    bool byChannel() const { return mLevels[0] > 0; }
    int levelOf(uint8_t v, int c) const { return (v >> mShift[c]) & (mLevels[c] - 1); }
    int levelShown(int c, int level) const { return mLevelShown[c][level]; }
    uint8_t compose(const int level[3], const int rgb[3]) const;
    // Reduces a source colour to the channel depth the mapping uses.
    void reduce(const uint8_t* px, int rgb[3]) const;

private:
    uint8_t mapPalette(int x, int y, const int rgb[3]) const;
    // The palette's two colours around rgb and the share of the way to the
    // second, in 64ths.
    void palettePair(const int rgb[3], uint8_t& c1, uint8_t& c2, int& share) const;

    PixelKind mKind;
    int mChannelBits;
    DeviceColours mColours;
    // 8-bit screens: by channel and source level, the screen level below
    // (or at) it and the share of the way to the next, in 64ths; each
    // channel's place in a value, its number of levels and what each shows.
    uint8_t mLevel[3][256] = {};
    uint8_t mShare[3][256] = {};
    int mShift[3] = {0, 0, 0};
    int mLevels[3] = {0, 0, 0};
    int mLevelShown[3][8] = {};
    // 16-bit screens: palettePair's answer by RGB565 colour, filled on
    // first use (0: not yet).
    Memo<uint32_t> mPairs;
};

} // namespace cvt

#endif
