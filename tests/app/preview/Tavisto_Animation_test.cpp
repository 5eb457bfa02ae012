// The preview's playback object, on real converter output: frames as
// images, stepping, and the worker thread's play, pause, resume, scrub and
// destruction.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stdlib.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "cvt_convert.h"
#include "cvt_source.h"
#include "mounted_volume.h"
#include "Tavisto_Animation.h"
#include "Tavisto_FrameView.h"
#include "test_clips.h"

namespace Tavisto {
struct TestAccess {
    static uint8* bitmap(Animation& a) { return a.mFrameBuffer; }
    static const VID_device_t& profile(Animation& a) { return a.mRenderProfile; }
};
} // namespace Tavisto

using Tavisto::Animation;
using Tavisto::Device;
using Tavisto::TestAccess;

namespace {

// Collects what the hooks report, from whatever thread.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned> frames;
    std::map<unsigned, wxImage> images;
    int passes = 0;

    void attach(Animation& a) {
        a.setScreenUpdateCallback([this](wxImage& image, unsigned frame) {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(frame);
            images[frame] = image.Copy();
            changed.notify_all();
        });
        a.setOnRepeatCallback([this] {
            std::lock_guard<std::mutex> lock(mutex);
            passes++;
            changed.notify_all();
        });
    }
    bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
};

cvt::TargetDevice target(cvt::PixelKind kind, int) {
    return testclips::device(kind, 22, 18, "dev", "100-Q1041-00");
}

// Pictures of 22x18 with a bar moving across and a transparent corner.
cvt::Clip clip(int pictures, bool looping) {
    cvt::Clip c = testclips::painted(
        22, 18, pictures,
        [](int n, int x, int y, uint8_t* px) {
            const bool mark = x / 3 == n % 7;
            px[0] = mark ? 250 : (uint8_t)(x * 11);
            px[1] = mark ? 250 : (uint8_t)(y * 13);
            px[2] = (uint8_t)(n * 20);
            px[3] = (x == 0 && y == 0) ? 0 : 255;
        },
        20);
    c.looping = looping;
    return c;
}

class Preview : public MountedVolume {
protected:
    // A converter-made file for the device kind, on volume 0.
    cvt::DeviceAnimation make(cvt::PixelKind kind, int bpp, int pictures, bool looping,
                              const std::string& name = "anim.bin") {
        cvt::Settings settings;
        settings.compression = 7;
        const cvt::DeviceAnimation anim =
            cvt::encode(clip(pictures, looping), target(kind, bpp), settings, [](int, int) {});
        writeFile(mDir.file(name), std::string(anim.file.begin(), anim.file.end()));
        return anim;
    }

    // The image a frame must give, worked out from the encoder's own
    // reconstruction.
    static void expectFrame(const cvt::DeviceAnimation& anim, cvt::PixelKind kind, size_t record,
                            const wxImage& image) {
        ASSERT_TRUE(image.IsOk());
        ASSERT_EQ(anim.width, image.GetWidth());
        ASSERT_TRUE(image.HasAlpha());
        for (int i = 0; i < anim.width * anim.height; i++) {
            // What the decoder's bitmap holds: an RGB565 colour, an RGB332 or
            // ARGB2222 byte, or a bit.
            const uint16_t v = anim.decodedFrames[record][i];
            int r, g, b;
            bool transparent;
            switch (kind) {
                case cvt::PixelKind::Palette16:
                    r = (v >> 11) << 3, g = ((v >> 5) & 0x3F) << 2, b = (v & 0x1F) << 3;
                    transparent = v == 0xFFFF;
                    break;
                case cvt::PixelKind::Rgb332:
                    r = ((v >> 5) & 7) * 255 / 7, g = ((v >> 2) & 7) * 255 / 7, b = (v & 3) * 0x55;
                    transparent = v == 0xE3;
                    break;
                case cvt::PixelKind::Argb2222:
                    r = ((v >> 4) & 3) * 0x55, g = ((v >> 2) & 3) * 0x55, b = (v & 3) * 0x55;
                    transparent = (v & 0xC0) == 0;
                    break;
                default:
                    r = g = b = v ? 255 : 0;
                    transparent = false;
                    break;
            }
            const int x = i % anim.width, y = i / anim.width;
            ASSERT_EQ(r, image.GetRed(x, y)) << record << " " << x << "," << y;
            ASSERT_EQ(g, image.GetGreen(x, y));
            ASSERT_EQ(b, image.GetBlue(x, y));
            ASSERT_EQ(transparent ? 0 : 255, image.GetAlpha(x, y))
                << record << " " << x << "," << y;
        }
    }
};

