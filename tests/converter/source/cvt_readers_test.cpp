// Sources read through ffmpeg, libwebp and rlottie. The fixtures are made
// here with ffmpeg and img2webp, and the Lottie files are written by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "cvt_apng.h"
#include "cvt_child.h"
#include "cvt_convert.h"
#include "cvt_dotlottie.h"
#include "cvt_ffmpeg.h"
#include "cvt_limits.h"
#include "cvt_lottie.h"
#include "cvt_scale.h"
#include "cvt_webp.h"
#include "png_writer.h"
#include "temp_dir.h"
#include "test_clips.h"
#include "zip_writer.h"

namespace {

bool run(const std::string& command) {
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool open(const std::string& path, cvt::Clip& clip, std::string& error) {
    cvt::Settings s;
    s.sourcePath = path;
    return cvt::openSource(s, clip, error);
}

// A Lottie canvas of 100x50 at 10 frames a second, frames ip..op: a
// 10x10 red square whose centre moves at constant speed from (10, 25) at
// `from` to (90, 25) at `to`.
std::string movingSquare(double ip, double op, double from, double to, int w = 100, int h = 50) {
    char text[1200];
    snprintf(text, sizeof text,
             R"({"v":"5.7.0","fr":10,"ip":%g,"op":%g,"w":%d,"h":%d,"layers":[{"ty":4,"ip":%g,)"
             R"("op":%g,"st":0,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":1,"k":[)"
             R"({"t":%g,"s":[10,25],"e":[90,25],"i":{"x":[1],"y":[1]},"o":{"x":[0],"y":[0]}},)"
             R"({"t":%g,"s":[90,25]}]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]}},)"
             R"("shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[10,10]},)"
             R"("r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}}]}]})",
             ip, op, w, h, ip, op, from, to);
    return text;
}

// The moving square, its layer scaled by `scale` percent.
std::string scaledBy(const std::string& scale) {
    std::string text = movingSquare(0, 10, 0, 10);
    const std::string plain = R"("s":{"a":0,"k":[100,100]})";
    text.replace(text.find(plain), plain.size(), R"("s":{"a":0,"k":[)" + scale + ",100]}");
    return text;
}

// The opaque pixels' bounding box: left, top, right, bottom (exclusive).
std::array<int, 4> opaqueBox(const cvt::Image& img) {
    std::array<int, 4> box = {img.width, img.height, 0, 0};
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            if (img.at(x, y)[3] >= tav::kOpaqueAlpha) {
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1),
                       std::max(box[3], y + 1)};
            }
        }
    }
    return box;
}

TEST(LottieSource, ASquareMovingAtConstantSpeedLandsWhereArithmeticPutsIt) {
    TempDir dir;
    writeFile(dir.file("square.json"), movingSquare(0, 10, 0, 10));
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(dir.file("square.json"), clip, error)) << error;
    ASSERT_EQ(10u, clip.count());
    EXPECT_EQ(std::vector<int>(10, 100), clip.delaysMs);
    EXPECT_TRUE(clip.looping);
    // Two screens: the 2:1 canvas fills the width, centred in the height.
    for (const int side : {200, 454}) {
        const double scale = side / 100.0;
        const double top = (side - 50 * scale) / 2;
        std::unique_ptr<cvt::PictureCursor> cursor = clip.cursor();
        for (size_t n = 0; n < clip.count(); n++) {
            cvt::Image shown;
            ASSERT_TRUE(
                cvt::fittedPicture(*cursor, n, side, side, cvt::Scaling::Bilinear, shown, error))
                << error;
            const double centre = 10 + 8.0 * n; // 80 units over 10 frames
            const std::array<int, 4> box = opaqueBox(shown);
            EXPECT_NEAR((centre - 5) * scale, box[0], 1.0) << side << " frame " << n;
            EXPECT_NEAR((centre + 5) * scale, box[2], 1.0) << side << " frame " << n;
            EXPECT_NEAR(top + 20 * scale, box[1], 1.0) << side << " frame " << n;
            EXPECT_NEAR(top + 30 * scale, box[3], 1.0) << side << " frame " << n;
            // Drawn at the screen's size, not scaled up: the edge is sharp.
            const uint8_t* inside = shown.at(box[0] + 2, (box[1] + box[3]) / 2);
            EXPECT_EQ(255, inside[0]);
            EXPECT_EQ(0, inside[1]);
            EXPECT_EQ(255, inside[3]);
            EXPECT_EQ(0, shown.at(box[0] - 2, (box[1] + box[3]) / 2)[3]);
        }
    }
}

TEST(LottieSource, InAndOutPointsGiveTheTimelineAndTgsIsUnpacked) {
    TempDir dir;
    // Frames 5..25 of a move that spans 0..40: 20 frames, from x = 20 on.
    const std::string text = movingSquare(5, 25, 0, 40);
    gzFile gz = gzopen(dir.file("square.tgs").c_str(), "wb");
    ASSERT_NE(nullptr, gz);
    gzwrite(gz, text.data(), (unsigned)text.size());
    gzclose(gz);
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(dir.file("square.tgs"), clip, error)) << error;
    ASSERT_EQ(20u, clip.count());
    ASSERT_TRUE(clip.load(error)) << error;
    EXPECT_EQ(100, clip.frames[0].width);
    EXPECT_NEAR(20 - 5, opaqueBox(clip.frames[0])[0], 1.0);
    EXPECT_NEAR(20 + 2 * 19 - 5, opaqueBox(clip.frames[19])[0], 1.0);
}

