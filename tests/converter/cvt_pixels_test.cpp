// The device colours, the palette and the mapping of pictures to values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "cvt_colours.h"
#include "cvt_pixels.h"

namespace {

cvt::Image filled(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    cvt::Image img(w, h);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = r, img.rgba[i + 1] = g, img.rgba[i + 2] = b, img.rgba[i + 3] = 255;
    }
    return img;
}

// A horizontal ramp, slow enough that many pixels share a device colour.
cvt::Image ramp(int w, int h) {
    cvt::Image img(w, h);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint8_t* px = img.at(x, y);
            px[0] = (uint8_t)(40 + x * 60 / w);
            px[1] = (uint8_t)(90 + x * 50 / w);
            px[2] = (uint8_t)(120 + x * 70 / w);
            px[3] = 255;
        }
    }
    return img;
}

TEST(DeviceColours, TheRoundingRuleIsTheNearestShownLevel) {
    // (The whites that round to 0xFFFF are the one exception: their green
    // is one level down, off the transparent value.)
    for (int v = 0; v < 250; v++) {
        const uint16_t c = cvt::toRgb565((uint8_t)v, (uint8_t)v, (uint8_t)v);
        int shown[3];
        cvt::rgb565Shown(c, shown);
        // No other level of each channel is nearer.
        for (int level = 0; level < 32; level++) {
            ASSERT_LE(std::abs(shown[0] - v), std::abs(level * 8 - v)) << v;
        }
        for (int level = 0; level < 64; level++) {
            ASSERT_LE(std::abs(shown[1] - v), std::abs(level * 4 - v)) << v;
        }
    }
    EXPECT_NE(cvt::kTransparentRgb565, cvt::toRgb565(255, 255, 255));
}

TEST(DeviceColours, NearestNeverPicksTheTransparentValue) {
    // Magenta is RGB332's transparent value: an opaque magenta takes the
    // nearest other colour, one step off in red or green, not in blue.
    const cvt::DeviceColours rgb332(cvt::PixelKind::Rgb332);
    const uint8_t v = rgb332.nearest(255, 0, 255);
    EXPECT_FALSE(rgb332.isTransparent(v));
    const int want[3] = {255, 0, 255};
    EXPECT_LE(cvt::colourDistance(rgb332.shown(v), want), 37 * 37);

    const cvt::DeviceColours argb(cvt::PixelKind::Argb2222);
    for (int c = 0; c < 256; c += 17) {
        EXPECT_LT(argb.nearest(c, 255 - c, c / 2), cvt::kTransparentArgb2222);
    }
}

TEST(DeviceColours, ColoursTheDeviceHasComeBackAsThemselves) {
    const cvt::DeviceColours rgb332(cvt::PixelKind::Rgb332);
    for (int v = 0; v < 256; v++) {
        if (v != cvt::kTransparentRgb332) {
            EXPECT_EQ(v, rgb332.nearest(rgb332.shown((uint8_t)v))) << v;
        }
    }
    const cvt::DeviceColours argb(cvt::PixelKind::Argb2222);
    for (int v = 0; v < cvt::kTransparentArgb2222; v++) {
        EXPECT_EQ(v, argb.nearest(argb.shown((uint8_t)v))) << v;
    }
}

TEST(Palette, AClipOfFewColoursKeepsThemAll) {
    // 200 colours, each present in its exact 8-bit form.
    cvt::Image img(20, 10);
    std::set<uint16_t> wanted;
    for (int i = 0; i < 200; i++) {
        uint8_t* px = img.at(i % 20, i / 20);
        px[0] = (uint8_t)(i * 7 % 256), px[1] = (uint8_t)(i * 13 % 256),
        px[2] = (uint8_t)(i * 29 % 256), px[3] = 255;
        wanted.insert(cvt::toRgb565(px[0], px[1], px[2]));
    }
    cvt::PaletteBuilder builder(8);
    builder.add(img);
    const std::vector<uint16_t> palette = builder.build();
    ASSERT_EQ(256u, palette.size());
    EXPECT_EQ(cvt::kTransparentRgb565, palette[cvt::kTransparentPaletteIndex]);
    for (uint16_t c : wanted) {
        EXPECT_NE(palette.end(), std::find(palette.begin(), palette.end(), c)) << c;
    }
    // Mapped, each pixel shows its own colour.
    const cvt::PixelMapper mapper(cvt::PixelKind::Palette16, 3, 8, palette);
    std::vector<uint8_t> values;
    mapper.map(img, values);
    for (int i = 0; i < 200; i++) {
        const uint8_t* px = img.at(i % 20, i / 20);
        EXPECT_EQ(cvt::toRgb565(px[0], px[1], px[2]), palette[values[i]]) << i;
    }
}

