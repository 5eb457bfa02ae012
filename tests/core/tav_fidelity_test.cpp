// The fidelity measure every figure and every encoder choice rests on.
#include "tav_fidelity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Picture {
    int width, height;
    std::vector<uint8_t> rgba;
    Picture(int w, int h, uint8_t grey) : width(w), height(h), rgba((size_t)w * h * 4, grey) {
        for (size_t i = 3; i < rgba.size(); i += 4) {
            rgba[i] = 255;
        }
    }
    uint8_t* at(int x, int y) { return &rgba[((size_t)y * width + x) * 4]; }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    }
    tav::PictureView view() const {
        tav::PictureView v;
        v.width = width;
        v.height = height;
        v.rgb = rgba.data();
        v.step = 4;
        v.alpha = rgba.data() + 3;
        v.alphaStep = 4;
        return v;
    }
};

tav::Fidelity measure(const Picture& source, const Picture& shown,
                      tav::Channels channels = tav::Channels::Rgb) {
    tav::Fidelity f;
    EXPECT_TRUE(f.add(source.view(), shown.view(), channels));
    return f;
}

// One pixel in the middle of a 13 x 13 grey picture is 10 too bright in
// every channel. Every pixel its blur reaches has its whole window inside
// the picture, so by hand: the blurred difference at offset (dx, dy) is
// 10 k(dx) k(dy), and its squares sum to 100 (sum of k squared) squared,
// per channel. With k = 0.399050, 0.242036, 0.054005, 0.004433 (the
// sampled Gaussian of sigma 1, normalised over offsets -3..3) the sum of
// k squared is 0.282275, so the seen squares are 300 x 0.0796794 = 23.904
// over 507 samples: 61.40 dB. Pixel PSNR: 300 over 507 samples, 50.41 dB.
TEST(SeenPsnr, MatchesTheHandComputedValueOfOneBrightPixel) {
    const double* k = tav::seenKernel();
    EXPECT_NEAR(0.399050, k[0], 1e-6);
    EXPECT_NEAR(0.242036, k[1], 1e-6);
    EXPECT_NEAR(0.054005, k[2], 1e-6);
    EXPECT_NEAR(0.004433, k[3], 1e-6);

    const Picture source(13, 13, 100);
    Picture shown = source;
    shown.set(6, 6, 110, 110, 110);
    const tav::Fidelity f = measure(source, shown);
    EXPECT_EQ(13 * 13 * 3, f.samples());
    EXPECT_NEAR(23.904, f.seenSquares(), 0.002);
    EXPECT_DOUBLE_EQ(300.0, f.pixelSquares());
    EXPECT_NEAR(61.40, f.seenPsnr(), 0.01);
    EXPECT_NEAR(50.41, f.pixelPsnr(), 0.01);
    EXPECT_FALSE(f.identical());
}

TEST(SeenPsnr, IdenticalPicturesAndPicturesWithNothingShown) {
    Picture source(9, 7, 40);
    source.set(3, 3, 200, 10, 90);
    const tav::Fidelity same = measure(source, source);
    EXPECT_TRUE(same.counted());
    EXPECT_TRUE(same.identical());
    EXPECT_EQ(tav::kIdenticalPsnr, same.seenPsnr());
    EXPECT_EQ(tav::kIdenticalPsnr, same.pixelPsnr());

    // A fully transparent source shows nothing to compare.
    Picture clear = source;
    for (size_t i = 3; i < clear.rgba.size(); i += 4) {
        clear.rgba[i] = 127;
    }
    const tav::Fidelity none = measure(clear, Picture(9, 7, 255));
    EXPECT_FALSE(none.counted());
    EXPECT_EQ(tav::kIdenticalPsnr, none.seenPsnr());

    tav::Fidelity mismatch;
    EXPECT_FALSE(mismatch.add(source.view(), Picture(9, 8, 40).view(), tav::Channels::Rgb));
    EXPECT_FALSE(mismatch.counted());
}

// What the measure is for: a fine dither of the right mean is close as
// seen and far as pixels; a flat band of the wrong level is far both ways.
TEST(SeenPsnr, ADitherAveragesOutAndABandDoesNot) {
    const Picture source(32, 32, 128);
    Picture dither(32, 32, 0), band(32, 32, 109);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            const uint8_t v = (x + y) % 2 ? 255 : 0;
            dither.set(x, y, v, v, v);
        }
    }
    const tav::Fidelity dithered = measure(source, dither);
    const tav::Fidelity banded = measure(source, band);
    EXPECT_LT(dithered.pixelPsnr(), 7.0);
    EXPECT_GT(dithered.seenPsnr(), 30.0);
    EXPECT_NEAR(banded.pixelPsnr(), banded.seenPsnr(), 0.01);
    EXPECT_GT(dithered.seenPsnr(), banded.seenPsnr() + 5.0);
}