TEST(LottieSource, HostileFilesEndInOneErrorLine) {
    TempDir dir;
    std::string deep;
    for (int i = 0; i < 100000; i++) {
        deep += "[";
    }
    // 65 MB of spaces packs into a .tgs of about 64 KB.
    {
        gzFile gz = gzopen(dir.file("bomb.tgs").c_str(), "wb9");
        const std::string spaces(1 << 20, ' ');
        for (int i = 0; i < 65; i++) {
            gzwrite(gz, spaces.data(), (unsigned)spaces.size());
        }
        gzclose(gz);
    }
    const std::string cut = movingSquare(0, 10, 0, 10);
    writeFile(dir.file("cut.tgs"), "");
    {
        gzFile gz = gzopen(dir.file("whole.tgs").c_str(), "wb");
        gzwrite(gz, cut.data(), (unsigned)cut.size());
        gzclose(gz);
        const std::string packed = readFile(dir.file("whole.tgs"));
        writeFile(dir.file("cut.tgs"), packed.substr(0, packed.size() / 2));
    }
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"frames.json", movingSquare(0, 1e9, 0, 10), "more than 65535 frames"},
        {"canvas.json", movingSquare(0, 10, 0, 10, 100000, 10000), "too large"},
        {"backwards.json", movingSquare(10, 0, 0, 10), "has no frames"},
        {"text.json", "this is not JSON", "not a Lottie animation"},
        {"deep.json", deep, "nested deeper"},
        {"nolayers.json", R"({"w":10,"h":10,"fr":10,"ip":0,"op":5})", "no size, frame rate"},
        // Found by fuzzing: rlottie spent minutes drawing a shape scaled by
        // 10^28 into a small screen.
        {"scale.json", scaledBy("7777777777777777777777777100"), "a value out of range"},
        {"bomb.tgs", "", "unpacks to more than 64 MB"},
        {"cut.tgs", "", "truncated"},
    };
    for (const auto& c : cases) {
        if (!c.text.empty()) {
            writeFile(dir.file(c.name), c.text);
        }
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(open(dir.file(c.name), clip, error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.said)) << c.name << ": " << error;
        EXPECT_EQ(std::string::npos, error.find('\n')) << c.name;
    }
}

// A Lottie file of `layers` (JSON text) and `assets`, 100x100, 10 frames.
std::string lottieOf(const std::string& layers, const std::string& assets = "") {
    return R"({"v":"5.7.0","fr":10,"ip":0,"op":10,"w":100,"h":100,"assets":[)" + assets +
           R"(],"layers":[)" + layers + "]}";
}

const char* const kTransform = R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
                               R"("p":{"a":0,"k":[50,50]},"a":{"a":0,"k":[0,0]},)"
                               R"("s":{"a":0,"k":[100,100]}})";

// A shape layer: a square and its fill, then `more` shapes after them.
std::string squareLayer(const std::string& more = "") {
    return R"({"ty":4,"ip":0,"op":10,"st":0,)" + std::string(kTransform) +
           R"(,"shapes":[{"ty":"rc","p":{"a":0,"k":[0,0]},"s":{"a":0,"k":[20,20]},)"
           R"("r":{"a":0,"k":0}},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}})" +
           more + "]}";
}

// A repeater of `copies`, each copy moved a pixel and turned a little.
std::string repeater(int copies) {
    return R"(,{"ty":"rp","c":{"a":0,"k":)" + std::to_string(copies) +
           R"(},"o":{"a":0,"k":0},"m":1,"tr":{"ty":"tr","p":{"a":0,"k":[1,1]},)"
           R"("a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":3},)"
           R"("so":{"a":0,"k":100},"eo":{"a":0,"k":100}}})";
}

// A layer showing the precomposition `id`.
std::string showing(const std::string& id) {
    return R"({"ty":0,"refId":")" + id + R"(","w":100,"h":100,"ip":0,"op":10,"st":0,)" +
           kTransform + "}";
}

// `count` copies of `item`, joined with commas.
std::string times(const std::string& item, int count) {
    std::string out;
    for (int i = 0; i < count; i++) {
        out += (i ? "," : "") + item;
    }
    return out;
}

// A PNG's header and an empty picture: the size is all that is read of it.
std::string pngClaiming(uint32_t width, uint32_t height) {
    std::string png(reinterpret_cast<const char*>(cvt::kPngSignature), 8);
    std::string header;
    cvt::appendBe32(header, width);
    cvt::appendBe32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    cvt::appendPngChunk(png, "IHDR", header);
    cvt::appendPngChunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    cvt::appendPngChunk(png, "IEND", "");
    return png;
}

std::string embeddedPicture(const std::string& id, const std::string& png) {
    return R"({"id":")" + id + R"(","w":10,"h":10,"u":"","e":1,"p":"data:image/png;base64,)" +
           cvt::base64(png) + "\"}";
}

// What drawing a frame visits is counted, and the pictures' sizes read
// from their headers, before rlottie sees the file: files that fan out,
// repeat or embed huge pictures are refused at once, whatever their size
// on disk.
TEST(LottieSource, GrowthIsCountedBeforeRlottieSeesTheFile) {
    // Six levels of precompositions, each showing the next ten times.
    std::string fan;
    for (int level = 0; level < 6; level++) {
        const std::string inner =
            level < 5 ? showing("p" + std::to_string(level + 1)) : squareLayer();
        fan += (level ? "," : "") + std::string(R"({"id":"p)") + std::to_string(level) +
               R"(","layers":[)" + times(inner, 10) + "]}";
    }
    const struct {
        const char* name;
        std::string text;
        const char* said; // "" when it is within the limits
    } cases[] = {
        {"fan.json", lottieOf(showing("p0"), fan), "more than 50000"},
        {"flat.json", lottieOf(times(squareLayer(), 20000)), "more than 50000"},
        {"repeated.json",
         lottieOf(times(showing("r"), 100),
                  R"({"id":"r","layers":[)" + squareLayer(repeater(1000)) + "]}"),
         "more than 50000"},
        {"itself.json",
         lottieOf(showing("a"), R"({"id":"a","layers":[)" + showing("b") + R"(]},{"id":"b",)" +
                                    R"("layers":[)" + showing("a") + "]}"),
         "shows itself"},
        {"huge.json",
         lottieOf(R"({"ty":2,"refId":"i","ip":0,"op":10,"st":0,)" + std::string(kTransform) + "}",
                  embeddedPicture("i", pngClaiming(16000, 16000))),
         "the embedded image \"i\" (16000x16000) is too large"},
        {"many.json",
         lottieOf(squareLayer(), embeddedPicture("a", pngClaiming(6000, 6000)) + "," +
                                     embeddedPicture("b", pngClaiming(6000, 6000))),
         "pictures hold more than 67108864 pixels"},
        {"fine.json",
         lottieOf(times(showing("r"), 10),
                  R"({"id":"r","layers":[)" + squareLayer(repeater(100)) + "]}"),
         ""},
    };
    for (const auto& c : cases) {
        cvt::LottieFacts facts;
        std::string error;
        EXPECT_EQ(*c.said == '\0', cvt::checkLottieText(c.name, c.text, "", facts, error))
            << c.name << ": " << error;
        EXPECT_NE(std::string::npos, error.find(c.said)) << c.name << ": " << error;
    }
    // Through the reader, the fan of a million layers in 20 KB is refused
    // at once rather than after minutes and gigabytes.
    TempDir dir;
    writeFile(dir.file("fan.json"), cases[0].text);
    const auto start = std::chrono::steady_clock::now();
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(dir.file("fan.json"), clip, error));
    EXPECT_NE(std::string::npos, error.find("a frame draws 3111111 layers and shapes")) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A repeater compounding a 900% scale keeps rlottie on one frame for