TEST_F(Preview, AMissingOrBrokenFileIsNotOk) {
    Device device;
    Animation missing("nothing.bin", device);
    EXPECT_FALSE(missing.isOk());
    writeFile(mDir.file("broken.bin"), std::string(40, 'x'));
    Animation broken("broken.bin", device);
    EXPECT_FALSE(broken.isOk());
    broken.step(0); // nothing to decode, nothing to crash
    broken.start();
    broken.cancelPlayback();
    EXPECT_FALSE(broken.isPlaying());
}

TEST_F(Preview, AHeaderThatCannotFitIsRefusedBeforeAllocating) {
    // A real file, then its header changed to claim more than it holds.
    Device device;
    const cvt::DeviceAnimation anim = make(cvt::PixelKind::Palette16, 16, 2, false, "real.bin");
    ASSERT_TRUE(Animation("real.bin", device).isOk());
    auto patched = [&](size_t offset, std::initializer_list<uint8_t> bytes) {
        std::string file(anim.file.begin(), anim.file.end());
        for (uint8_t b : bytes) {
            file[offset++] = (char)b;
        }
        return file;
    };
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"62451 x 62451", patched(VID_HDR_WIDTH, {0xF3, 0xF3, 0xF3, 0xF3})},
        {"zero width", patched(VID_HDR_WIDTH, {0, 0})},
        {"a million frames", patched(VID_HDR_SIZE, {0x40, 0x42, 0x0F, 0})},
        {"extra data past the end", patched(VID_HDR_EXTRA_LENGTH, {0xFF, 0xFF})},
        {"24 bits a pixel", patched(VID_HDR_DEVICE_BPP, {24})},
    };
    for (const auto& c : cases) {
        writeFile(mDir.file("patched.bin"), c.file);
        Animation a("patched.bin", device);
        EXPECT_FALSE(a.isOk()) << c.what;
    }
}

TEST_F(Preview, TheBitmapIsLaidOutForTheDevice) {
    const struct {
        cvt::PixelKind kind;
        int bpp;
        bool rgb332;
        GFX_pixel_format format;
        int bWidth;
        size_t palette;
    } cases[] = {
        {cvt::PixelKind::Rgb332, 8, true, GFX_PIXEL_FORMAT_XRGB0332, 24, 0},
        {cvt::PixelKind::Argb2222, 8, false, GFX_PIXEL_FORMAT_ARGB2222, 24, 0},
        {cvt::PixelKind::Palette16, 16, false, GFX_PIXEL_FORMAT_XRGB0565, 44, 256},
        {cvt::PixelKind::Mono, 1, false, GFX_PIXEL_FORMAT_Y1, 4, 0},
    };
    for (const auto& c : cases) {
        make(c.kind, c.bpp, 2, false);
        Device device("100-Q1041-00", "D", "dev", c.rgb332);
        Animation a("anim.bin", device);
        ASSERT_TRUE(a.isOk());
        const VID_device_t& p = TestAccess::profile(a);
        EXPECT_EQ(c.format, p.frame_bm.format) << c.bpp;
        EXPECT_EQ(c.bWidth, p.frame_bm.b_width) << c.bpp;
        EXPECT_EQ(c.palette, (size_t)p.palette_count) << c.bpp;
        EXPECT_EQ(16u, p.min_frame_upate_ms);
        EXPECT_EQ(2, a.getFrameCount());
        EXPECT_EQ(22u, a.getWidth());
        EXPECT_FALSE(a.isPlaying());
    }
    EXPECT_EQ(GFX_PIXEL_FORMAT_XRGB0332, Animation::get_pixel_format(8, true));
    EXPECT_EQ(4, Animation::get_pixel_format(4, true));
}

