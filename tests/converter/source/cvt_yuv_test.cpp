// Y4M and raw YUV sources, and alpha masks.
#include <gtest/gtest.h>

#include <string>

#include "cvt_source.h"
#include "cvt_yuv.h"
#include "temp_dir.h"

namespace {

// One frame of planes: Y filled with `y`, U and V with `u` and `v`.
std::string planes(int w, int h, int cw, int ch, uint8_t y, uint8_t u, uint8_t v) {
    // Planes follow one another with no padding: Y first, then U, then V. A 5x3 frame with 3x2
    // chroma is 15 + 6 + 6 = 27 bytes. Passing 0 for cw and ch leaves only the Y plane, as the
    // mono layout needs.
    return std::string((size_t)w * h, (char)y) + std::string((size_t)cw * ch, (char)u) +
           std::string((size_t)cw * ch, (char)v);
}

std::string y4m(const std::string& header, const std::string& frames) {
    // The header ends at the first newline, so callers give tags separated by spaces, and frames
    // that each begin with their own FRAME line.
    return "YUV4MPEG2 " + header + "\n" + frames;
}

TEST(Y4mReader, ReadsEachChromaLayoutAndItsFrameRate) {
    TempDir dir;
    // Chroma sizes for the 5x3 picture round halves up. 4:2:0 gives 3x2, 4:2:2 keeps full height
    // for 3x3, 4:4:4 matches luma, and mono has no chroma planes.
    struct Case {
        const char* colour;
        int cw, ch;
    } cases[] = {{"C420jpeg", 3, 2}, {"C422", 3, 3}, {"C444", 5, 3}, {"Cmono", 0, 0}};
    for (const auto& c : cases) {
        const std::string frame = "FRAME\n" + planes(5, 3, c.cw, c.ch, 235, 128, 128);
        // The same file is rewritten for each layout. The second frame's Y of 16 is studio black,
        // against 235 in the first.
        writeFile(dir.file("a.y4m"),
                  y4m(std::string("W5 H3 F10:1 Ip A1:1 ") + c.colour,
                      frame + "FRAME\n" + planes(5, 3, c.cw, c.ch, 16, 128, 128)));
        ASSERT_TRUE(cvt::isY4m(dir.file("a.y4m")));
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(cvt::readY4m(dir.file("a.y4m"), clip, error)) << c.colour << ": " << error;
        ASSERT_EQ(2u, clip.frames.size()) << c.colour;
        // F10:1 is ten frames a second, so each of the two frames lasts 100 ms.
        EXPECT_EQ((std::vector<int>{100, 100}), clip.delaysMs) << c.colour;
        EXPECT_EQ(5, clip.frames[0].width);
        // at(4, 2) is the last pixel of the 5x3 frame. With neutral chroma of 128, studio range
        // stretches Y 235 to 255 and Y 16 to 0. Channel 3 comes out 255 when no alpha is given.
        EXPECT_EQ(255, clip.frames[0].at(4, 2)[0]) << c.colour << ": studio white";
        EXPECT_EQ(0, clip.frames[1].at(0, 0)[1]) << c.colour << ": studio black";
        EXPECT_EQ(255, clip.frames[1].at(0, 0)[3]);
    }
}

// A rate whose frame time is no whole number of milliseconds: the frames'
// times add up to the clip's, and its records to it within one record.
TEST(Y4mReader, FrameTimesAddUpToTheClipsTime) {
    TempDir dir;
    // 30000:1001 gives frames of 33.37 ms, so 300 of them last 10010 ms; 30 and 60 a second give
    // 33.33 and 16.67 ms. Rounding every delay down alike would drift: 300 delays of 33 ms sum to
    // 9900 ms, not 10000.
    const struct {
        const char* rate;
        int frames;
        long totalMs;
    } cases[] = {{"F30:1", 300, 10000}, {"F60:1", 600, 10000}, {"F30000:1001", 300, 10010}};
    for (const auto& c : cases) {
        std::string frames;
        for (int f = 0; f < c.frames; f++) {
            frames += "FRAME\n" + planes(2, 2, 2, 2, 100, 128, 128);
        }
        writeFile(dir.file("a.y4m"), y4m(std::string("W2 H2 C444 ") + c.rate, frames));
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(cvt::openY4m(dir.file("a.y4m"), clip, error)) << c.rate << ": " << error;
        long total = 0;
        for (int d : clip.delaysMs) {
            total += d;
        }
        EXPECT_EQ(c.totalMs, total) << c.rate;
        int periodMs = 0;
        // timeline sets periodMs and returns one record per period. The records must cover the
        // whole clip and overshoot it by less than one period.
        const long records = (long)cvt::timeline(clip, 0, periodMs).size();
        EXPECT_GE(records * periodMs, c.totalMs) << c.rate;
        EXPECT_LT(records * periodMs, c.totalMs + periodMs) << c.rate;
    }
}

// Found by fuzzing: a frame rate whose frame time passes an int.
TEST(Y4mReader, AnExtremeFrameRateIsHeldWithinAFramesLimits) {
    TempDir dir;
    // Frame times of 10042200/3 s and 2147483647 s run past an int in milliseconds and are held at
    // 655350 ms. A time of 1/2147483647 s is raised to 1 ms. 655 s, or 655000 ms, is under that
    // ceiling and kept as it is.
    const struct {
        const char* rate;
        int delayMs;
    } cases[] = {{"F3:10042200", 655350},
                 {"F1:2147483647", 655350},
                 {"F2147483647:1", 1},
                 {"F1:655", 655000}};
    for (const auto& c : cases) {
        writeFile(dir.file("a.y4m"), y4m(std::string("W2 H2 C444 ") + c.rate,
                                         "FRAME\n" + planes(2, 2, 2, 2, 100, 128, 128)));
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(cvt::openY4m(dir.file("a.y4m"), clip, error)) << c.rate << ": " << error;
        EXPECT_EQ(std::vector<int>{c.delayMs}, clip.delaysMs) << c.rate;
    }
}

TEST(Y4mReader, BrokenFilesAreClearErrors) {
    TempDir dir;
    // good is one 4x2 frame with 2x1 chroma: 8 + 2 + 2 bytes after its 6-byte FRAME line.
    const std::string good = "FRAME\n" + planes(4, 2, 2, 1, 100, 128, 128);
    // Limits shown here: 20000 passes the 16384 allowed a side. 16384x16384 is 268435456 pixels,
    // four times the 67108864 allowed. 99999999999 fits no int and so yields no usable size.
    const std::pair<std::string, std::string> cases[] = {
        {y4m("W4 H2 F25:1", good.substr(0, good.size() - 1)), "ends inside frame 1"},
        {y4m("W4 H2 F25:1 C411", good), "colour space 411"},
        {y4m("W0 H2", good), "no usable frame size"},
        {y4m("W4 H2 F25:0", good), "frame rate"},
        {y4m("W4 H2", ""), "holds no frame"},
        {y4m("W4 H2", "FRAM\n"), "does not start with FRAME"},
        {y4m("W99999999999 H2", good), "no usable frame size"},
        {y4m("W20000 H2", good), "(20000x2) is too large: at most 16384 pixels a side"},
        {y4m("W16384 H16384", good), "too large: at most 67108864 pixels"},
        {y4m("W4 H2 " + std::string(5000, 'X'), good), "not a Y4M file"},
        // Two bytes a sample: two 8-bit frames' worth would read as one.
        {y4m("W4 H2 C420p10", good + good), "colour space 420p10 is not supported"},
        {y4m("W4 H2 C422p10", good + good), "colour space 422p10 is not supported"},
        {y4m("W4 H2 Cmono16", good), "colour space mono16"},
        // Junk after the last frame is damage, however long its line.
        {y4m("W4 H2 C420", good + std::string(5000, 'J')), "longer than 4096 bytes"},
        {y4m("W4 H2 C420", good + "JUNK\n"), "does not start with FRAME"},
    };
    for (const auto& c : cases) {
        // Each case overwrites b.y4m. Every error must name the file as well as say what is wrong.
        writeFile(dir.file("b.y4m"), c.first);
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(cvt::readY4m(dir.file("b.y4m"), clip, error)) << c.second;
        EXPECT_NE(std::string::npos, error.find(c.second)) << error;
        EXPECT_NE(std::string::npos, error.find("b.y4m")) << error;
    }
}

TEST(RawYuvReader, TakesTheSizeFromTheNameOrTheCaller) {
    TempDir dir;
    // Each 6x4 frame with 3x2 chroma is 36 bytes, so the file holds two frames in 72 bytes, told
    // apart by their Y of 200 and 50.
    const std::string two = planes(6, 4, 3, 2, 200, 128, 128) + planes(6, 4, 3, 2, 50, 128, 128);
    writeFile(dir.file("clip_6x4.yuv"), two);
    cvt::Clip clip;
    std::string error;
    // With 0x0 passed, the size comes from the _6x4 in the name.
    ASSERT_TRUE(cvt::readRawYuv(dir.file("clip_6x4.yuv"), 0, 0, clip, error)) << error;
    EXPECT_EQ(2u, clip.frames.size());
    EXPECT_EQ(4, clip.frames[1].height);

    writeFile(dir.file("clip.yuv"), two);
    cvt::Clip sized;
    EXPECT_TRUE(cvt::readRawYuv(dir.file("clip.yuv"), 6, 4, sized, error)) << error;
    cvt::Clip unsized;
    // With no size in the name or from the caller, the read fails, and the error shows a name in a
    // form that would work.
    EXPECT_FALSE(cvt::readRawYuv(dir.file("clip.yuv"), 0, 0, unsized, error));
    EXPECT_NE(std::string::npos, error.find("clip_320x240.yuv")) << error;
    cvt::Clip wrong;
    // 72 bytes are not a whole number of 5x4 frames, so a wrong size from the caller is refused.
    EXPECT_FALSE(cvt::readRawYuv(dir.file("clip.yuv"), 5, 4, wrong, error));
    EXPECT_NE(std::string::npos, error.find("not a whole number")) << error;

    // Sizes no int holds, or past the limit, are refused with what was wrong.
    const std::pair<std::string, std::string> names[] = {
        {"clip_99999999999x2.yuv", "must be in its name"},
        {"clip_99999x2.yuv", "(99999x2) is too large"},
    };
    // 99999999999 overflows an int, so the name counts as giving no size. 99999 parses but breaks
    // the side limit.
    for (const auto& c : names) {
        writeFile(dir.file(c.first), two);
        cvt::Clip bad;
        EXPECT_FALSE(cvt::readRawYuv(dir.file(c.first), 0, 0, bad, error));
        EXPECT_NE(std::string::npos, error.find(c.second)) << error;
    }
}

TEST(SourceReaders, MoreFramesThanAnAnimationMayHaveAreRefused) {
    TempDir dir;
    std::string frames;
    // n runs from 0 to 65535, which makes 65536 one-byte frames of a 1x1 mono clip, one past the
    // limit.
    for (size_t n = 0; n <= 65535; n++) {
        frames += "FRAME\nx";
    }
    writeFile(dir.file("many.y4m"), y4m("W1 H1 Cmono", frames));
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(cvt::openY4m(dir.file("many.y4m"), clip, error));
    EXPECT_NE(std::string::npos, error.find("more than 65535 frames")) << error;
    // 196608 bytes hold at least 65536 frames of a 1x1 clip, whatever the size of its chroma, so
    // the raw reader must refuse too. clip is reused after the failed Y4M open.
    writeFile(dir.file("many_1x1.yuv"), std::string(65536 * 3, '\x80'));
    EXPECT_FALSE(cvt::openRawYuv(dir.file("many_1x1.yuv"), 0, 0, clip, error));
    EXPECT_NE(std::string::npos, error.find("more than 65535 frames")) << error;
}

TEST(AlphaMask, TheLumaOfEachFrameBecomesItsAlpha) {
    TempDir dir;
    // One 4x2 frame with 2x1 chroma and a Y of 150.
    writeFile(dir.file("clip_4x2.yuv"), planes(4, 2, 2, 1, 150, 128, 128));
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::readRawYuv(dir.file("clip_4x2.yuv"), 0, 0, clip, error)) << error;
    // The mask is a 4x2 mono frame of zeros. Index 6 + 5 skips the 6-byte FRAME line to luma byte
    // 5, which is row 1, column 1, and sets it to 255.
    std::string mask = "FRAME\n" + std::string(8, '\0');
    mask[6 + 5] = (char)255;
    writeFile(dir.file("mask.y4m"), y4m("W4 H2 Cmono", mask));
    ASSERT_TRUE(cvt::applyAlpha(dir.file("mask.y4m"), clip, error)) << error;
    // Alpha lands in channel 3 of the clip's frame: 0 where the mask is 0, and 255 where it is
    // 255.
    EXPECT_EQ(0, clip.frames[0].at(0, 0)[3]);
    EXPECT_EQ(255, clip.frames[0].at(1, 1)[3]);

    // A two-frame mask against the one-frame clip is refused, and the error gives the mask's frame
    // count.
    writeFile(dir.file("two.y4m"), y4m("W4 H2 Cmono", mask + mask));
    EXPECT_FALSE(cvt::applyAlpha(dir.file("two.y4m"), clip, error));
    EXPECT_NE(std::string::npos, error.find("the alpha file has 2 frames")) << error;
}

} // namespace