// minutes: a stop ends it at once, and without one the frame's time limit
// refuses the file.
TEST(LottieSource, AFrameThatNeverEndsIsStoppedAndTimedOut) {
    TempDir dir;
    writeFile(dir.file("slow.json"), testclips::slowLottie());
    std::atomic<bool> stop{false};
    cvt::Settings s;
    s.sourcePath = dir.file("slow.json");
    s.stop = &stop;
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::openSource(s, clip, error)) << error;
    std::unique_ptr<cvt::PictureCursor> cursor = clip.cursor();
    std::chrono::steady_clock::time_point raised;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        raised = std::chrono::steady_clock::now();
        stop = true;
    });
    cvt::Image picture;
    EXPECT_FALSE(cursor->pictureAt(0, 260, 260, picture, error));
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ(cvt::kStoppedMessage, error);
    // At once: the bounds leave room for a sanitizer build on a busy
    // machine, and still tell it from the minutes the frame would take.
    EXPECT_LT(ended - raised, std::chrono::seconds(5)) << "the stop took effect at once";

    stop = false;
    cvt::setLottieFrameLimit(700);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clip.cursor()->pictureAt(0, 260, 260, picture, error));
    const auto took = std::chrono::steady_clock::now() - start;
    cvt::setLottieFrameLimit(cvt::kLottieFrameSeconds * 1000);
    EXPECT_NE(std::string::npos,
              error.find("slow.json: rlottie took more than 1 s drawing frame 1"))
        << error;
    EXPECT_LT(took, std::chrono::seconds(10));
}

// A Lottie canvas of 100x50 showing one picture, 100x50, for 5 frames:
// the picture's folder and file as the file names them.
std::string pictureLottie(const std::string& folder, const std::string& file) {
    return R"({"v":"5.7.4","fr":10,"ip":0,"op":5,"w":100,"h":50,"assets":[{"id":"i0","w":100,)"
           R"("h":50,"u":")" +
           folder + R"(","p":")" + file + R"(","e":)" + (file.rfind("data:", 0) == 0 ? "1" : "0") +
           R"(}],"layers":[{"ty":2,"refId":"i0","ip":0,"op":5,"st":0,"ks":{"o":{"a":0,"k":100},)"
           R"("r":{"a":0,"k":0},"p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,)"
           R"("k":[100,100]}}}]})";
}

// An exported Lottie's pictures sit beside it ("images/img_0.png"): they
// are drawn, and so are embedded ones. A picture that is missing, not a
// picture, or outside the file's folder (by its path or by a link) is an
// error that names it, never a clip of empty frames.
TEST(LottieSource, PicturesBesideTheFileAreDrawnAndChecked) {
    if (!run("convert -version")) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("images").c_str(), 0755));
    ASSERT_TRUE(run("convert -size 100x50 xc:'#00ff00' '" + dir.file("images/img_0.png") + "'"));
    const std::string png = readFile(dir.file("images/img_0.png"));
    writeFile(dir.file("images/notes.png"), "not a picture");
    ASSERT_EQ(0, symlink("/etc/hostname", dir.file("images/link.png").c_str()));
    writeFile(dir.file("beside.json"), pictureLottie("images/", "img_0.png"));
    writeFile(dir.file("embedded.json"),
              pictureLottie("", "data:image/png;base64," + cvt::base64(png)));
    for (const char* name : {"beside.json", "embedded.json"}) {
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(open(dir.file(name), clip, error)) << name << ": " << error;
        ASSERT_TRUE(clip.load(error)) << error;
        ASSERT_EQ(5u, clip.frames.size());
        const uint8_t* px = clip.frames[4].at(50, 25);
        EXPECT_EQ((std::array<int, 3>{0, 255, 0}), (std::array<int, 3>{px[0], px[1], px[2]}))
            << name;
        EXPECT_GE(px[3], 250) << name; // rlottie's filter takes off a level or two
    }
    const struct {
        const char* folder;
        const char* file;
        const char* said;
    } cases[] = {
        {"images/", "img_1.png", "the image \"images/img_1.png\" is missing"},
        {"images/", "notes.png", "the image \"images/notes.png\" is not a picture"},
        {"../", "img_0.png", "the image \"../img_0.png\" is outside the Lottie file's folder"},
        {"images/../../", "x.png", "is outside the Lottie file's folder"},
        {"/etc/", "hostname", "the image \"/etc/hostname\" is outside"},
        {"images/", "link.png", "the image \"images/link.png\" is outside"},
    };
    for (const auto& c : cases) {
        writeFile(dir.file("bad.json"), pictureLottie(c.folder, c.file));
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(open(dir.file("bad.json"), clip, error)) << c.file;
        EXPECT_NE(std::string::npos, error.find(c.said)) << error;
    }
}