// Many colours in a part of the colour space: the palette goes where the
// clip's colours are, far closer than evenly spread colours.
TEST(Palette, ManyColoursAreFittedToTheClip) {
    cvt::Image img(64, 64);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            uint8_t* px = img.at(x, y);
            px[0] = (uint8_t)(100 + x), px[1] = (uint8_t)(80 + y), px[2] = (uint8_t)(60 + (x ^ y));
            px[3] = 255;
        }
    }
    cvt::PaletteBuilder builder(8);
    builder.add(img);
    const std::vector<uint16_t> palette = builder.build();
    const cvt::PixelMapper mapper(cvt::PixelKind::Palette16, 1, 8, palette);
    const cvt::DeviceColours even(cvt::PixelKind::Rgb332);
    std::vector<uint8_t> values;
    mapper.map(img, values);
    double ours = 0, spread = 0;
    for (int i = 0; i < 64 * 64; i++) {
        const int src[3] = {img.rgba[i * 4], img.rgba[i * 4 + 1], img.rgba[i * 4 + 2]};
        ours += cvt::colourDistance(mapper.colours().shown(values[i]), src);
        spread += cvt::colourDistance(even.shown(even.nearest(src)), src);
    }
    EXPECT_LT(ours, spread / 10);
}

TEST(Dithering, FlatAreasGetOneValueAtEveryQuality) {
    const cvt::PixelKind kinds[] = {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222, cvt::PixelKind::Mono};
    const cvt::Image flat = filled(24, 16, 93, 141, 60); // between every device's colours
    for (cvt::PixelKind kind : kinds) {
        std::vector<uint16_t> palette;
        if (kind == cvt::PixelKind::Palette16) {
            palette.assign(256, 0);
            palette[0] = cvt::toRgb565(80, 130, 50);
            palette[1] = cvt::toRgb565(110, 150, 70);
            palette[cvt::kTransparentPaletteIndex] = cvt::kTransparentRgb565;
        }
        for (int quality = 1; quality <= 3; quality++) {
            const cvt::PixelMapper mapper(kind, quality, 8, palette);
            std::vector<uint8_t> values;
            mapper.map(flat, values);
            EXPECT_EQ(1u, std::set<uint8_t>(values.begin(), values.end()).size())
                << "kind " << (int)kind << " quality " << quality;
        }
    }
}

// On a gradient, High mixes the two colours around each pixel, so the
// colour the eye averages over a few pixels is nearer the picture; without
// dithering the gradient falls into flat bands.
TEST(Dithering, GradientsLookCloserWithDithering) {
    const cvt::Image picture = ramp(64, 16);
    for (cvt::PixelKind kind : {cvt::PixelKind::Rgb332, cvt::PixelKind::Argb2222}) {
        double bandError[4] = {0, 0, 0, 0};
        for (int quality : {1, 3}) {
            const cvt::PixelMapper mapper(kind, quality, 8, {});
            std::vector<uint8_t> values;
            mapper.map(picture, values);
            // Mean colour of each 4 x 4 area against the picture's.
            for (int by = 0; by < 16; by += 4) {
                for (int bx = 0; bx < 64; bx += 4) {
                    for (int c = 0; c < 3; c++) {
                        double shown = 0, want = 0;
                        for (int i = 0; i < 16; i++) {
                            const int x = bx + i % 4, y = by + i / 4;
                            shown += mapper.colours().shown(values[y * 64 + x])[c];
                            want += picture.at(x, y)[c];
                        }
                        bandError[quality] += std::pow((shown - want) / 16, 2);
                    }
                }
            }
        }
        EXPECT_LT(bandError[3], bandError[1] * 0.7) << "kind " << (int)kind;
    }
}

// An area the picture does not change keeps its values while something
// moves elsewhere.
TEST(Dithering, AnUnchangedAreaKeepsItsValues) {
    cvt::Image a = ramp(64, 32);
    cvt::Image b = a;
    for (int y = 20; y < 30; y++) {
        for (int x = 40; x < 60; x++) {
            uint8_t* px = b.at(x, y);
            px[0] = 250, px[1] = 20, px[2] = 20;
        }
    }
    for (cvt::PixelKind kind : {cvt::PixelKind::Rgb332, cvt::PixelKind::Mono}) {
        for (int quality = 1; quality <= 3; quality++) {
            const cvt::PixelMapper mapper(kind, quality, 8, {});
            std::vector<uint8_t> va, vb;
            mapper.map(a, va);
            mapper.map(b, vb);
            for (int y = 0; y < 32; y++) {
                for (int x = 0; x < 64; x++) {
                    // Pixels within two of the change see it among their
                    // neighbours.
                    if (y >= 18 && y < 32 && x >= 38 && x < 62) {
                        continue;
                    }
                    ASSERT_EQ(va[y * 64 + x], vb[y * 64 + x]) << "kind " << (int)kind << " quality "
                                                              << quality << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Mapping, TransparencyIsExactOnEveryKind) {
    cvt::Image img = ramp(16, 8);
    for (int i = 0; i < 16 * 8; i += 3) {
        img.rgba[i * 4 + 3] = (uint8_t)(i % 2 ? 127 : 128); // just below and at the limit
    }
    const cvt::PixelKind kinds[] = {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222};
    for (cvt::PixelKind kind : kinds) {
        cvt::PaletteBuilder builder(8);
        builder.add(img);
        const cvt::PixelMapper mapper(kind, 3, 8, builder.build());
        std::vector<uint8_t> values;
        mapper.map(img, values);
        for (int i = 0; i < 16 * 8; i++) {
            EXPECT_EQ(img.rgba[i * 4 + 3] < 128, mapper.colours().isTransparent(values[i]))
                << "kind " << (int)kind << " pixel " << i;
        }
    }
}

} // namespace