// Transparent pixels of the source are left out of the sums and of the
// blur: what the screen shows there changes nothing.
TEST(SeenPsnr, TransparentSourcePixelsCountNowhere) {
    Picture source(12, 10, 90);
    for (int y = 0; y < 10; y++) {
        for (int x = 6; x < 12; x++) {
            source.at(x, y)[3] = 0;
        }
    }
    Picture shown = source;
    shown.set(2, 4, 120, 90, 60);
    const tav::Fidelity a = measure(source, shown);
    for (int y = 0; y < 10; y++) {
        for (int x = 6; x < 12; x++) {
            shown.set(x, y, 255, 0, 255);
        }
    }
    const tav::Fidelity b = measure(source, shown);
    EXPECT_EQ(6 * 10 * 3, b.samples());
    EXPECT_DOUBLE_EQ(a.seenSquares(), b.seenSquares());
    EXPECT_DOUBLE_EQ(a.pixelSquares(), b.pixelSquares());
}

// A monochrome screen is measured on brightness alone: red shown as a
// grey of its luma agrees.
TEST(SeenPsnr, LumaComparesBrightnessOnly) {
    Picture red(8, 8, 0), grey(8, 8, 0);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            red.set(x, y, 255, 0, 0);
            const uint8_t l = (uint8_t)tav::luma(255, 0, 0);
            grey.set(x, y, l, l, l);
        }
    }
    EXPECT_EQ(76, tav::luma(255, 0, 0));
    const tav::Fidelity f = measure(red, grey, tav::Channels::Luma);
    EXPECT_TRUE(f.identical());
    EXPECT_EQ(64, f.samples());
    EXPECT_LT(measure(red, grey).pixelPsnr(), 10.0);
}

// Sums over pictures add up: two pictures measured together give the
// PSNR of their summed squares.
TEST(SeenPsnr, PicturesAddUpBeforeThePsnrIsTaken) {
    const Picture source(10, 10, 50);
    Picture off = source;
    off.set(5, 5, 80, 80, 80);
    tav::Fidelity both = measure(source, off);
    both.add(measure(source, source));
    const tav::Fidelity one = measure(source, off);
    EXPECT_EQ(2 * one.samples(), both.samples());
    EXPECT_NEAR(one.seenPsnr() + 10 * std::log10(2.0), both.seenPsnr(), 1e-9);
}

tav::Banding banding(const Picture& source, const Picture& shown,
                     tav::Channels channels = tav::Channels::Rgb) {
    tav::Banding b;
    EXPECT_TRUE(b.add(source.view(), shown.view(), channels));
    return b;
}

// By hand: a flat picture shown 4 levels too bright everywhere is 4 levels
// off once blurred, at every pixel, and every pixel is smooth. One pixel
// 200 too bright in the middle of a flat 41 x 41 picture is blurred to
// 200 k(dx) k(dy), k the sampled Gaussian of sigma 2.5 normalised over
// offsets -8..8 (k(0) = 0.159676, k(1) = 0.147399); the 99.9th percentile
// of 1681 pixels by nearest rank is the 1680th smallest, the second
// largest: 200 k(0) k(1) = 4.7072, 4.703125 to 1/64 of a level.
TEST(Banding, MatchesHandComputedValues) {
    const double* k = tav::bandingKernel();
    EXPECT_NEAR(0.159676, k[0], 1e-6);
    EXPECT_NEAR(0.147399, k[1], 1e-6);

    const tav::Banding offset = banding(Picture(40, 40, 100), Picture(40, 40, 104));
    EXPECT_EQ(40u * 40u, offset.smoothPixels());
    EXPECT_DOUBLE_EQ(4.0, offset.levels());

    const Picture flat(41, 41, 200);
    Picture shown = flat;
    shown.set(20, 20, 0, 0, 0); // 200 too dark in every channel
    const tav::Banding one = banding(flat, shown);
    EXPECT_EQ(41u * 41u, one.smoothPixels());
    EXPECT_DOUBLE_EQ(4.703125, one.levels());
    EXPECT_DOUBLE_EQ(0.0, banding(flat, flat).levels());
}