// A .lottie plays the animation its manifest names first, its pictures
// taken from the container: the same pictures as the unpacked file beside
// its images folder, in either layout (v1's animations/ and images/, v2's
// a/ and i/). A container that is too large unpacked, holds a path outside
// itself or lacks a picture is an error that says so.
TEST(LottieSource, DotLottieContainersPlayLikeTheirUnpackedFiles) {
    if (!run("convert -version")) {
        GTEST_SKIP() << "ImageMagick is not installed";
    }
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("images").c_str(), 0755));
    ASSERT_TRUE(
        run("convert -size 100x50 gradient:red-blue '" + dir.file("images/img_0.png") + "'"));
    const std::string png = readFile(dir.file("images/img_0.png"));
    writeFile(dir.file("unpacked.json"), pictureLottie("images/", "img_0.png"));
    ASSERT_TRUE(writeZip(dir.file("v1.lottie"),
                         {{"manifest.json", R"({"version":"1","animations":[{"id":"one"}]})"},
                          {"animations/one.json", pictureLottie("/images/", "img_0.png")},
                          {"images/img_0.png", png}}));
    ASSERT_TRUE(writeZip(
        dir.file("v2.lottie"),
        {{"manifest.json",
          R"({"version":"2","animations":[{"id":"x"},{"id":"y"}],"initial":{"animation":"y"}})"},
         {"a/x.json", movingSquare(0, 10, 0, 10)},
         {"a/y.json", pictureLottie("/i/", "img_0.png")},
         {"i/img_0.png", png}}));
    cvt::Clip want;
    std::string error;
    ASSERT_TRUE(open(dir.file("unpacked.json"), want, error)) << error;
    ASSERT_TRUE(want.load(error)) << error;
    for (const char* name : {"v1.lottie", "v2.lottie"}) {
        cvt::Clip clip;
        ASSERT_TRUE(open(dir.file(name), clip, error)) << name << ": " << error;
        ASSERT_TRUE(clip.load(error)) << error;
        EXPECT_EQ(want.delaysMs, clip.delaysMs) << name;
        ASSERT_EQ(want.frames.size(), clip.frames.size()) << name;
        for (size_t n = 0; n < want.frames.size(); n++) {
            EXPECT_EQ(want.frames[n].rgba, clip.frames[n].rgba) << name << " frame " << n;
        }
    }
    const std::string manifest = R"({"animations":[{"id":"one"}]})";
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* said;
    } cases[] = {
        {"bomb.lottie",
         {{"manifest.json", manifest}, {"animations/one.json", std::string(49u << 20, ' ')}},
         "unpacks to more than 48 MB"},
        {"escape.lottie",
         {{"manifest.json", manifest}, {"../one.json", "{}"}},
         "holds a path outside itself (\"../one.json\")"},
        {"absolute.lottie",
         {{"manifest.json", manifest}, {"/tmp/one.json", "{}"}},
         "holds a path outside itself"},
        {"nopicture.lottie",
         {{"manifest.json", manifest},
          {"animations/one.json", pictureLottie("/images/", "img_0.png")}},
         "lacks the image \"/images/img_0.png\""},
        {"noanimation.lottie",
         {{"manifest.json", manifest}, {"animations/two.json", "{}"}},
         "has no animation \"one\""},
        {"nomanifest.lottie", {{"animations/one.json", "{}"}}, "has no manifest.json"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeZip(dir.file(c.name), c.entries)) << c.name;
        cvt::Clip clip;
        EXPECT_FALSE(open(dir.file(c.name), clip, error)) << c.name;
        EXPECT_NE(std::string::npos, error.find(c.said)) << c.name << ": " << error;
    }
    // Cut short, the container is damaged, not an empty clip.
    const std::string whole = readFile(dir.file("v1.lottie"));
    writeFile(dir.file("cut.lottie"), whole.substr(0, whole.size() / 2));
    cvt::Clip clip;
    EXPECT_FALSE(open(dir.file("cut.lottie"), clip, error));
    EXPECT_NE(std::string::npos, error.find("cut.lottie: ")) << error;
}

class FfmpegSource : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cvt::programInstalled("ffmpeg") || !cvt::programInstalled("ffprobe")) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
    }
    std::string make(const std::string& name, const std::string& args) {
        const std::string path = mDir.file(name);
        EXPECT_TRUE(run("ffmpeg -v error -y " + args + " '" + path + "'")) << args;
        return path;
    }
    TempDir mDir;
};

// Frames of 33.3 or 16.7 ms: each ends where the clip's clock says, so
// that a 10 s clip's records, each a whole number of milliseconds, still
// make 10 s within one record (whole-millisecond frames made 9.9 s at
// 30 fps and 10.2 s at 60).
TEST_F(FfmpegSource, ClipsOfAnyRateKeepTheirTotalTime) {
    for (const int fps : {30, 60}) {
        SCOPED_TRACE(fps);
        const std::string clipPath =
            make("t" + std::to_string(fps) + ".mkv",
                 "-f lavfi -i color=c=red:s=16x16:r=" + std::to_string(fps) + " -frames:v " +
                     std::to_string(10 * fps) + " -c:v ffv1");
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(open(clipPath, clip, error)) << error;
        ASSERT_EQ((size_t)(10 * fps), clip.count());
        long total = 0;
        for (int d : clip.delaysMs) {
            total += d;
        }
        EXPECT_EQ(10000, total);
        int periodMs = 0;
        const std::vector<size_t> records = cvt::timeline(clip, 0, periodMs);
        const long fileMs = (long)records.size() * periodMs;
        EXPECT_GE(fileMs, 10000);
        EXPECT_LT(fileMs, 10000 + periodMs) << records.size() << " x " << periodMs;
    }
}

TEST_F(FfmpegSource, VideoKeepsEachFramesOwnTimeAndColourTags) {
    // Variable frame rate: frames at 0, 100, 400, 900 ms.
    const std::string vfr = make("vfr.mkv", "-f lavfi -i color=c=red:s=32x24:r=10 -frames:v 4 "
                                            "-vf \"setpts='N*N/10/TB'\" -fps_mode vfr "
                                            "-c:v ffv1");
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(vfr, clip, error)) << error;
    ASSERT_EQ(4u, clip.count());
    EXPECT_EQ(100, clip.delaysMs[0]);
    EXPECT_EQ(300, clip.delaysMs[1]);
    EXPECT_EQ(500, clip.delaysMs[2]);
    EXPECT_FALSE(clip.looping);

    // One colour coded in BT.709 and in BT.601: each comes back as the same
    // RGB only when the stream's own matrix is used.
    const struct {
        const char* name;
        const char* matrix;
    } tagged[] = {{"709.mp4", "bt709"}, {"601.mp4", "smpte170m"}};
    for (const auto& t : tagged) {
        const std::string path =
            make(t.name, std::string("-f lavfi -i color=c=0x3080C0:s=32x32:r=10 -frames:v 2 ") +
                             "-vf scale=out_color_matrix=" +
                             (std::string(t.matrix) == "bt709" ? "bt709" : "bt601") +
                             ":out_range=tv -c:v libx264 -qp 0 -pix_fmt yuv444p "
                             "-colorspace " +
                             t.matrix + " -color_range tv");
        cvt::Clip c;
        ASSERT_TRUE(open(path, c, error)) << error;
        ASSERT_TRUE(c.load(error)) << error;
        const uint8_t* px = c.frames[1].at(16, 16);
        EXPECT_NEAR(0x30, px[0], 3) << t.name;
        EXPECT_NEAR(0x80, px[1], 3) << t.name;
        EXPECT_NEAR(0xC0, px[2], 3) << t.name;
        EXPECT_EQ(255, px[3]);
    }
}