TEST_F(Preview, PixelsBecomeColoursAndTransparency) {
    const struct {
        cvt::PixelKind kind;
        int bpp;
        bool rgb332;
        uint32_t value;
        int r, g, b, alpha;
    } cases[] = {
        {cvt::PixelKind::Rgb332, 8, true, 0xE3, 255, 0, 255, 0},
        {cvt::PixelKind::Rgb332, 8, true, 0xFF, 255, 255, 255, 255},
        {cvt::PixelKind::Rgb332, 8, true, 0x60, 109, 0, 0, 255},
        {cvt::PixelKind::Argb2222, 8, false, 0xC6, 0, 85, 170, 255},
        {cvt::PixelKind::Argb2222, 8, false, 0x00, 0, 0, 0, 0},
        {cvt::PixelKind::Palette16, 16, false, 0xFFFF, 248, 252, 248, 0},
        {cvt::PixelKind::Palette16, 16, false, 0xF800, 248, 0, 0, 255},
        {cvt::PixelKind::Mono, 1, false, 1, 255, 255, 255, 255},
    };
    for (const auto& c : cases) {
        make(c.kind, c.bpp, 1, false);
        Device device("100-Q1041-00", "D", "dev", c.rgb332);
        Animation a("anim.bin", device);
        ASSERT_TRUE(a.isOk());
        // The pixel at (5, 1).
        uint8* row = TestAccess::bitmap(a) + TestAccess::profile(a).frame_bm.b_width;
        if (c.bpp == 16) {
            row[10] = (uint8)c.value;
            row[11] = (uint8)(c.value >> 8);
        } else if (c.bpp == 8) {
            row[5] = (uint8)c.value;
        } else {
            row[0] = (uint8)(c.value << 5);
        }
        const wxImage image = a.getAnimationFrame();
        EXPECT_EQ(c.r, image.GetRed(5, 1)) << std::hex << c.value;
        EXPECT_EQ(c.g, image.GetGreen(5, 1)) << std::hex << c.value;
        EXPECT_EQ(c.b, image.GetBlue(5, 1)) << std::hex << c.value;
        EXPECT_EQ(c.alpha, image.GetAlpha(5, 1)) << std::hex << c.value;
    }
}

TEST_F(Preview, SteppingShowsExactlyTheDecodedFrame) {
    const struct {
        cvt::PixelKind kind;
        int bpp;
        bool rgb332;
    } kinds[] = {{cvt::PixelKind::Rgb332, 8, true},
                 {cvt::PixelKind::Argb2222, 8, false},
                 {cvt::PixelKind::Palette16, 16, false},
                 {cvt::PixelKind::Mono, 1, false}};
    for (const auto& k : kinds) {
        for (bool looping : {false, true}) {
            const cvt::DeviceAnimation anim = make(k.kind, k.bpp, 5, looping);
            Device device("100-Q1041-00", "D", "dev", k.rgb332);
            Animation a("anim.bin", device);
            ASSERT_TRUE(a.isOk());
            Recorder rec;
            rec.attach(a);
            for (unsigned frame : {0u, 3u, 1u, (unsigned)anim.decodedFrames.size() - 1}) {
                a.step(frame);
                ASSERT_EQ(1u, rec.images.count(frame));
                expectFrame(anim, k.kind, frame, rec.images[frame]);
            }
            const size_t calls = rec.frames.size();
            a.step(rec.frames.back());
            EXPECT_EQ(calls, rec.frames.size()) << "the frame shown already: nothing to do";
            EXPECT_EQ(0, rec.passes) << "stepping reports no pass end";
        }
    }
}