// What the measure is for: a ramp shown in flat bands 16 levels apart is
// several levels off across each band; the same steps ordered-dithered
// average out to the ramp.
TEST(Banding, ABandedRampBandsAndADitheredOneDoesNot) {
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int w = 256, h = 32;
    Picture ramp(w, h, 0), banded(w, h, 0), dithered(w, h, 0);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const int v = 64 + x / 4;
            ramp.set(x, y, (uint8_t)v, (uint8_t)v, (uint8_t)v);
            const int b = (v + 8) / 16 * 16;
            banded.set(x, y, (uint8_t)b, (uint8_t)b, (uint8_t)b);
            const int d = v / 16 * 16 + ((v % 16) > kBayer[y % 4][x % 4] ? 16 : 0);
            dithered.set(x, y, (uint8_t)d, (uint8_t)d, (uint8_t)d);
        }
    }
    const tav::Banding bands = banding(ramp, banded);
    const tav::Banding dither = banding(ramp, dithered);
    EXPECT_GT(bands.smoothPixels(), (uint64_t)(w * h) * 9 / 10);
    EXPECT_GT(bands.levels(), 6.0);
    EXPECT_LT(dither.levels(), 1.0);
}

// Near an edge (a raw pixel far from the blurred value) or a transparent
// pixel nothing counts: only gradients are judged.
TEST(Banding, EdgesAndTransparencyAreNotSmooth) {
    const int w = 48, h = 24;
    Picture edge(w, h, 0);
    for (int y = 0; y < h; y++) {
        for (int x = w / 2; x < w; x++) {
            edge.set(x, y, 200, 200, 200);
        }
    }
    Picture off = edge;
    for (int y = 0; y < h; y++) {
        off.set(w / 2, y, 160, 160, 160); // 40 off, right at the edge
    }
    const tav::Banding atEdge = banding(edge, off);
    EXPECT_LE(atEdge.smoothPixels(), (uint64_t)(h * (w - 2 * tav::kEdgeReach - 2)));
    EXPECT_LT(atEdge.levels(), 1.0);

    Picture clear(w, h, 90);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < 8; x++) {
            clear.at(x, y)[3] = 0;
        }
    }
    const tav::Banding a = banding(clear, clear);
    EXPECT_EQ((uint64_t)(h * (w - 8 - tav::kEdgeReach)), a.smoothPixels());
    // What is shown where the source is transparent changes nothing.
    Picture shown = clear;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < 8; x++) {
            shown.set(x, y, 255, 0, 255);
        }
    }
    EXPECT_DOUBLE_EQ(0.0, banding(clear, shown).levels());
}

// A picture large enough to be measured in two halves: a transparent
// stripe across the seam takes out the rows within reach of it on both
// sides, and no others.
TEST(Banding, TransparencyAcrossTheHalvesSeam) {
    const int w = 160, h = 120;
    Picture stripe(w, h, 70);
    for (int y = h / 2 - 2; y < h / 2 + 2; y++) {
        for (int x = 0; x < w; x++) {
            stripe.at(x, y)[3] = 0;
        }
    }
    const tav::Banding b = banding(stripe, stripe);
    EXPECT_EQ((uint64_t)w * (h - 4 - 2 * tav::kEdgeReach), b.smoothPixels());
    EXPECT_DOUBLE_EQ(0.0, b.levels());
}

// Pictures add up before the percentile is taken, and a monochrome screen
// is judged on luma.
TEST(Banding, PicturesAddUpAndLumaIsOneChannel) {
    const Picture grey(20, 20, 100);
    tav::Banding both = banding(grey, Picture(20, 20, 110));
    both.add(banding(grey, grey));
    EXPECT_EQ(2u * 400u, both.smoothPixels());
    EXPECT_DOUBLE_EQ(10.0, both.levels()); // the top 0.1% are the bright half's

    Picture red(20, 20, 0), lumaGrey(20, 20, 0);
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 20; x++) {
            red.set(x, y, 255, 0, 0);
            const uint8_t l = (uint8_t)tav::luma(255, 0, 0);
            lumaGrey.set(x, y, l, l, l);
        }
    }
    EXPECT_DOUBLE_EQ(0.0, banding(red, lumaGrey, tav::Channels::Luma).levels());
    EXPECT_GT(banding(red, lumaGrey).levels(), 100.0);
}

} // namespace