TEST_F(FfmpegSource, AlphaIsKeptWhereTheStreamHasIt) {
    // The left half opaque red, the right half transparent.
    const std::string half = "-f lavfi -i color=c=blue:s=32x32:r=10 -frames:v 3 "
                             "-vf \"format=rgba,geq=r=255:g=0:b=0:a='if(lt(X,16),255,0)'\" ";
    const std::string apng = make("a.apng", half + "-plays 0");
    const std::string webm = make("a.webm", half + "-c:v libvpx-vp9 -pix_fmt yuva420p");
    const std::string png = make("a.png", half + "-frames:v 1 -update 1");
    for (const std::string& path : {apng, webm, png}) {
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(open(path, clip, error)) << path << ": " << error;
        ASSERT_TRUE(clip.load(error)) << error;
        const cvt::Image& f = clip.frames.back();
        EXPECT_EQ(255, f.at(4, 16)[3]) << path;
        EXPECT_NEAR(255, f.at(4, 16)[0], 8) << path;
        EXPECT_EQ(0, f.at(28, 16)[3]) << path;
    }
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(apng, clip, error));
    EXPECT_TRUE(clip.looping) << "an APNG that plays forever loops";
    EXPECT_EQ((std::vector<int>{100, 100, 100}), clip.delaysMs);
}

TEST_F(FfmpegSource, NumberedSequencesAndFoldersReadInOrderAndAGapIsAnError) {
    mkdir(mDir.file("seq").c_str(), 0755);
    // Frame n is n*40 grey, so the order shows.
    for (int n = 1; n <= 4; n++) {
        char name[64];
        snprintf(name, sizeof name, "seq/frame_%04d.png", n);
        char colour[32];
        snprintf(colour, sizeof colour, "0x%02x%02x%02x", n * 40, n * 40, n * 40);
        make(name, std::string("-f lavfi -i color=c=") + colour + ":s=8x8 -frames:v 1");
    }
    for (const std::string& path : {mDir.file("seq/frame_%04d.png"), mDir.file("seq")}) {
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(open(path, clip, error)) << path << ": " << error;
        ASSERT_EQ(4u, clip.count()) << path;
        EXPECT_EQ(40, clip.delaysMs[0]);
        ASSERT_TRUE(clip.load(error)) << error;
        for (int n = 0; n < 4; n++) {
            EXPECT_NEAR((n + 1) * 40, clip.frames[n].at(3, 3)[0], 2) << path << " " << n;
        }
    }
    remove(mDir.file("seq/frame_0003.png").c_str());
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(mDir.file("seq/frame_%04d.png"), clip, error));
    EXPECT_NE(std::string::npos, error.find("gap: frame_0003.png is missing")) << error;
}

TEST_F(FfmpegSource, DamagedFilesEndInOneErrorLine) {
    const std::string whole = make("whole.mp4", "-f lavfi -i testsrc2=s=64x48:r=10 -frames:v 20 "
                                                "-c:v libx264 -movflags +faststart");
    const std::string bytes = readFile(whole);
    writeFile(mDir.file("cut.mp4"), bytes.substr(0, bytes.size() / 3));
    writeFile(mDir.file("noise.mp4"), std::string(5000, '\x17'));
    writeFile(mDir.file("notes.txt"), "hello");
    const struct {
        std::string path;
        const char* said;
    } cases[] = {
        {mDir.file("noise.mp4"), "not a video or picture ffmpeg can read"},
        {mDir.file("notes.txt"), "not a kind of file Tavisto reads (GIF, APNG, animated WebP, "
                                 "Lottie"},
        {mDir.file("none_%03d.png"), "no picture of the sequence exists"},
    };
    for (const auto& c : cases) {
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(open(c.path, clip, error)) << c.path;
        EXPECT_NE(std::string::npos, error.find(c.said)) << error;
        EXPECT_EQ(std::string::npos, error.find('\n')) << error;
    }
    // A cut file says so; it is never a shorter clip.
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(mDir.file("cut.mp4"), clip, error));
    EXPECT_EQ(std::string::npos, error.find('\n')) << error;
}

// Files that ffmpeg reads to their end in silence, short of what they hold:
// a video cut after a whole frame (its index, at the front, counts them
// all), a sequence with a damaged picture or a folder among its pictures.
TEST_F(FfmpegSource, ACutOrDamagedSourceIsAnErrorNeverAShorterClip) {
    const std::string whole =
        make("whole.mp4", "-f lavfi -i testsrc2=s=64x48:r=10 -frames:v 50 -g 5 "
                          "-c:v libx264 -movflags +faststart");
    // Where the tenth frame's packet ends.
    FILE* p = popen(("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size "
                     "-of csv=p=0 '" +
                     whole + "'")
                        .c_str(),
                    "r");
    ASSERT_NE(nullptr, p);
    long pos = 0, size = 0;
    for (int n = 0; n < 10; n++) {
        ASSERT_EQ(2, fscanf(p, "%ld,%ld", &pos, &size));
    }
    pclose(p);
    writeFile(mDir.file("cut.mp4"), readFile(whole).substr(0, (size_t)(pos + size)));
    const std::string apng = readFile(
        make("whole.apng", "-f lavfi -i testsrc2=s=64x48:r=10 -frames:v 10 -plays 0 -f apng"));
    writeFile(mDir.file("cut.png"), apng.substr(0, apng.size() / 2));

    mkdir(mDir.file("seq").c_str(), 0755);
    mkdir(mDir.file("pics").c_str(), 0755);
    for (int n = 1; n <= 5; n++) {
        make("seq/f_" + std::to_string(n) + ".png", "-f lavfi -i testsrc2=s=32x24 -frames:v 1");
        make("pics/f_" + std::to_string(n) + ".png", "-f lavfi -i testsrc2=s=32x24 -frames:v 1");
    }
    const std::string png = readFile(mDir.file("seq/f_3.png"));
    writeFile(mDir.file("seq/f_3.png"), png.substr(0, png.size() / 2));
    remove(mDir.file("pics/f_3.png").c_str());
    mkdir(mDir.file("pics/f_3.png").c_str(), 0755);
    const struct {
        std::string path;
        const char* said;
    } cases[] = {
        {mDir.file("cut.mp4"), "ffmpeg decoded only 10 of the 50 frames the file holds"},
        {mDir.file("cut.png"), "frames the file holds"},
        {mDir.file("seq/f_%d.png"), "ffmpeg decoded only 4 of the 5 frames the file holds"},
        {mDir.file("seq"), "ffmpeg decoded only 4 of the 5 frames the file holds"},
        {mDir.file("pics/f_%d.png"), "pics/f_3.png is not a picture file"},
    };
    for (const auto& c : cases) {
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(open(c.path, clip, error)) << c.path << ": " << clip.count() << " pictures";
        EXPECT_NE(std::string::npos, error.find(c.said)) << error;
    }
}

