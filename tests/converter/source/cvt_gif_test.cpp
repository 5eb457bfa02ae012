// GIF frames composited as a browser shows them.
#include <gtest/gtest.h>

#include "cvt_gif.h"
#include "gif_writer.h"
#include "temp_dir.h"

namespace {

const std::vector<GifColour> kPalette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

GifFrame rect(int left, int top, int w, int h, uint8_t index, int disposal, int transparent = -1) {
    GifFrame f;
    f.left = left, f.top = top, f.width = w, f.height = h;
    f.indices.assign((size_t)w * h, index);
    f.disposal = disposal;
    f.transparent = transparent;
    return f;
}

// "R", "G", "B", "k" (black) or "." (transparent) for one pixel.
char at(const cvt::Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    if (p[3] == 0) {
        return '.';
    }
    return p[0] == 255 ? 'R' : p[1] == 255 ? 'G' : p[2] == 255 ? 'B' : 'k';
}

TEST(GifReader, DisposalTransparencyAndDelays) {
    TempDir dir;
    GifFrame hole = rect(0, 0, 4, 1, 2, 1, 0); // index 0 is transparent here
    hole.indices[1] = 0;
    const std::vector<GifFrame> frames = {
        rect(0, 0, 2, 1, 1, 2), // red at x 0..1, then cleared to transparent
        rect(2, 0, 2, 1, 3, 3), // blue at 2..3, then restored to before it
        hole,                   // green with a see-through pixel at x 1
    };
    std::vector<GifFrame> withDelays = frames;
    withDelays[0].delayCs = 1; // shown for 100 ms, as browsers do
    withDelays[1].delayCs = 5;
    writeGif(dir.file("a.gif"), 4, 1, kPalette, withDelays, 0);

    ASSERT_TRUE(cvt::isGif(dir.file("a.gif")));
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::readGif(dir.file("a.gif"), clip, error)) << error;
    ASSERT_EQ(3u, clip.frames.size());
    auto row = [&](size_t n) {
        std::string s;
        for (int x = 0; x < 4; x++) {
            s += at(clip.frames[n], x, 0);
        }
        return s;
    };
    EXPECT_EQ("RR..", row(0));
    EXPECT_EQ("..BB", row(1)) << "the red frame was cleared";
    EXPECT_EQ("G.GG", row(2)) << "blue restored away; the hole shows the empty canvas";
    EXPECT_EQ((std::vector<int>{100, 50, 100}), clip.delaysMs);
    EXPECT_TRUE(clip.looping);
}

// Images without a delay of their own are drawn into the frame the next
// delayed image ends: one picture built from four tiles is one frame, a
// pixel the author covered at once is never seen, and the disposal of the
// tiles in between still applies. With no delay anywhere, each image plays
// at the default delay; with a delay on each, each is a frame.
TEST(GifReader, ImagesWithoutADelayBuildTheNextFrame) {
    TempDir dir;
    auto tiles = [](int lastDelay, int otherDelays) {
        std::vector<GifFrame> t = {rect(0, 0, 1, 1, 1, 1), rect(1, 0, 1, 1, 2, 1),
                                   rect(2, 0, 1, 1, 3, 1), rect(3, 0, 1, 1, 1, 1)};
        for (GifFrame& f : t) {
            f.delayCs = otherDelays;
        }
        t.back().delayCs = lastDelay;
        return t;
    };
    struct Case {
        const char* name;
        std::vector<GifFrame> images;
        std::vector<std::string> rows;
        std::vector<int> delaysMs;
    };
    std::vector<GifFrame> flash = tiles(40, 0);
    flash.insert(flash.begin(), rect(0, 0, 4, 1, 2, 2)); // green, cleared at once
    flash.front().delayCs = 0;
    std::vector<GifFrame> after = tiles(30, 0);
    after.push_back(rect(0, 0, 1, 1, 3, 1)); // a last tile of no delay of its own
    std::vector<GifFrame> twoScenes = tiles(20, 0);
    for (const GifFrame& f : tiles(0, 0)) {
        twoScenes.push_back(f);
    }
    twoScenes[5].delayCs = 10; // the second scene has a frame at its second tile
    const Case cases[] = {
        {"four tiles, one delay", tiles(40, 0), {"RGBR"}, {400}},
        {"a tile cleared before the frame ends", flash, {"RGBR"}, {400}},
        {"tiles after the last delay", after, {"RGBR", "BGBR"}, {300, 100}},
        {"two scenes", twoScenes, {"RGBR", "RGBR", "RGBR"}, {200, 100, 100}},
        {"no delay anywhere", tiles(0, 0), {"R...", "RG..", "RGB.", "RGBR"}, {100, 100, 100, 100}},
        {"a delay on each", tiles(7, 7), {"R...", "RG..", "RGB.", "RGBR"}, {70, 70, 70, 70}},
    };
    for (const Case& c : cases) {
        writeGif(dir.file("t.gif"), 4, 1, kPalette, c.images, 0);
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(cvt::readGif(dir.file("t.gif"), clip, error)) << c.name << ": " << error;
        std::vector<std::string> rows;
        for (const cvt::Image& frame : clip.frames) {
            std::string row;
            for (int x = 0; x < 4; x++) {
                row += at(frame, x, 0);
            }
            rows.push_back(row);
        }
        EXPECT_EQ(c.rows, rows) << c.name;
        EXPECT_EQ(c.delaysMs, clip.delaysMs) << c.name;
    }
}

