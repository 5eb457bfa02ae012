// The device colours, the palette and the mapping of pictures to values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "cvt_colours.h"
#include "cvt_convert.h"
#include "cvt_pixels.h"
#include "tav_fidelity.h"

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

// A clip whose colours, as the ordered dither takes them at each place, are
// no more than 255 keeps every one: each pixel shows the colour the dither
// gives it there, and a colour the screen has shows as itself.
TEST(Palette, AClipOfFewColoursKeepsThemAll) {
    // 200 colours in their exact 8-bit form, then 40 the screen shows.
    cvt::Image img(20, 12);
    std::set<uint16_t> wanted;
    for (int i = 0; i < 240; i++) {
        const int x = i % 20, y = i / 20;
        uint8_t* px = img.at(x, y);
        px[0] = (uint8_t)(i * 7 % 256), px[1] = (uint8_t)(i * 13 % 256),
        px[2] = (uint8_t)(i * 29 % 256), px[3] = 255;
        if (i >= 200) {
            int shown[3];
            cvt::rgb565Shown(cvt::toRgb565(px[0], px[1], px[2]), shown);
            px[0] = (uint8_t)shown[0], px[1] = (uint8_t)shown[1], px[2] = (uint8_t)shown[2];
        }
        const int rgb[3] = {px[0], px[1], px[2]};
        wanted.insert(cvt::orderedRgb565(x, y, rgb));
    }
    ASSERT_LE(wanted.size(), 255u);
    cvt::PaletteBuilder builder(8);
    builder.add(img);
    const std::vector<uint16_t> palette = builder.build();
    ASSERT_EQ(256u, palette.size());
    EXPECT_EQ(cvt::kTransparentRgb565, palette[cvt::kTransparentPaletteIndex]);
    for (uint16_t c : wanted) {
        EXPECT_NE(palette.end(), std::find(palette.begin(), palette.end(), c)) << c;
    }
    const cvt::PixelMapper mapper(cvt::PixelKind::Palette16, 8, palette);
    std::vector<uint8_t> values;
    mapper.map(img, values);
    for (int i = 0; i < 240; i++) {
        const uint8_t* px = img.at(i % 20, i / 20);
        const int rgb[3] = {px[0], px[1], px[2]};
        EXPECT_EQ(cvt::orderedRgb565(i % 20, i / 20, rgb), palette[values[i]]) << i;
        if (i >= 200) {
            EXPECT_EQ(cvt::toRgb565(px[0], px[1], px[2]), palette[values[i]]) << i;
        }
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
    const cvt::DeviceColours ours16(cvt::PixelKind::Palette16, palette);
    const cvt::DeviceColours even(cvt::PixelKind::Rgb332);
    double ours = 0, spread = 0;
    for (int i = 0; i < 64 * 64; i++) {
        const int src[3] = {img.rgba[i * 4], img.rgba[i * 4 + 1], img.rgba[i * 4 + 2]};
        ours += cvt::colourDistance(ours16.shown(ours16.nearest(src)), src);
        spread += cvt::colourDistance(even.shown(even.nearest(src)), src);
    }
    EXPECT_LT(ours, spread / 10);
}

// How a picture looks as seen on a screen, its values shown as they are.
double seenPsnr(const cvt::Image& picture, const cvt::DeviceColours& screen,
                const std::vector<uint8_t>& values) {
    std::vector<uint16_t> bitmap;
    for (uint8_t v : values) {
        bitmap.push_back(screen.bitmapValue(v));
    }
    tav::Fidelity f;
    cvt::addFidelity(f, screen.kind(), picture, bitmap);
    return f.seenPsnr();
}

const cvt::PixelKind kAllKinds[] = {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222, cvt::PixelKind::Mono};

// A flat area of a colour the screen has takes that one value; a flat area
// between two colours, however near one of them, takes one fixed pattern,
// the same in every 8 x 8 tile: nothing that depends on anything but the
// colour and the place.
TEST(Dithering, FlatAreasStayFlat) {
    std::vector<uint16_t> palette(256, 0);
    palette[0] = cvt::toRgb565(80, 130, 50);
    palette[1] = cvt::toRgb565(120, 160, 70);
    palette[cvt::kTransparentPaletteIndex] = cvt::kTransparentRgb565;
    for (cvt::PixelKind kind : kAllKinds) {
        const cvt::PixelMapper mapper(kind, 8, palette);
        const cvt::DeviceColours& screen = mapper.colours();
        // The screen's own colours: one value each.
        for (uint8_t v : {(uint8_t)0, (uint8_t)1}) {
            const int* c = screen.shown(v);
            const cvt::Image flat = filled(24, 16, (uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2]);
            std::vector<uint8_t> values;
            mapper.map(flat, values);
            EXPECT_EQ(std::set<uint8_t>({v}), std::set<uint8_t>(values.begin(), values.end()))
                << "kind " << (int)kind << " value " << (int)v;
        }
        // Halfway between, and a level off a colour the screen has: one
        // pattern, tile after tile.
        const int* c = screen.shown(0);
        for (const cvt::Image& between :
             {filled(32, 24, 100, 145, 60),
              filled(32, 24, (uint8_t)(c[0] + 1), (uint8_t)c[1], (uint8_t)c[2])}) {
            std::vector<uint8_t> values;
            mapper.map(between, values);
            EXPECT_LE(std::set<uint8_t>(values.begin(), values.end()).size(),
                      kind == cvt::PixelKind::Mono ? 2u : 8u);
            for (int y = 0; y < 24; y++) {
                for (int x = 0; x < 32; x++) {
                    ASSERT_EQ(values[(y % 8) * 32 + x % 8], values[y * 32 + x])
                        << "kind " << (int)kind << " at " << x << "," << y;
                }
            }
        }
    }
}

// On a gradient the mix of the two colours around each pixel follows the
// picture, so the picture as seen is far nearer than the screen's nearest
// colours, which fall into flat bands.
TEST(Dithering, GradientsLookCloserDithered) {
    const cvt::Image picture = ramp(64, 16);
    for (cvt::PixelKind kind : kAllKinds) {
        cvt::PaletteBuilder builder(8);
        builder.add(filled(8, 8, 40, 90, 120));
        builder.add(filled(8, 8, 100, 140, 190));
        const cvt::PixelMapper mapper(kind, 8, builder.build());
        const cvt::DeviceColours& screen = mapper.colours();
        std::vector<uint8_t> dithered, nearest;
        mapper.map(picture, dithered);
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            nearest.push_back(
                screen.nearest(picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2]));
        }
        EXPECT_GT(seenPsnr(picture, screen, dithered), seenPsnr(picture, screen, nearest) + 3.0)
            << "kind " << (int)kind;
    }
}