// The child opens only the file it is given, with a reader of a kind we
// read: a list or manifest named .mp4 that names another video is not
// followed to it.
TEST_F(FfmpegSource, AFileThatNamesOtherFilesIsNotFollowed) {
    make("other.mp4", "-f lavfi -i testsrc2=s=32x24:r=10 -frames:v 3 -c:v libx264");
    writeFile(mDir.file("list.mp4"), "ffconcat version 1.0\nfile 'other.mp4'\n");
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(mDir.file("list.mp4"), clip, error)) << clip.count() << " pictures";
    EXPECT_NE(std::string::npos, error.find("takes it for \"concat\"")) << error;
}

// A name is a name: "%d" in it, or in its folder's, is not a pattern when
// the file exists.
TEST_F(FfmpegSource, PercentSignsInAnExistingNameAreOrdinary) {
    make("a%d.png", "-f lavfi -i color=c=0x102030:s=8x8 -frames:v 1 -update 1");
    for (int n = 1; n <= 3; n++) {
        make("a" + std::to_string(n) + ".png", "-f lavfi -i color=c=white:s=8x8 -frames:v 1");
    }
    mkdir(mDir.file("50%done").c_str(), 0755);
    make("50%done/b.png", "-f lavfi -i color=c=0x102030:s=8x8 -frames:v 1 -update 1");
    for (const std::string& path : {mDir.file("a%d.png"), mDir.file("50%done/b.png")}) {
        cvt::Clip clip;
        std::string error;
        ASSERT_TRUE(open(path, clip, error)) << path << ": " << error;
        ASSERT_EQ(1u, clip.count()) << path;
        ASSERT_TRUE(clip.load(error)) << error;
        EXPECT_NEAR(0x10, clip.frames[0].at(4, 4)[0], 2) << path;
        EXPECT_NEAR(0x30, clip.frames[0].at(4, 4)[2], 2) << path;
    }
}

// A phone video stored on its side, with a display rotation: read at the
// size it is shown at, so a square stays square.
TEST_F(FfmpegSource, ARotatedVideoIsReadAtItsDisplayedSize) {
    const std::string plain = make("plain.mp4", "-f lavfi -i \"color=white:s=64x32,drawbox=x=24:y="
                                                "8:w=16:h=16:color=black:t=fill\" -frames:v 2 "
                                                "-c:v libx264 -pix_fmt yuv444p -qp 0");
    ASSERT_TRUE(run("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" +
                    mDir.file("turned.mp4") + "'"));
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(mDir.file("turned.mp4"), clip, error)) << error;
    ASSERT_TRUE(clip.load(error)) << error;
    const cvt::Image& f = clip.frames[0];
    ASSERT_EQ(32, f.width);
    ASSERT_EQ(64, f.height);
    int left = f.width, right = 0, top = f.height, bottom = 0;
    for (int y = 0; y < f.height; y++) {
        for (int x = 0; x < f.width; x++) {
            if (f.at(x, y)[0] < 128) {
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        }
    }
    EXPECT_EQ(16, right - left);
    EXPECT_EQ(16, bottom - top);
}