// Decoding every frame at once (the device grid's way) gives exactly what
// stepping to each gives, and a file too large for the room given decodes
// nothing.
TEST_F(Preview, DecodingAllFramesGivesEachFrameInOrder) {
    for (bool looping : {false, true}) {
        const cvt::DeviceAnimation anim = make(cvt::PixelKind::Rgb332, 8, 5, looping);
        Device device("100-Q1041-00", "D", "dev", true);
        Animation a("anim.bin", device);
        ASSERT_TRUE(a.isOk());
        EXPECT_EQ(20u, a.getMsPerFrame());
        EXPECT_EQ(8, a.getBitsPerPixel());
        Recorder rec;
        rec.attach(a);
        std::vector<wxImage> frames;
        ASSERT_TRUE(a.decodeAll(frames, 1 << 20));
        ASSERT_EQ(anim.decodedFrames.size(), frames.size());
        for (size_t f = 0; f < frames.size(); f++) {
            expectFrame(anim, cvt::PixelKind::Rgb332, f, frames[f]);
        }
        EXPECT_TRUE(rec.frames.empty()) << "decoding all reports no frame to the hook";
        EXPECT_EQ(0, rec.passes);
        expectFrame(anim, cvt::PixelKind::Rgb332, 2, a.frameImage(2));

        const uint64 exact = (uint64)frames.size() * 22 * 18 * 4;
        EXPECT_TRUE(a.decodeAll(frames, exact));
        EXPECT_FALSE(a.decodeAll(frames, exact - 1));
        EXPECT_TRUE(frames.empty());
    }
}