TEST(GifReader, InterlacedRowsLandInTheirPlace) {
    TempDir dir;
    GifFrame f;
    f.width = 1;
    f.height = 10;
    f.interlaced = true;
    for (int y = 0; y < 10; y++) {
        f.indices.push_back((uint8_t)(y % 4)); // row y: colour y % 4
    }
    writeGif(dir.file("i.gif"), 1, 10, kPalette, {f}, -1);
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::readGif(dir.file("i.gif"), clip, error)) << error;
    std::string column;
    for (int y = 0; y < 10; y++) {
        column += at(clip.frames[0], 0, y);
    }
    EXPECT_EQ("kRGBkRGBkR", column);
}

TEST(GifReader, BrokenFilesAreClearErrors) {
    TempDir dir;
    writeGif(dir.file("ok.gif"), 4, 1, kPalette, {rect(0, 0, 4, 1, 1, 0)}, -1);
    std::string bytes = readFile(dir.file("ok.gif"));
    writeFile(dir.file("cut.gif"), bytes.substr(0, bytes.size() - 6));
    writeFile(dir.file("text.gif"), "hello");
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(cvt::readGif(dir.file("cut.gif"), clip, error));
    EXPECT_NE(std::string::npos, error.find("cut.gif")) << error;
    EXPECT_FALSE(cvt::readGif(dir.file("text.gif"), clip, error));
    EXPECT_FALSE(cvt::isGif(dir.file("text.gif")));
    ASSERT_TRUE(cvt::readGif(dir.file("ok.gif"), clip, error)) << error;
    EXPECT_FALSE(clip.looping) << "no looping extension: played once";
}

// A GIF of one picture, written byte by byte: a screen, a two-colour table
// and one image record of the given size with almost no data.
std::string tinyGif(int screenW, int screenH, int imageW, int imageH) {
    auto word = [](int v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; };
    std::string g = "GIF89a" + word(screenW) + word(screenH) + std::string("\x80\0\0", 3);
    g += std::string("\0\0\0\xFF\xFF\xFF", 6);
    g += "," + word(0) + word(0) + word(imageW) + word(imageH) + std::string("\0", 1);
    g += std::string("\x02\x02\x04\x0A\x00;", 6); // clear, 0, 0, end
    return g;
}

TEST(GifReader, SizesPastTheLimitsAreRefusedBeforeAnythingIsAllocated) {
    TempDir dir;
    const std::pair<std::string, std::string> cases[] = {
        {tinyGif(65535, 65535, 1, 1),
         "screen (65535x65535) is too large: at most 16384 pixels a side"},
        {tinyGif(9000, 9000, 1, 1), "screen (9000x9000) is too large: at most 67108864 pixels"},
        {tinyGif(10, 10, 65535, 65535), "picture 1 (65535x65535) is too large"},
        {tinyGif(0, 10, 1, 1), "screen (0x10) has no size"},
        {tinyGif(10, 10, 16384, 4096), "corrupt or truncated GIF"},
    };
    for (const auto& c : cases) {
        writeFile(dir.file("big.gif"), c.first);
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(cvt::readGif(dir.file("big.gif"), clip, error)) << c.second;
        EXPECT_NE(std::string::npos, error.find(c.second)) << error;
    }
    // The same small picture inside those limits is read.
    writeFile(dir.file("small.gif"), tinyGif(2, 1, 2, 1));
    cvt::Clip clip;
    std::string error;
    EXPECT_TRUE(cvt::readGif(dir.file("small.gif"), clip, error)) << error;
}

// Some encoders start the codes at 9 to 11 bits for pictures of at most
// 256 colours, which giflib refuses: they are read as the same picture as
// the usual 2 bits give. Long runs and repeats fill the table past 12 bits
// (and the clear that follows), and codes made from the code just made.
TEST(GifReader, WideLzwCodesReadAsThePicture) {
    TempDir dir;
    const int w = 96, h = 64;
    std::vector<int> indices;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            indices.push_back(y < 8 ? 1 : ((x * 7 + y * 3) / 5 + (x * y) % 3) % 4);
        }
    }
    std::string want;
    for (int codeSize : {2, 9, 11}) {
        writeFile(dir.file("w.gif"), lzwGif(w, h, kPalette, indices, codeSize));
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(cvt::readGif(dir.file("w.gif"), clip, error)) << codeSize << ": " << error;
        ASSERT_EQ(1u, clip.frames.size());
        std::string got;
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                got += at(clip.frames[0], x, y);
            }
        }
        if (codeSize == 2) {
            want = got;
            EXPECT_EQ(std::string(w * 8, 'R'), got.substr(0, w * 8));
        }
        EXPECT_EQ(want, got) << "code size " << codeSize;
    }
    // Cut short, or a code the table does not have yet: a clear error.
    const std::string whole = lzwGif(w, h, kPalette, indices, 9);
    std::string unknown = lzwGif(2, 1, kPalette, {1, 2}, 9);
    const size_t data = unknown.size() - 1 - 1 - 4; // the sub-block's first byte
    unknown[data + 1] = (char)0xFF;                 // a code far past the table
    unknown[data + 2] = (char)0xFF;
    for (const std::string& bad : {whole.substr(0, whole.size() - 40), unknown}) {
        writeFile(dir.file("bad.gif"), bad);
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(cvt::readGif(dir.file("bad.gif"), clip, error));
        EXPECT_NE(std::string::npos, error.find("corrupt or truncated GIF")) << error;
    }
}

} // namespace