// A picture file whose header claims a huge size is refused from its
// header, before ffmpeg decodes anything.
TEST_F(FfmpegSource, AHugePictureIsRefusedFromItsHeader) {
    std::string png(reinterpret_cast<const char*>(cvt::kPngSignature), 8);
    std::string header;
    cvt::appendBe32(header, 16000);
    cvt::appendBe32(header, 16000);
    header += std::string("\x08\x02\x00\x00\x00", 5);
    cvt::appendPngChunk(png, "IHDR", header);
    cvt::appendPngChunk(png, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    cvt::appendPngChunk(png, "IEND", "");
    writeFile(mDir.file("huge.png"), png);
    mkdir(mDir.file("seq").c_str(), 0755);
    make("seq/f_1.png", "-f lavfi -i color=c=red:s=8x8 -frames:v 1");
    writeFile(mDir.file("seq/f_2.png"), png);
    for (const std::string& path : {mDir.file("huge.png"), mDir.file("seq")}) {
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(open(path, clip, error)) << path;
        EXPECT_NE(std::string::npos, error.find("(16000x16000) is too large")) << error;
    }
}

// Leftovers of a run that was killed are cleared by the next; a live
// run's folder is left alone.
TEST_F(FfmpegSource, LinkFoldersOfKilledRunsAreCleared) {
    mkdir(mDir.file("tmp").c_str(), 0755);
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    const std::string stale = mDir.file("tmp/tavisto-sequence-" + std::to_string(gone) + "-abc");
    const std::string live =
        mDir.file("tmp/tavisto-sequence-" + std::to_string(getppid()) + "-abc");
    for (const std::string& folder : {stale, live}) {
        mkdir(folder.c_str(), 0755);
        EXPECT_EQ(0, symlink("/nowhere", (folder + "/000000.png").c_str()));
    }
    mkdir(mDir.file("seq").c_str(), 0755);
    make("seq/f_1.png", "-f lavfi -i color=c=red:s=8x8 -frames:v 1");
    const char* tmp = getenv("TMPDIR");
    const std::string was = tmp != nullptr ? tmp : "";
    setenv("TMPDIR", mDir.file("tmp").c_str(), 1);
    cvt::Clip clip;
    std::string error;
    EXPECT_TRUE(open(mDir.file("seq"), clip, error)) << error;
    tmp != nullptr ? (void)setenv("TMPDIR", was.c_str(), 1) : (void)unsetenv("TMPDIR");
    struct stat st;
    EXPECT_NE(0, lstat(stale.c_str(), &st)) << "a killed run's folder is removed";
    EXPECT_EQ(0, lstat(live.c_str(), &st)) << "a running one's is kept";
}

// ffmpeg composes APNG frames only at 8 bits a channel and leaves out the
// frames of a 16-bit file that blend; such a file is read at 8 bits, every
// frame composed. A file that still decodes short of the frames it holds
// is an error, never a shorter clip.
TEST_F(FfmpegSource, SixteenBitApngFramesAreAllComposed) {
    const std::vector<Apng16Frame> frames = {
        {{0, 0, 16, 8}, {65535, 0, 0, 65535}},
        {{0, 0, 4, 8}, {0, 65535, 0, 32768}},
        {{4, 0, 4, 8}, {0, 65535, 0, 32768}},
        {{8, 0, 8, 4}, {0, 0, 65535, 65535}},
    };
    const std::string bytes = apng16(16, 8, frames);
    writeFile(mDir.file("blend.apng"), bytes);
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(mDir.file("blend.apng"), clip, error)) << error;
    ASSERT_TRUE(clip.load(error)) << error;
    ASSERT_EQ(4u, clip.frames.size());
    auto pixel = [&](size_t n, int x, int y) {
        const uint8_t* p = clip.frames[n].at(x, y);
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    const std::array<int, 4> red = {255, 0, 0, 255}, blue = {0, 0, 255, 255};
    EXPECT_EQ(red, pixel(0, 2, 2));
    const std::array<int, 4> mixed = pixel(1, 2, 2); // half green over red
    EXPECT_NEAR(127, mixed[0], 2);
    EXPECT_NEAR(128, mixed[1], 2);
    EXPECT_EQ(red, pixel(1, 6, 2));
    EXPECT_EQ(mixed, pixel(2, 6, 2));
    EXPECT_EQ(mixed, pixel(3, 2, 2));
    EXPECT_EQ(blue, pixel(3, 12, 2));
    EXPECT_EQ(red, pixel(3, 12, 6));
    EXPECT_EQ((std::vector<int>{100, 100, 100, 100}), clip.delaysMs);

    // A frame's data damaged: an error of one line.
    std::string damaged = bytes;
    damaged[bytes.rfind("fdAT") + 8] ^= 0x55; // the frame's zlib header
    writeFile(mDir.file("damaged.apng"), damaged);
    EXPECT_FALSE(open(mDir.file("damaged.apng"), clip, error));
    EXPECT_NE(std::string::npos, error.find("damaged.apng: ")) << error;
    EXPECT_EQ(std::string::npos, error.find('\n')) << error;
    // A file that says it holds a frame more than it does: the shortfall
    // is said.
    std::string more = bytes;
    const size_t control = bytes.find("acTL");
    more[control + 7] = 5;
    const uLong crc = crc32(0, (const Bytef*)more.data() + control, 12);
    for (int k = 0; k < 4; k++) {
        more[control + 12 + k] = (char)(crc >> (24 - 8 * k));
    }
    writeFile(mDir.file("more.apng"), more);
    EXPECT_FALSE(open(mDir.file("more.apng"), clip, error));
    EXPECT_NE(std::string::npos, error.find("ffmpeg decoded only 4 of the 5 frames the file holds"))
        << error;
}

TEST(ShortDecode, OnlyAnExactCountOrAnErrorLineMakesAShortfallAnError) {
    const struct {
        size_t decoded, declared;
        bool exact;
        const char* said;
        const char* want;
    } cases[] = {
        {4, 4, true, "", ""},
        {5, 4, true, "", ""},
        {3, 0, false, "", ""},
        {1, 4, true, "", "ffmpeg decoded only 1 of the 4 frames the file holds"},
        {18, 20, false, "", ""}, // a container that counts a packet or two more
        {72, 73, false, "", ""}, // an AVI's index
        {10, 50, false, "", "ffmpeg decoded only 10 of the 50 frames the file holds"},
        {960, 1000, false, "", "ffmpeg decoded only 960 of the 1000 frames the file holds"},
        {18, 20, false, "Invalid data found",
         "ffmpeg decoded only 18 of the 20 frames the file holds (Invalid data found)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.want, cvt::shortDecodeProblem(c.decoded, c.declared, c.exact, c.said))
            << c.decoded << " of " << c.declared;
    }
}

// Stand-ins for ffmpeg and ffprobe on PATH: a child that is missing, that
// hangs, or that floods.
class FakeFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = getenv("PATH");
        mPath = path != nullptr ? path : "";
        mkdir(mDir.file("bin").c_str(), 0755);
        writeFile(mDir.file("clip.mp4"), "not looked at");
    }
    void TearDown() override { setenv("PATH", mPath.c_str(), 1); }
    void tool(const std::string& name, const std::string& script) {
        writeFile(mDir.file("bin/" + name), "#!/bin/sh\n" + script + "\n");
        chmod(mDir.file("bin/" + name).c_str(), 0755);
    }
    // An ffprobe that describes the stream with `stream` and its frames by
    // running `frames` when it is asked of them.
    void prober(const std::string& stream, const std::string& frames) {
        tool("ffprobe",
             "echo '" + stream + "'\ncase \"$*\" in *frame=*)\n" + frames + "\n;;\nesac");
    }
    void onlyOurs() { setenv("PATH", (mDir.file("bin") + ":/bin:/usr/bin").c_str(), 1); }
    TempDir mDir;
    std::string mPath;
};

TEST_F(FakeFfmpeg, AMissingProgramSaysWhichPackageToInstall) {
    setenv("PATH", mDir.file("bin").c_str(), 1); // nothing in it
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(mDir.file("clip.mp4"), clip, error));
    EXPECT_EQ(cvt::kFfmpegMissing, error);
    EXPECT_NE(std::string::npos, error.find("install the Debian package ffmpeg"));
}

TEST_F(FakeFfmpeg, AHangingChildEndsWhenTheRunIsStopped) {
    prober("stream|codec_name=h264|width=4|height=4|r_frame_rate=10/1",
           "echo 'frame|best_effort_timestamp_time=0.0'\n"
           "echo 'frame|best_effort_timestamp_time=0.1'");
    tool("ffmpeg", "exec sleep 600");
    onlyOurs();
    std::atomic<bool> stop{false};
    cvt::Settings s;
    s.sourcePath = mDir.file("clip.mp4");
    s.stop = &stop;
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::openSource(s, clip, error)) << error;
    EXPECT_EQ((std::vector<int>{100, 100}), clip.delaysMs);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    cvt::Image picture;
    EXPECT_FALSE(clip.cursor()->picture(0, picture, error));
    stopper.join();
    EXPECT_EQ(cvt::kStoppedMessage, error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(FakeFfmpeg, AFloodingChildIsCutOff) {
    // ffprobe that never stops writing frames; ffmpeg that writes forever.
    prober("stream|codec_name=h264|width=2|height=2", "yes 'frame|best_effort_timestamp_time=0.0'");
    onlyOurs();
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(mDir.file("clip.mp4"), clip, error));
    EXPECT_NE(std::string::npos, error.find("more than 65535 frames")) << error;

    prober("stream|codec_name=h264|width=2|height=2",
           "echo 'frame|best_effort_timestamp_time=0.0'");
    tool("ffmpeg", "exec cat /dev/zero");
    ASSERT_TRUE(open(mDir.file("clip.mp4"), clip, error)) << error;
    ASSERT_TRUE(clip.load(error)) << error;
    ASSERT_EQ(1u, clip.frames.size());
    EXPECT_EQ(16u, clip.frames[0].rgba.size());
}