// The value of a pixel depends on its colour and place alone: what changes
// elsewhere in the picture changes nothing else.
TEST(Dithering, AnUnchangedAreaKeepsItsValues) {
    cvt::Image a = ramp(64, 32);
    cvt::Image b = a;
    for (int y = 20; y < 30; y++) {
        for (int x = 40; x < 60; x++) {
            uint8_t* px = b.at(x, y);
            px[0] = 250, px[1] = 20, px[2] = 20;
        }
    }
    for (cvt::PixelKind kind : kAllKinds) {
        const cvt::PixelMapper mapper(kind, 8, {});
        std::vector<uint8_t> va, vb;
        mapper.map(a, va);
        mapper.map(b, vb);
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 64; x++) {
                if (y >= 20 && y < 30 && x >= 40 && x < 60) {
                    continue;
                }
                ASSERT_EQ(va[y * 64 + x], vb[y * 64 + x])
                    << "kind " << (int)kind << " at " << x << "," << y;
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
        const cvt::PixelMapper mapper(kind, 8, builder.build());
        std::vector<uint8_t> values;
        mapper.map(img, values);
        for (int i = 0; i < 16 * 8; i++) {
            EXPECT_EQ(img.rgba[i * 4 + 3] < tav::kOpaqueAlpha,
                      mapper.colours().isTransparent(values[i]))
                << "kind " << (int)kind << " pixel " << i;
        }
    }
}

} // namespace