TEST_F(Preview, PlayingOnceEndsByItselfAfterTheLastFrame) {
    const cvt::DeviceAnimation anim = make(cvt::PixelKind::Rgb332, 8, 6, false);
    Device device("100-Q1041-00", "D", "dev", true);
    Animation a("anim.bin", device);
    Recorder rec;
    rec.attach(a);
    a.start();
    EXPECT_TRUE(rec.waitFor([&] { return rec.passes == 1; }));
    for (int i = 0; i < 200 && a.isPlaying(); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(a.isPlaying());
    std::lock_guard<std::mutex> lock(rec.mutex);
    ASSERT_EQ(anim.decodedFrames.size(), rec.frames.size());
    for (size_t i = 0; i < rec.frames.size(); i++) {
        EXPECT_EQ(i, rec.frames[i]);
    }
    expectFrame(anim, cvt::PixelKind::Rgb332, rec.frames.back(), rec.images[rec.frames.back()]);
}

// A clip every screen shows exactly: black, and a colour the kind stores
// as it is, moving over a transparent corner.
cvt::Clip exactClip(cvt::PixelKind kind) {
    const uint8_t lit[3] = {(uint8_t)(kind == cvt::PixelKind::Palette16 ? 248 : 255),
                            (uint8_t)(kind == cvt::PixelKind::Mono ? 255 : 0),
                            (uint8_t)(kind == cvt::PixelKind::Mono ? 255 : 0)};
    cvt::Clip c = clip(4, false);
    for (size_t n = 0; n < c.frames.size(); n++) {
        for (int y = 0; y < 18; y++) {
            for (int x = 0; x < 22; x++) {
                uint8_t* px = c.frames[n].at(x, y);
                const bool on = (x + y + (int)n) % 5 < 2;
                for (int ch = 0; ch < 3; ch++) {
                    px[ch] = on ? lit[ch] : 0;
                }
            }
        }
    }
    return c;
}

// tavisto-convert --render shows a file as the preview does: for each pixel
// kind, every record of its APNG is exactly the preview's frame image
// (colours and transparency), each for the file's time, and the contact
// sheet holds the same pictures in rows.
TEST_F(Preview, RenderGivesThePreviewsOwnFrames) {
    if (system("ffmpeg -version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed (it reads the APNG back)";
    }
    const struct {
        cvt::PixelKind kind;
        int bpp;
        bool rgb332;
        const char* id; // a sample device of that kind
    } kinds[] = {{cvt::PixelKind::Palette16, 16, false, "vantorpro2"},
                 {cvt::PixelKind::Rgb332, 8, true, "lumensport"},
                 {cvt::PixelKind::Argb2222, 8, false, "riva260"},
                 {cvt::PixelKind::Mono, 1, false, "monotrail"}};
    for (const auto& k : kinds) {
        make(k.kind, k.bpp, 5, true);
        Device device("100-Q1041-00", "D", "dev", k.rgb332);
        Animation a("anim.bin", device);
        std::vector<wxImage> preview;
        ASSERT_TRUE(a.decodeAll(preview, 1 << 20)) << k.id;
        const std::string command = std::string(TAVISTO_CONVERT) + " --quiet --sdk '" +
                                    TAVISTO_SAMPLE_SDK + "' --render '" + mDir.file("anim.bin") +
                                    "' -d " + k.id + " -o '" + mDir.file("shown.apng") + "' && " +
                                    TAVISTO_CONVERT + " --quiet --sdk '" + TAVISTO_SAMPLE_SDK +
                                    "' --render '" + mDir.file("anim.bin") + "' -d " + k.id +
                                    " -o '" + mDir.file("sheet.png") + "'";
        ASSERT_EQ(0, system(command.c_str())) << command;
        cvt::Settings settings;
        settings.sourcePath = mDir.file("shown.apng");
        cvt::Clip rendered;
        std::string error;
        ASSERT_TRUE(cvt::readSource(settings, rendered, error)) << error;
        ASSERT_EQ(preview.size(), rendered.frames.size()) << k.id;
        EXPECT_EQ(std::vector<int>(preview.size(), (int)a.getMsPerFrame()), rendered.delaysMs);
        int w, h, channels;
        stbi_uc* sheet = stbi_load(mDir.file("sheet.png").c_str(), &w, &h, &channels, 4);
        ASSERT_NE(nullptr, sheet) << k.id;
        const int width = preview[0].GetWidth(), height = preview[0].GetHeight();
        const int columns = 3; // five records: three to a row
        EXPECT_EQ(columns * (width + 1) - 1, w);
        EXPECT_EQ(2 * (height + 1) - 1, h);
        for (size_t f = 0; f < preview.size(); f++) {
            const int x0 = (int)f % columns * (width + 1), y0 = (int)f / columns * (height + 1);
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < width; x++) {
                    const uint8_t* apng = rendered.frames[f].at(x, y);
                    const uint8_t* tile = &sheet[((size_t)(y0 + y) * w + x0 + x) * 4];
                    const int want[4] = {preview[f].GetRed(x, y), preview[f].GetGreen(x, y),
                                         preview[f].GetBlue(x, y), preview[f].GetAlpha(x, y)};
                    for (int c = 0; c < 4; c++) {
                        ASSERT_EQ(want[c], apng[c]) << k.id << " record " << f << " at " << x << ","
                                                    << y << " channel " << c;
                        ASSERT_EQ(want[c], tile[c]) << k.id << " sheet, record " << f;
                    }
                }
            }
        }
        stbi_image_free(sheet);
    }
    // A file made for another pixel kind, or for a larger screen, is
    // refused; so is what is not an animation file.
    make(cvt::PixelKind::Rgb332, 8, 2, false);
    const std::string refused = std::string(TAVISTO_CONVERT) + " --quiet --sdk '" +
                                TAVISTO_SAMPLE_SDK + "' --render '" + mDir.file("anim.bin") +
                                "' -d riva260 -o '" + mDir.file("x.apng") + "' 2>'" +
                                mDir.file("said.txt") + "'";
    EXPECT_NE(0, system(refused.c_str()));
    EXPECT_NE(std::string::npos, readFile(mDir.file("said.txt"))
                                     .find("made for a screen of another pixel kind than "
                                           "riva260's (ARGB2222)"));
}

