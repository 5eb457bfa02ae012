// From RGBA pictures to the values a device's file stores per pixel: the
// palette of a 16-bit device, and the mapping of each picture.
#ifndef CVT_PIXELS_H
#define CVT_PIXELS_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "cvt_colours.h"
#include "cvt_device.h"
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
    // 256 RGB565 colours; entry 255 is the transparent 0xFFFF.
    std::vector<uint16_t> build() const;

private:
    int mChannelBits;
    std::vector<uint32_t> mHistogram; // by RGB565
    std::vector<uint64_t> mSums;      // of the exact colours, r g b by RGB565
};

// Maps pictures to values. Dithering (quality 2 and 3) is ordered, between
// the two device colours around a pixel, and only on smooth gradients: flat
// areas and detail map to the nearest colour. It depends only on the pixel,
// its neighbours and its position, so an unchanged area gives unchanged
// values in every frame.
class PixelMapper {
public:
    PixelMapper(PixelKind kind, int quality, int channelBits, const std::vector<uint16_t>& palette);

    const DeviceColours& colours() const { return mColours; }
    // One value per pixel (monochrome: 0 or 1). Pixels with alpha below 128
    // take the transparent value (monochrome: 0); no others do. With
    // `changed` (per 4x4 block, raster order), only the changed blocks are
    // mapped again; `out` holds the others from the last picture.
    void map(const Image& in, std::vector<uint8_t>& out,
             const std::vector<uint8_t>* changed = nullptr) const;

private:
    uint8_t mapPixel(const Image& in, int x, int y, const int rgb[3]) const;

    PixelKind mKind;
    int mQuality;
    int mChannelBits;
    DeviceColours mColours;
};

} // namespace cvt

#endif
