// Writes the fuzz target's seed corpus: small valid files of every coding,
// depth and record kind. Usage: vid_fuzz_seeds <directory>
#include <stdio.h>

#include <string>

#include "vid_writer.h"

using namespace vidtest;

namespace {

Block ramp(uint8_t first) {
    Block b;
    for (int i = 0; i < 16; i++) {
        b[i] = uint8_t(first + 3 * i);
    }
    return b;
}

Palette palette(uint16_t seed) {
    Palette p(256);
    for (int i = 0; i < 256; i++) {
        p[i] = uint16_t(seed + 257 * i);
    }
    return p;
}

Header header(uint16_t w, uint16_t h, uint8_t level, uint8_t bpp, bool looping = false) {
    Header hd;
    hd.width = w;
    hd.height = h;
    hd.packLevel = level;
    hd.deviceBpp = bpp;
    hd.looping = looping;
    return hd;
}

bool checker(unsigned x, unsigned y) {
    return ((x / 3) + (y / 2)) % 2 == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    int n = 0;
    auto save = [&](const AnimationFile& file) {
        file.writeTo(dir + "/seed-" + std::to_string(n++) + ".bin");
    };

    // Levels 0..2, 8-bit, every run kind, a looping file of three frames.
    AnimationFile l2(header(10, 6, 2, 8, true));
    l2.frame(solid({1, 2, 3}) + twoColor({{4, 5, 0x8421}, {6, 7, 0xF00F}}) + raw({ramp(9)}));
    l2.frame(skip(3) + solid({70, 80, 90}));
    l2.frame(raw({ramp(100), ramp(150), ramp(200)}) + skip(3));
    save(l2);

    // Levels 0..2, 16-bit with palettes.
    AnimationFile p16(header(8, 8, 1, 16));
    p16.frameWithPalette(palette(1), solid({1, 2, 3, 4}));
    p16.frame(skip(2) + twoColor({{9, 10, 0x0FF0}, {11, 12, 0x1234}}));
    p16.frameWithPalette(palette(7), raw({ramp(0)}) + skip(3));
    save(p16);

    // Levels 3..8: rows of runs, multi-colour blocks of every size.
    AnimationFile l5(header(12, 8, 5, 8));
    l5.frame(multiColor({twoColorBlock(9, 1, 0xAAAA), twoColorBlock(2, 3, 0x5555),
                         colorsBlock({1, 2, 3}, 0x0F0F, 0x00FF)}) +
             multiColor({colorsBlock({1, 2, 3, 4, 5, 6}, 0x1111, 0x2222, 0x4444),
                         twoColorBlock(0, 1, 1)}) +
             raw({ramp(40)}));
    l5.frame(skip(3) + solid({7, 8, 9}));
    save(l5);

    // Level 9: sorted-raw blocks of every type.
    AnimationFile l9(header(16, 8, 9, 16, true));
    l9.frameWithPalette(palette(3),
                        sortedRaw({planesBlock(0, {1, 2, 3}), planesBlock(4, {1, 2, 3, 4, 5, 6, 7}),
                                   basePlanesBlock(8, 0xE5, {9, 8, 7}), valuesBlock(ramp(5))}) +
                            sortedRaw({basePlanesBlock(11, 0x21, {1, 2, 3, 4, 5, 6}),
                                       plainBlock(ramp(30)), planesBlock(2, {1, 1, 1, 1, 1})}) +
                            skip(1));
    l9.frame(skip(4) + solid({1, 2, 3, 4}));
    save(l9);

    // Monochrome: a raw frame, then block frames of both kinds.
    AnimationFile mono(header(10, 6, 0, 1));
    mono.monoFrame(monoBitmap(10, 6, checker), true);
    mono.monoFrame(monoSolid({true, false, true}) + skip(3), false);
    mono.monoFrame(monoTwoByte({{0x12, 0x34}, {0x56, 0x78}, {0x9A, 0xBC}}) + skip(3), false);
    save(mono);

    // An ARGB2222 file with values above 63 (transparent) and extra data.
    Header extra = header(4, 4, 2, 8);
    extra.extra = {1, 2, 3};
    AnimationFile argb(extra);
    argb.frame(raw({ramp(50)}));
    save(argb);
    return 0;
}