// The viewer's figure for a file is the converter's: every frame the
// preview decodes, against the source picture it shows, by the one measure,
// for a lossy file and for one that shows its source exactly.
TEST_F(Preview, TheViewerMeasuresAFileAsTheConverterReportsIt) {
    const struct {
        cvt::PixelKind kind;
        int bpp;
        bool rgb332;
    } kinds[] = {{cvt::PixelKind::Palette16, 16, false},
                 {cvt::PixelKind::Rgb332, 8, true},
                 {cvt::PixelKind::Mono, 1, false}};
    for (const auto& k : kinds) {
        for (bool exact : {false, true}) {
            const cvt::Clip source = exact ? exactClip(k.kind) : clip(6, true);
            cvt::Settings settings;
            settings.compression = 7;
            std::vector<uint8_t> bytes;
            cvt::MemorySink sink(bytes);
            cvt::DeviceResult reported;
            std::string error;
            ASSERT_TRUE(cvt::encodeTo(
                source, target(k.kind, k.bpp), settings, sink, [](int, int) {}, nullptr, nullptr,
                &reported, error))
                << error;
            writeFile(mDir.file("anim.bin"), std::string(bytes.begin(), bytes.end()));
            const std::vector<size_t> pictures = cvt::recordPictures(source, settings);

            Device device("100-Q1041-00", "D", "dev", k.rgb332);
            Animation a("anim.bin", device);
            std::vector<wxImage> frames;
            ASSERT_TRUE(a.decodeAll(frames, 1 << 20));
            ASSERT_EQ(pictures.size(), frames.size());
            Tavisto::FrameError viewer;
            viewer.channels = k.bpp == 1 ? tav::Channels::Luma : tav::Channels::Rgb;
            for (size_t f = 0; f < frames.size(); f++) {
                const cvt::Image& picture = source.frames[pictures[f]];
                wxImage image(picture.width, picture.height);
                image.SetAlpha();
                for (int i = 0; i < picture.width * picture.height; i++) {
                    image.GetData()[3 * i] = picture.rgba[4 * i];
                    image.GetData()[3 * i + 1] = picture.rgba[4 * i + 1];
                    image.GetData()[3 * i + 2] = picture.rgba[4 * i + 2];
                    image.GetAlpha()[i] = picture.rgba[4 * i + 3];
                }
                ASSERT_TRUE(viewer.add(image, frames[f]));
            }
            const std::string what = std::to_string(k.bpp) + (exact ? " bpp, exact" : " bpp");
            EXPECT_NEAR(reported.seenPsnr, viewer.fidelity.seenPsnr(), 1e-6) << what;
            EXPECT_NEAR(reported.pixelPsnr, viewer.fidelity.pixelPsnr(), 1e-6) << what;
            if (exact) {
                // One value for "the same" on both sides, not infinity on one.
                EXPECT_EQ(tav::kIdenticalPsnr, reported.seenPsnr) << what;
                EXPECT_EQ(tav::kIdenticalPsnr, viewer.fidelity.seenPsnr()) << what;
                EXPECT_EQ(tav::kIdenticalPsnr, viewer.fidelity.pixelPsnr()) << what;
            } else {
                EXPECT_LT(viewer.fidelity.seenPsnr(), tav::kIdenticalPsnr) << what;
            }
        }
    }
}

