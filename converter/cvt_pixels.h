// From RGBA pictures to the values a device's file stores per pixel.
#ifndef CVT_PIXELS_H
#define CVT_PIXELS_H

#include <stdint.h>

#include <vector>

#include "cvt_device.h"
#include "cvt_image.h"

namespace cvt {

// Values that stand for "transparent" in each kind's file.
const uint8_t kTransparentRgb332 = 0xE3;
const uint8_t kTransparentArgb2222 = 64;
const uint8_t kTransparentPaletteIndex = 255; // its colour is 0xFFFF
const uint16_t kTransparentRgb565 = 0xFFFF;

class PixelMapper {
public:
    // quality 1: no dithering; 2 and 3: ordered dithering, which keeps
    // unchanged areas unchanged from frame to frame. channelBits 1..8: the
    // colour depth each channel is reduced to first (8: untouched).
    PixelMapper(PixelKind kind, int quality, int channelBits);

    // Looks at every frame once; a 16-bit device gets its palette here.
    void prepare(const std::vector<Image>& frames);
    // One value per pixel (monochrome: 0 or 1).
    void map(const Image& in, std::vector<uint8_t>& out) const;

    // The palette of a 16-bit device (256 RGB565 colours).
    const std::vector<uint16_t>& palette() const { return mPalette; }

private:
    uint8_t mapPixel(const uint8_t* rgba, int x, int y) const;
    uint8_t nearestPaletteIndex(uint16_t rgb565) const;

    PixelKind mKind;
    int mQuality;
    int mChannelBits;
    std::vector<uint16_t> mPalette;
    mutable std::vector<int16_t> mPaletteCache; // RGB565 value -> index, -1 unknown
};

// RGB565 of a colour, with opaque white nudged off the transparent value.
uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b);

} // namespace cvt

#endif