// The size the stream's header claims is checked before ffprobe is asked
// of the frames, which it decodes to answer.
TEST_F(FakeFfmpeg, AHugeStreamIsRefusedBeforeItsFramesAreDecoded) {
    prober("stream|codec_name=png|width=16000|height=16000",
           "touch '" + mDir.file("decoded") + "'\necho 'frame|best_effort_timestamp_time=0'");
    onlyOurs();
    cvt::Clip clip;
    std::string error;
    EXPECT_FALSE(open(mDir.file("clip.mp4"), clip, error));
    EXPECT_NE(std::string::npos, error.find("(16000x16000) is too large")) << error;
    struct stat st;
    EXPECT_NE(0, stat(mDir.file("decoded").c_str(), &st)) << "the frames were decoded first";
}

// A FIFO, named as a source or an alpha file, would be waited on for ever.
TEST(SpecialFiles, AFifoIsNotOpened) {
    TempDir dir;
    ASSERT_EQ(0, mkfifo(dir.file("clip.gif").c_str(), 0644));
    ASSERT_EQ(0, mkfifo(dir.file("alpha.yuv").c_str(), 0644));
    writeFile(dir.file("real.json"), movingSquare(0, 2, 0, 2));
    // Should it be opened after all, a writer that comes and goes ends the
    // wait, and the test fails instead of hanging.
    std::atomic<bool> done{false};
    std::thread unblock([&] {
        for (int i = 0; i < 100 && !done; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        for (const char* name : {"clip.gif", "alpha.yuv"}) {
            const int fd = ::open(dir.file(name).c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
            }
        }
    });
    const struct {
        std::string source, alpha;
    } cases[] = {{dir.file("clip.gif"), ""}, {dir.file("real.json"), dir.file("alpha.yuv")}};
    for (const auto& c : cases) {
        cvt::Settings s;
        s.sourcePath = c.source;
        s.alphaPath = c.alpha;
        cvt::Clip clip;
        std::string error;
        EXPECT_FALSE(cvt::openSource(s, clip, error));
        EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
    }
    done = true;
    unblock.join();
}

TEST(ProbeParser, ReadsStreamsAndFramesAndRefusesWhatIsNotThere) {
    cvt::ProbedVideo p;
    std::string error;
    ASSERT_TRUE(cvt::parseProbe("frame|best_effort_timestamp_time=0.000000|pkt_duration_time=0.04"
                                "|side_data|\n\n"
                                "frame|best_effort_timestamp_time=N/A|pkt_duration_time=0.5\n"
                                "frame|best_effort_timestamp_time=0.9\n"
                                "stream|codec_name=vp9|width=64|height=48|pix_fmt=yuv420p|"
                                "color_range=tv|color_space=bt709|r_frame_rate=25/1|"
                                "tag:alpha_mode=1\n",
                                p, error))
        << error;
    EXPECT_EQ("vp9", p.codec);
    EXPECT_EQ(64, p.width);
    EXPECT_TRUE(p.alphaTag);
    // Time to the next frame, else the frame's own, else the stream's period.
    EXPECT_EQ((std::vector<int>{40, 500, 40}), cvt::frameDelays(p));
    EXPECT_EQ("in_color_matrix=bt709:in_range=tv", cvt::colourFilter(p));
    p.colourSpace = "unknown";
    p.colourRange = "unknown";
    EXPECT_EQ("in_color_matrix=bt601:in_range=tv", cvt::colourFilter(p));

    EXPECT_FALSE(cvt::parseProbe("frame|best_effort_timestamp_time=0\n", p, error));
    EXPECT_EQ("no video stream", error);
    EXPECT_FALSE(cvt::parseProbe("stream|codec_name=h264|width=2|height=2\n", p, error));
    EXPECT_EQ("no frame could be decoded", error);

    // A stream stored on its side is as wide as it is shown.
    for (const char* rotation : {"90", "-90", "270", "180", "0"}) {
        ASSERT_TRUE(cvt::parseProbe(std::string("stream|width=160|height=90|side_data|rotation=") +
                                        rotation + "\nframe|best_effort_timestamp_time=0\n",
                                    p, error));
        const bool turned = std::abs(atoi(rotation)) % 180 == 90;
        EXPECT_EQ(turned ? 90 : 160, p.width) << rotation;
        EXPECT_EQ(turned ? 160 : 90, p.height) << rotation;
    }
}

TEST(WebpSource, FramesDurationsAlphaAndLoopingComeFromTheFile) {
    if (!cvt::programInstalled("img2webp") || !cvt::programInstalled("ffmpeg")) {
        GTEST_SKIP() << "img2webp or ffmpeg is not installed";
    }
    TempDir dir;
    // Three 16x8 frames: the left half opaque and brighter each frame,
    // the right half transparent.
    for (int n = 1; n <= 3; n++) {
        ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=black:s=16x8 -frames:v 1 -vf "
                        "\"format=rgba,geq=r=" +
                        std::to_string(n * 80) + ":g=0:b=0:a='if(lt(X,8),255,0)'\" '" +
                        dir.file(std::to_string(n)) + ".png'"));
    }
    ASSERT_TRUE(run("cd '" + dir.path() + "' && img2webp -loop 0 -lossless -d 100 1.png -d 250 " +
                    "2.png -d 70 3.png -o a.webp"));
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(open(dir.file("a.webp"), clip, error)) << error;
    EXPECT_EQ((std::vector<int>{100, 250, 70}), clip.delaysMs);
    EXPECT_TRUE(clip.looping);
    ASSERT_TRUE(clip.load(error)) << error;
    for (int n = 0; n < 3; n++) {
        EXPECT_EQ((n + 1) * 80, clip.frames[n].at(2, 2)[0]);
        EXPECT_EQ(255, clip.frames[n].at(2, 2)[3]);
        EXPECT_EQ(0, clip.frames[n].at(12, 2)[3]);
    }
    // Cut in half: an error at open or at the frame that is missing.
    const std::string bytes = readFile(dir.file("a.webp"));
    writeFile(dir.file("cut.webp"), bytes.substr(0, bytes.size() / 2));
    cvt::Clip cut;
    if (open(dir.file("cut.webp"), cut, error)) {
        EXPECT_FALSE(cut.load(error));
    }
    EXPECT_NE(std::string::npos, error.find("WebP")) << error;
}

} // namespace