TEST_F(Preview, StartingAgainShowsTheLastShownFrameThenGoesOn) {
    make(cvt::PixelKind::Argb2222, 8, 10, false);
    Device device("100-Q1041-00", "D", "dev", false);
    Animation a("anim.bin", device);
    Recorder rec;
    rec.attach(a);
    a.step(7);
    rec.frames.clear();
    a.start();
    ASSERT_TRUE(rec.waitFor([&] { return rec.passes == 1; }));
    {
        std::lock_guard<std::mutex> lock(rec.mutex);
        EXPECT_EQ((std::vector<unsigned>{7, 8, 9}), rec.frames);
        rec.frames.clear();
    }
    a.start(); // after the last frame: from the beginning
    ASSERT_TRUE(rec.waitFor([&] { return rec.passes == 2; }));
    std::lock_guard<std::mutex> lock(rec.mutex);
    EXPECT_EQ(0u, rec.frames.front());
    EXPECT_EQ(10u, rec.frames.size());
}

TEST_F(Preview, ALoopingFileNeverEndsByItself) {
    make(cvt::PixelKind::Palette16, 16, 4, true);
    Device device("100-Q1041-00", "D", "dev", false);
    Animation a("anim.bin", device);
    Recorder rec;
    rec.attach(a);
    a.start();
    // Three passes' worth of frames: still playing, and the owner was never
    // told of an end.
    EXPECT_TRUE(rec.waitFor([&] { return rec.frames.size() >= 3u * a.getFrameCount(); }));
    EXPECT_TRUE(a.isPlaying());
    {
        std::lock_guard<std::mutex> lock(rec.mutex);
        EXPECT_EQ(0, rec.passes);
    }
    a.cancelPlayback();
    EXPECT_FALSE(a.isPlaying());
}

// Play, pause, resume, scrub and destroy while playing, many times over: no
// hang, no crash, and (under the sanitizers) no memory fault.
TEST_F(Preview, PlaybackSurvivesEveryUserActionAtAnyMoment) {
    make(cvt::PixelKind::Rgb332, 8, 12, true, "loop.bin");
    make(cvt::PixelKind::Mono, 1, 12, false, "once.bin");
    Device device("100-Q1041-00", "D", "dev", true);
    for (int round = 0; round < 25; round++) {
        auto* a = new Animation(round % 2 ? "loop.bin" : "once.bin", device);
        ASSERT_TRUE(a->isOk());
        Recorder rec;
        rec.attach(*a);
        a->start();
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        a->togglePlayback(); // pause
        // Only a looping worker is sure to be still playing here: a stall of
        // this thread as long as one pass lets the other end by itself, and
        // the toggle then starts it again.
        const bool looping = round % 2 == 1;
        if (looping) {
            EXPECT_FALSE(a->isPlaying());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        a->togglePlayback(); // resume or restart
        a->step((unsigned)(round % 12));
        a->togglePlayback();
        if (round % 4 == 0) {
            a->cancelPlayback();
        }
        delete a; // possibly while playing
    }
}

// A pause followed at once by the end of playback (a scrub, another
// device, closing the viewer) must leave a worker that has really ended:
// a thread object that still claims to run would be cancelled after its
// thread was reclaimed when the next worker replaces it.
TEST_F(Preview, APauseThenAnEndLeavesNoWorkerClaimingToRun) {
    make(cvt::PixelKind::Rgb332, 8, 12, true, "loop.bin");
    Device device("100-Q1041-00", "D", "dev", true);
    Animation a("loop.bin", device);
    ASSERT_TRUE(a.isOk());
    for (int round = 0; round < 100; round++) {
        a.start();
        if (round % 3 != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(round % 200));
        }
        a.togglePlayback(); // pause
        if (round % 2 == 1) {
            a.togglePlayback(); // and resume
            EXPECT_TRUE(a.isPlaying()) << round;
        }
        a.cancelPlayback();
        EXPECT_FALSE(a.isPlaying()) << round;
        wxThread* worker = a.GetThread();
        ASSERT_NE(nullptr, worker);
        EXPECT_FALSE(worker->IsAlive()) << round;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit; // threads and images; no window
    return toolkit.IsOk() ? RUN_ALL_TESTS() : 1;
}
