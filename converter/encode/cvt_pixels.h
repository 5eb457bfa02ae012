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

// One picture's colours as the ordered dither takes them at each place
// (cvt_dither.h): how many pixels take each RGB565 colour, and the sum of
// their exact colours (channels reduced). Kept from picture to picture: of
// a picture the size of the last, only the 4x4 blocks that changed are
// counted again.
class DitheredColours {
public:
    explicit DitheredColours(int channelBits);
    void set(const Image& picture);
    // f(colour, count, sums) for every colour the picture has.
    template <typename F>
    void forEach(F f) const {
        for (uint16_t c : mListed) {
            if (mCount[c] != 0) {
                f(c, mCount[c], &mSums[3 * (size_t)c]);
            }
        }
    }

private:
    // Counts the pixels of a part of a picture in (one) or out (minus one).
    void count(const Image& picture, int x0, int y0, int x1, int y1, int sign);

    int mChannelBits;
    Image mLast;
    std::vector<uint32_t> mCount;   // by RGB565
    std::vector<uint64_t> mSums;    // r g b by RGB565
    std::vector<uint16_t> mListed;  // every colour counted since the last tidy
    std::vector<uint8_t> mIsListed; // by RGB565
};

// The palette of a 16-bit device, from every picture of the clip: the
// colours their ordered dither takes when there are at most 255, else the
// nearest merged (up to kMergedColours) or median cut refined by weighted
// k-means.
class PaletteBuilder {
public:
    explicit PaletteBuilder(int channelBits);
    void add(const DitheredColours& picture);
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
    // The palette last built, until a picture is added.
    mutable std::vector<uint16_t> mBuilt;
};

// Maps pictures to values. Where a colour falls between the screen's
// colours, pixels are dithered between the two around it by the ordered
// threshold (cvt_dither.h): the mix's share of the farther colour is the
// colour's share of the way to it, so the colour an eye averages over a few
// pixels is the picture's. A colour screen is dithered channel by channel,
// between the levels it shows (a 16-bit screen's RGB565, looked up in its
// palette; where the palette lacks the colour the dither makes, the pixel
// is dithered between the two palette colours around its own). A
// monochrome screen is dithered on brightness.
class PixelMapper {
public:
    PixelMapper(PixelKind kind, int channelBits, const std::vector<uint16_t>& palette);
    ~PixelMapper();
    PixelMapper(const PixelMapper&) = delete;
    PixelMapper& operator=(const PixelMapper&) = delete;

    // How many mappings (each with its tables) are alive in the process, and
    // the most that were at once since the count was last reset: memory
    // must not grow with a clip's palettes.
    static int alive();
    static int mostAlive();
    static void resetMostAlive();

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
    // screen each channel has its own two levels (level indices); on a
    // 16-bit one the pixel has the two palette colours around it, and on a
    // monochrome one its two values. Equal levels or values: the colour is
    // taken alone (the screen has it, or nearly).
    struct DitherPair {
        uint8_t lo[3], hi[3];
        uint8_t v0, v1;
    };
    void ditherPair(const int rgb[3], DitherPair& out) const;
    // Whether the screen has few colours (8 bits a pixel): there flat groups
    // of colours band where a mix between them does not, and a block's
    // pixels are placed channel by channel. Then the level a value has in a
    // channel, what a level shows, and the value of three levels (the
    // nearest opaque colour to what they show, should the screen have no
    // value for them).
    bool fewColours() const { return mKind == PixelKind::Rgb332 || mKind == PixelKind::Argb2222; }
    int levelOf(uint8_t v, int c) const {
        return (mColours.bitmapValue(v) >> mShift[c]) & (mLevels.levels(c) - 1);
    }
    int levelShown(int c, int level) const { return mLevels.shown(c, level); }
    uint8_t compose(const int level[3], const int rgb[3]) const;
    // Reduces a source colour to the channel depth the mapping uses.
    // (Inline: every pixel of every picture is reduced.)
    void reduce(const uint8_t* px, int rgb[3]) const {
        for (int c = 0; c < 3; c++) {
            rgb[c] = mChannelBits >= 8 ? px[c] : reduceChannel(px[c], mChannelBits);
        }
    }

private:
    // Channel c's threshold at x, y: the same for every channel of a 16-bit
    // screen (a block then takes few of its palette's colours), moved a
    // pixel or two apart on an 8-bit one (cvt_dither.h).
    int threshold(int x, int y, int c) const;
    uint8_t mapPalette(int x, int y, const int rgb[3]) const;
    // The palette's two colours around rgb and the share of the way to the
    // second, in 64ths.
    void palettePair(const int rgb[3], uint8_t& c1, uint8_t& c2, int& share) const;

    PixelKind mKind;
    int mChannelBits;
    DeviceColours mColours;
    // Colour screens: each channel's levels, and its place in the value
    // the bitmap holds (a 16-bit screen's RGB565).
    ChannelLevels mLevels;
    int mShift[3] = {0, 0, 0};
    // 16-bit screens: the palette entry of each RGB565 colour (0xFFFF: none),
    // and the palette's two colours around each, filled on first use.
    std::vector<uint16_t> mIndexOf;
    Memo<uint32_t> mPairs;
};

} // namespace cvt

#endif
