// A 16-bit PNG written again at 8 bits a channel, for ffmpeg to compose.
#include "cvt_apng.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stdlib.h>

#include "temp_dir.h"

namespace {

// Every sample of an image ImageMagick wrote at 16 bits, plain and
// interlaced (Adam7's seven passes, some of them empty at this size), grey
// and colour, with and without alpha, comes back rounded to 8 bits.
TEST(SixteenBitPng, EverySampleIsRoundedAndThePassesKept) {
    if (system("convert -version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    TempDir dir;
    // PNG colour types 2 (RGB), 6 (RGBA), 0 (grey) and 4 (grey and alpha).
    for (const char* type : {"2", "6", "0", "4"}) {
        for (const char* interlace : {"None", "PNG"}) {
            const std::string path = dir.file(std::string(type) + interlace + ".png");
            const bool alpha = type[0] == '6' || type[0] == '4';
            const bool grey = type[0] == '0' || type[0] == '4';
            const std::string command =
                std::string("convert -size 13x7 'plasma:fractal' -seed 3 ") +
                (alpha ? "-alpha set -channel A -fx 'i/w' +channel " : "") +
                (grey ? "-colorspace Gray " : "") + "-depth 16 -define png:color-type=" + type +
                " -define png:bit-depth=16 -interlace " + interlace + " PNG:'" + path +
                "' 2>/dev/null";
            ASSERT_EQ(0, system(command.c_str())) << command;
            const std::string bytes = readFile(path);
            ASSERT_TRUE(cvt::isSixteenBitPng(bytes)) << path;
            std::string eight, error;
            ASSERT_TRUE(cvt::pngToEightBits(bytes, eight, error)) << path << ": " << error;
            EXPECT_FALSE(cvt::isSixteenBitPng(eight));
            int w16, h16, c16, w8, h8, c8;
            stbi_us* wide = stbi_load_16_from_memory((const stbi_uc*)bytes.data(),
                                                     (int)bytes.size(), &w16, &h16, &c16, 0);
            stbi_uc* narrow = stbi_load_from_memory((const stbi_uc*)eight.data(), (int)eight.size(),
                                                    &w8, &h8, &c8, 0);
            ASSERT_NE(nullptr, wide) << path;
            ASSERT_NE(nullptr, narrow) << path << ": " << stbi_failure_reason();
            ASSERT_EQ(w16, w8);
            ASSERT_EQ(h16, h8);
            ASSERT_EQ(c16, c8);
            for (int i = 0; i < w16 * h16 * c16; i++) {
                ASSERT_EQ((wide[i] * 255 + 32767) / 65535, narrow[i]) << path << " sample " << i;
            }
            stbi_image_free(wide);
            stbi_image_free(narrow);
        }
    }
    std::string out, error;
    EXPECT_FALSE(cvt::pngToEightBits("not a png", out, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
