// Every file the converter writes decodes with the decoder, and every
// decoded frame equals the encoder's own reconstruction; colours that fit a
// device come through exactly.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "cvt_colours.h"
#include "cvt_convert.h"
#include "cvt_gif.h"
#include "cvt_pixels.h"
#include "cvt_plan.h"
#include "cvt_scale.h"
#include "gif_writer.h"
#include "mounted_volume.h"
#include "test_clips.h"
#include "vid_host_device.h"
#include "VID_pub.h"
#include "vid_tag.h"

namespace {

cvt::TargetDevice device(cvt::PixelKind kind, int width, int height) {
    return testclips::device(kind, width, height);
}

// A clip of `frames` pictures of w x h, 100 ms each; paint(n, x, y, px)
// sets the RGBA of pixel (x, y) of picture n, row by row.
cvt::Clip paintedClip(int w, int h, int frames, const testclips::Paint& paint) {
    return testclips::painted(w, h, frames, paint);
}

// Three pictures of moving shapes over a background, with a transparent hole.
cvt::Clip movingShapes(int w, int h, bool looping) {
    cvt::Clip clip = paintedClip(w, h, 3, [&](int n, int x, int y, uint8_t* px) {
        const bool shape = (x - 4 * n - 6) * (x - 4 * n - 6) + (y - 8) * (y - 8) < 30;
        px[0] = shape ? 240 : (uint8_t)(x * 9);
        px[1] = shape ? 120 : (uint8_t)(y * 11);
        px[2] = shape ? 30 : (uint8_t)(100 + n * 40);
        px[3] = (x > w - 5 && y < 5) ? 0 : 255;
    });
    clip.looping = looping;
    clip.delaysMs[1] = 200;
    return clip;
}

struct Snapshots {
    std::vector<std::vector<uint32_t>> frames;
    const uint8_t* bitmap = nullptr; // the decoder's, while it plays
    int width, height, bpp, stride;
};

void snapshot(uint32 frame, void* user) {
    auto* s = static_cast<Snapshots*>(user);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < s->height; y++) {
        const uint8_t* row = &s->bitmap[(size_t)y * s->stride];
        for (int x = 0; x < s->width; x++) {
            if (s->bpp == 16) {
                uint16_t v;
                memcpy(&v, row + 2 * x, 2);
                pixels.push_back(v);
            } else if (s->bpp == 8) {
                pixels.push_back(row[x]);
            } else {
                pixels.push_back((row[x / 8] >> (x % 8)) & 1);
            }
        }
    }
    if (s->frames.size() <= frame) {
        s->frames.resize(frame + 1);
    }
    s->frames[frame] = pixels;
}

boolean never(VID_playback_timestamp_t*, void*) {
    return 0;
}

class Converter : public MountedVolume {
protected:
    // Decodes every record of the animation, in order.
    Snapshots decodeAll(const cvt::DeviceAnimation& anim, cvt::PixelKind kind) {
        writeFile(mDir.file("anim.bin"), std::string(anim.file.begin(), anim.file.end()));
        UFS_file_hndl_type fh = UFS_open(U"0:/anim.bin", UFS_O_READ);
        EXPECT_TRUE(UFS_fh_is_valid(fh));
        Snapshots s;
        s.width = anim.width;
        s.height = anim.height;
        s.bpp = tav::bitsOf(kind);
        VID_host_device_t host;
        VID_host_device_init(&host, (uint16)s.width, (uint16)s.height, (uint8)s.bpp,
                             VID_pixel_format((uint8)s.bpp, kind == cvt::PixelKind::Rgb332));
        VID_device_t& dev = host.dev;
        s.stride = dev.frame_bm.b_width;
        std::fill(host.bitmap.begin(), host.bitmap.end(), 0xA5);
        s.bitmap = host.bitmap.data();
        dev.user_data = &s;
        dev.cancel_cb = never;
        dev.frame_updt_cb = snapshot;
        EXPECT_EQ(VID_SUCCESS, VID_play_video_file(0, 0, fh, &dev));
        UFS_close(fh);
        return s;
    }

    // What the encoder says the bitmap holds after a record.
    std::vector<uint32_t> expected(const cvt::DeviceAnimation& anim, size_t record) {
        return std::vector<uint32_t>(anim.decodedFrames[record].begin(),
                                     anim.decodedFrames[record].end());
    }
};

// Every kind, compression level and quality: each decoded frame equals the
// encoder's reconstruction (lossy coding never drifts), transparency is
// exact, a looping file closes on its first picture, and the header names
// the pack level the compression level stands for.
TEST_F(Converter, EveryFileDecodesToTheEncodersReconstruction) {
    const cvt::PixelKind kinds[] = {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222, cvt::PixelKind::Mono};
    const int packLevels[8] = {0, 2, 3, 4, 5, 6, 8, 9};
    for (cvt::PixelKind kind : kinds) {
        for (int compression = 1; compression <= 7; compression++) {
            for (int quality = 1; quality <= 3; quality++) {
                for (bool looping : {false, true}) {
                    cvt::Settings settings;
                    settings.compression = compression;
                    settings.quality = quality;
                    const cvt::Clip clip = movingShapes(26, 18, looping);
                    const cvt::DeviceAnimation anim =
                        cvt::encode(clip, device(kind, 30, 22), settings, [](int, int) {});
                    const Snapshots decoded = decodeAll(anim, kind);
                    const std::string what = "kind " + std::to_string((int)kind) + " compression " +
                                             std::to_string(compression) + " quality " +
                                             std::to_string(quality) + (looping ? " looping" : "");
                    EXPECT_EQ(kind == cvt::PixelKind::Mono ? 2 : packLevels[compression],
                              anim.file[VID_HDR_PACK_LEVEL])
                        << what;
                    ASSERT_EQ(anim.decodedFrames.size(), decoded.frames.size()) << what;
                    for (size_t r = 0; r < decoded.frames.size(); r++) {
                        ASSERT_EQ(expected(anim, r), decoded.frames[r]) << what << " record " << r;
                        if (kind == cvt::PixelKind::Mono) {
                            continue;
                        }
                        const cvt::Image fitted =
                            cvt::fitInto(clip.frames[anim.pictures[r]], 30, 22, settings.scaling);
                        for (int i = 0; i < 30 * 22; i++) {
                            ASSERT_EQ(fitted.rgba[i * 4 + 3] < tav::kOpaqueAlpha,
                                      cvt::bitmapTransparent(kind, anim.decodedFrames[r][i]))
                                << what << " record " << r << " pixel " << i;
                        }
                    }
                    if (looping) {
                        EXPECT_EQ(anim.decodedFrames.front(), anim.decodedFrames.back())
                            << what << ": the last record brings the first picture back";
                        EXPECT_EQ(1, anim.file[VID_HDR_LOOPING]) << what;
                    }
                }
            }
        }
    }
}

TEST_F(Converter, HigherCompressionGivesSmallerFiles) {
    const cvt::Clip clip = movingShapes(64, 48, false);
    size_t previous = SIZE_MAX;
    for (int compression : {1, 3, 7}) {
        cvt::Settings settings;
        settings.compression = compression;
        const size_t size =
            cvt::encode(clip, device(cvt::PixelKind::Rgb332, 64, 48), settings, [](int, int) {
            }).file.size();
        EXPECT_LE(size, previous) << compression;
        previous = size;
    }
}

TEST_F(Converter, ColoursThatFitTheDeviceComeThroughExactly) {
    // RGB332 colours as the preview shows them, and transparency.
    std::vector<GifColour> palette;
    for (int v = 0; v < 256; v++) {
        palette.push_back({(uint8_t)(((v >> 5) & 7) * 255 / 7), (uint8_t)(((v >> 2) & 7) * 255 / 7),
                           (uint8_t)((v & 3) * 0x55)});
    }
    GifFrame frame;
    frame.width = 32;
    frame.height = 24;
    frame.transparent = 0xE3;
    for (int i = 0; i < 32 * 24; i++) {
        frame.indices.push_back((uint8_t)((i * 37 + i / 32) & 0xFF));
    }
    writeGif(mDir.file("exact.gif"), 32, 24, palette, {frame}, -1);
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::readGif(mDir.file("exact.gif"), clip, error)) << error;

    // At High every pixel keeps its colour; at every quality the device
    // has each colour the picture uses.
    cvt::Settings settings;
    for (int quality = 1; quality <= 3; quality++) {
        settings.quality = quality;
        for (int compression : {1, 7}) {
            settings.compression = compression;
            const cvt::DeviceAnimation anim = cvt::encode(
                clip, device(cvt::PixelKind::Rgb332, 32, 24), settings, [](int, int) {});
            const Snapshots decoded = decodeAll(anim, cvt::PixelKind::Rgb332);
            ASSERT_EQ(1u, decoded.frames.size());
            for (int i = 0; quality == 3 && i < 32 * 24; i++) {
                ASSERT_EQ(frame.indices[i], decoded.frames[0][i]) << "pixel " << i;
            }
        }
    }

    // 16-bit devices: up to 255 colours the screen shows are kept as they
    // are.
    std::vector<GifColour> shown565;
    for (int v = 0; v < 256; v++) {
        int rgb[3];
        cvt::rgb565Shown(cvt::toRgb565(palette[v].r, palette[v].g, palette[v].b), rgb);
        shown565.push_back({(uint8_t)rgb[0], (uint8_t)rgb[1], (uint8_t)rgb[2]});
    }
    writeGif(mDir.file("exact565.gif"), 32, 24, shown565, {frame}, -1);
    ASSERT_TRUE(cvt::readGif(mDir.file("exact565.gif"), clip, error)) << error;
    for (int quality = 1; quality <= 3; quality++) {
        settings.quality = quality;
        const cvt::DeviceAnimation anim =
            cvt::encode(clip, device(cvt::PixelKind::Palette16, 32, 24), settings, [](int, int) {});
        const Snapshots decoded = decodeAll(anim, cvt::PixelKind::Palette16);
        for (int i = 0; i < 32 * 24; i++) {
            const GifColour& c = shown565[frame.indices[i]];
            const uint16_t want =
                frame.indices[i] == 0xE3 ? cvt::kTransparentRgb565 : cvt::toRgb565(c.r, c.g, c.b);
            ASSERT_NE(anim.palette.end(), std::find(anim.palette.begin(), anim.palette.end(), want))
                << "quality " << quality << " colour of pixel " << i;
            if (quality == 3) {
                ASSERT_EQ(want, decoded.frames[0][i]) << "pixel " << i;
            }
        }
    }
}

// A picture with smooth areas, detail and motion, the kind lossy coding is
// for.
cvt::Clip naturalClip(int w, int h, int frames) {
    uint32_t seed = 12345;
    return paintedClip(w, h, frames, [&](int n, int x, int y, uint8_t* px) {
        seed = seed * 1103515245u + 12345u;
        const int noise = (int)((seed >> 16) % 9) - 4;
        const bool ball = (x - 3 * n - 10) * (x - 3 * n - 10) + (y - h / 2) * (y - h / 2) < 60;
        px[0] = (uint8_t)std::clamp(ball ? 230 : x * 255 / w + noise, 0, 255);
        px[1] = (uint8_t)std::clamp(ball ? 60 : y * 200 / h + noise, 0, 255);
        px[2] = (uint8_t)std::clamp(ball ? 40 : 90 + (x + y) + noise, 0, 255);
        px[3] = 255;
    });
}

// How every record looks, as seen, against the picture it shows.
double seenOf(const cvt::Clip& clip, const cvt::DeviceAnimation& anim, cvt::PixelKind kind) {
    return cvt::fileFidelity(clip, anim, kind, cvt::Scaling::Bilinear).seenPsnr();
}

TEST_F(Converter, LowerQualitiesGiveSmallerFilesThatStrayFurther) {
    const cvt::Clip clip = naturalClip(48, 40, 6);
    for (cvt::PixelKind kind :
         {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332, cvt::PixelKind::Argb2222}) {
        for (int compression : {1, 7}) {
            size_t bytes[4];
            double seen[4];
            for (int quality = 1; quality <= 3; quality++) {
                cvt::Settings settings;
                settings.quality = quality;
                settings.compression = compression;
                const cvt::DeviceAnimation anim =
                    cvt::encode(clip, device(kind, 48, 40), settings, [](int, int) {});
                bytes[quality] = anim.file.size();
                seen[quality] = seenOf(clip, anim, kind);
            }
            const std::string what =
                "kind " + std::to_string((int)kind) + " compression " + std::to_string(compression);
            EXPECT_LT(bytes[1], bytes[2]) << what;
            EXPECT_LT(bytes[2], bytes[3]) << what;
            EXPECT_LT(seen[1], seen[2] + 0.05) << what;
            EXPECT_LT(seen[2], seen[3] + 0.05) << what;
            EXPECT_GT(seen[3], seen[1] + 1.0) << what;
        }
    }
}

// A byte budget, per pixel kind: each file fits its budget and decodes to
// the encoder's reconstruction, a budget the quality's own file already
// meets changes nothing, and a larger budget never looks worse.
TEST_F(Converter, ABudgetGivesTheBestFileThatFits) {
    const cvt::PixelKind kinds[] = {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222, cvt::PixelKind::Mono};
    // A looping clip ends on a record that brings the first picture back.
    for (bool looping : {false, true}) {
        for (cvt::PixelKind kind : kinds) {
            cvt::Clip clip = naturalClip(48, 40, 6);
            clip.looping = looping;
            const cvt::TargetDevice dev = device(kind, 48, 40);
            cvt::Settings settings;
            const cvt::DeviceAnimation full = cvt::encode(clip, dev, settings, [](int, int) {});
            const size_t high = full.file.size();
            double largerSeen = 1e9;
            for (double share : {1.0, 0.7, 0.5}) {
                const std::string what = "kind " + std::to_string((int)kind) +
                                         (looping ? " looping" : "") + " share " +
                                         std::to_string(share);
                settings.maxBytes = (uint64_t)(high * share);
                const cvt::DeviceAnimation anim = cvt::encode(clip, dev, settings, [](int, int) {});
                ASSERT_FALSE(anim.file.empty()) << what;
                EXPECT_LE(anim.file.size(), settings.maxBytes) << what;
                if (share == 1.0) {
                    EXPECT_TRUE(anim.file == full.file) << what;
                }
                const Snapshots decoded = decodeAll(anim, kind);
                ASSERT_EQ(anim.decodedFrames.size(), decoded.frames.size()) << what;
                for (size_t r = 0; r < decoded.frames.size(); r++) {
                    ASSERT_EQ(expected(anim, r), decoded.frames[r]) << what << " record " << r;
                }
                // Neighbouring trades may code almost alike, and their
                // fidelity wobble by hundredths of a dB.
                const double seen = seenOf(clip, anim, kind);
                EXPECT_LE(seen, largerSeen + 0.05) << what;
                largerSeen = seen;

                // Coded for a file or in memory, the bytes and what they show
                // are the same.
                std::vector<uint8_t> bytes;
                cvt::MemorySink sink(bytes);
                cvt::DeviceResult result;
                std::string error;
                ASSERT_TRUE(cvt::encodeTo(
                    clip, dev, settings, sink, [](int, int) {}, nullptr, nullptr, &result, error))
                    << what << ": " << error;
                EXPECT_TRUE(bytes == anim.file) << what;
                EXPECT_EQ(settings.maxBytes, result.budget) << what;
                EXPECT_NEAR(seenOf(clip, anim, kind), result.seenPsnr, 0.01) << what;
            }
        }
    }
}

// A budget that even the coarsest coding cannot meet fails the conversion,
// says how small the file can get, and leaves the folder as it was.
TEST_F(Converter, ABudgetNothingMeetsIsAnErrorAndTheFolderStaysAsItWas) {
    std::vector<GifFrame> frames(3);
    for (int n = 0; n < 3; n++) {
        frames[n].width = 16;
        frames[n].height = 12;
        for (int i = 0; i < 16 * 12; i++) {
            frames[n].indices.push_back((uint8_t)((i * 7 + n) % 5));
        }
    }
    writeGif(mDir.file("clip.gif"), 16, 12,
             {{0, 0, 0}, {250, 250, 250}, {200, 30, 30}, {30, 200, 30}, {30, 30, 200}}, frames, 0);
    const std::string out = mDir.file("out");
    mkdir(out.c_str(), 0755);
    writeFile(out + "/clip_small.bin", "an earlier file");
    cvt::Settings settings;
    settings.sourcePath = mDir.file("clip.gif");
    settings.outputDir = out;
    settings.writeManifest = true;
    std::vector<cvt::TargetDevice> devices = {device(cvt::PixelKind::Rgb332, 16, 12),
                                              device(cvt::PixelKind::Palette16, 48, 40)};
    devices[0].id = "small";
    devices[1].id = "large";

    // What the large screen's file comes to at its coarsest: the smallest
    // budget it can meet.
    cvt::Clip source;
    std::string error;
    ASSERT_TRUE(cvt::readSource(settings, source, error)) << error;
    settings.maxBytes = 1;
    std::vector<uint8_t> bytes;
    cvt::MemorySink sink(bytes);
    ASSERT_FALSE(cvt::encodeTo(
        source, devices[1], settings, sink, [](int, int) {}, nullptr, nullptr, nullptr, error));
    const std::string prefix = "large: no coding fits the budget of 1 bytes; "
                               "the smallest file it can have is ";
    ASSERT_EQ(0u, error.find(prefix)) << error;
    const uint64_t smallest = std::stoull(error.substr(prefix.size()));

    settings.maxBytes = smallest - 1;
    std::vector<std::string> errors;
    EXPECT_FALSE(cvt::convert(settings, devices, errors));
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("large: no coding fits the budget of " + std::to_string(smallest - 1) +
                  " bytes; the smallest file it can have is " + std::to_string(smallest) + " bytes",
              errors[0]);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{"clip_small.bin"}, names);
    EXPECT_EQ("an earlier file", readFile(out + "/clip_small.bin"));

    // Exactly that smallest size is a budget it can meet, and the manifest
    // says what the files were fitted into.
    settings.maxBytes = smallest;
    errors.clear();
    std::vector<cvt::DeviceResult> results;
    ASSERT_TRUE(cvt::convert(settings, devices, errors, nullptr, &results)) << errors[0];
    EXPECT_LE(std::filesystem::file_size(out + "/clip_large.bin"), smallest);
    EXPECT_EQ(smallest, results[1].budget);
    EXPECT_NE(std::string::npos,
              readFile(out + "/clip.tvm")
                  .find("\n# Byte budget per device: " + std::to_string(smallest) + "\n"));
}

// An animation has at most 65,535 records, the one that closes a loop
// included: a clip of that many pictures converts when it plays once.
TEST(Timeline, TheFrameLimitCountsOnlyTheRecordsAFileHas) {
    const struct {
        size_t pictures;
        bool looping;
        size_t records; // 0: refused
    } cases[] = {
        {65535, false, 65535},
        {65536, false, 0},
        {65534, true, 65535},
        {65535, true, 0},
    };
    for (const auto& c : cases) {
        cvt::Clip clip;
        clip.looping = c.looping;
        clip.delaysMs.assign(c.pictures, 10);
        EXPECT_EQ(c.records, cvt::recordPictures(clip, cvt::Settings()).size())
            << c.pictures << (c.looping ? " looping" : " once");
    }
}

// What must succeed with a conversion (its report) is done before the
// first file takes its name: when it fails, the folder is the earlier
// conversion, whole, and the failure is the run's.
TEST_F(Converter, AFailureBeforeTheCommitLeavesTheEarlierConversion) {
    GifFrame frame;
    frame.width = 8, frame.height = 6;
    frame.indices.assign(48, 1);
    writeGif(mDir.file("clip.gif"), 8, 6, {{0, 0, 0}, {250, 250, 250}}, {frame, frame}, 0);
    cvt::Settings settings;
    settings.sourcePath = mDir.file("clip.gif");
    settings.outputDir = mDir.file("out");
    settings.writeManifest = true;
    const std::vector<cvt::TargetDevice> devices = {device(cvt::PixelKind::Rgb332, 8, 6)};
    std::vector<std::string> errors;
    ASSERT_TRUE(cvt::convert(settings, devices, errors));
    const std::string before = readFile(mDir.file("out/clip_dev.bin"));
    const std::string manifest = readFile(mDir.file("out/clip.tvm"));
    settings.compression = 7;
    settings.quality = 1;
    size_t staged = 0;
    EXPECT_FALSE(
        cvt::convert(settings, devices, errors, nullptr, nullptr,
                     [&](const std::vector<cvt::DeviceResult>& results, std::string& error) {
                         staged = results.size();
                         error = "report.json: the report cannot be written";
                         return false;
                     }));
    EXPECT_EQ(1u, staged);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("report.json: the report cannot be written", errors[0]);
    EXPECT_EQ(before, readFile(mDir.file("out/clip_dev.bin")));
    EXPECT_EQ(manifest, readFile(mDir.file("out/clip.tvm")));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mDir.file("out"))) {
        entries += entry.path().filename().string()[0] != '.';
        EXPECT_NE('.', entry.path().filename().string()[0]) << "nothing staged is left";
    }
    EXPECT_EQ(2u, entries);
    // Two devices of one id would be coded into one file at once: refused
    // before anything is staged (the command line folds them first).
    errors.clear();
    EXPECT_FALSE(cvt::convert(settings, {devices[0], devices[0]}, errors));
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("-d: device \"dev\" is named twice", errors[0]);
    EXPECT_EQ(before, readFile(mDir.file("out/clip_dev.bin")));
}

// A background that brightens a little every frame: blocks may be kept
// only while they stay close, so the last frame is as close to its picture
// as the first. Closeness is the colour each 4 x 4 block shows on average,
// which is what a dithered block keeps close.
TEST_F(Converter, KeptBlocksNeverDriftFromTheirPicture) {
    const cvt::Clip clip = paintedClip(32, 32, 30, [](int n, int, int, uint8_t* px) {
        px[0] = (uint8_t)(100 + n);
        px[1] = (uint8_t)(60 + n);
        px[2] = (uint8_t)(140 - n);
        px[3] = 255;
    });
    for (cvt::PixelKind kind : {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332}) {
        for (int quality = 1; quality <= 3; quality++) {
            cvt::Settings settings;
            settings.quality = quality;
            const cvt::DeviceAnimation anim =
                cvt::encode(clip, device(kind, 32, 32), settings, [](int, int) {});
            // What a 4 x 4 dither of the device's steps can be off by,
            // plus what the quality lets a kept block stray.
            const double allowed =
                (kind == cvt::PixelKind::Rgb332 ? 85 / 8.0 : 4) + 4 * (4 - quality) * 2;
            for (size_t r = 0; r < anim.decodedFrames.size(); r++) {
                const cvt::Image& src = clip.frames[anim.pictures[r]];
                for (int block = 0; block < 64; block++) {
                    double shownSum[3] = {0, 0, 0}, wantSum[3] = {0, 0, 0};
                    for (int k = 0; k < 16; k++) {
                        const int i = (block / 8 * 4 + k / 4) * 32 + block % 8 * 4 + k % 4;
                        int shown[3];
                        cvt::bitmapShown(kind, anim.decodedFrames[r][i], shown);
                        for (int c = 0; c < 3; c++) {
                            shownSum[c] += shown[c];
                            wantSum[c] += src.rgba[i * 4 + c];
                        }
                    }
                    for (int c = 0; c < 3; c++) {
                        ASSERT_LE(std::abs(shownSum[c] - wantSum[c]) / 16, allowed)
                            << "kind " << (int)kind << " quality " << quality << " record " << r
                            << " block " << block;
                    }
                }
            }
        }
    }
}

// A frame's block rows coded side by side give the file they give coded
// one by one (the picture is large enough for the rows to be shared out).
TEST_F(Converter, RowsCodedSideBySideGiveTheSameFile) {
    const cvt::Clip clip = naturalClip(160, 128, 3);
    for (cvt::PixelKind kind : {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332}) {
        cvt::Settings settings;
        settings.codingThreads = 1;
        const cvt::DeviceAnimation alone =
            cvt::encode(clip, device(kind, 160, 128), settings, [](int, int) {});
        settings.codingThreads = 3;
        const cvt::DeviceAnimation shared =
            cvt::encode(clip, device(kind, 160, 128), settings, [](int, int) {});
        ASSERT_FALSE(alone.file.empty());
        EXPECT_TRUE(alone.file == shared.file) << "kind " << (int)kind;
    }
}

// The same input gives the same bytes, whichever way it is converted: in
// memory, or by the whole conversion with devices coded side by side.
TEST_F(Converter, OutputIsTheSameOnEveryRunAndEveryPath) {
    const cvt::Clip clip = naturalClip(40, 32, 5);
    GifFrame frame;
    frame.width = 8;
    frame.height = 6;
    for (int i = 0; i < 48; i++) {
        frame.indices.push_back((uint8_t)(i * 7 % 5));
    }
    writeGif(mDir.file("clip.gif"), 8, 6,
             {{0, 0, 0}, {250, 250, 250}, {200, 30, 30}, {30, 200, 30}, {30, 30, 200}}, {frame}, 0);
    for (int quality = 1; quality <= 3; quality++) {
        cvt::Settings settings;
        settings.quality = quality;
        settings.compression = 7;
        const cvt::DeviceAnimation a =
            cvt::encode(clip, device(cvt::PixelKind::Palette16, 40, 32), settings, [](int, int) {});
        const cvt::DeviceAnimation b =
            cvt::encode(clip, device(cvt::PixelKind::Palette16, 40, 32), settings, [](int, int) {});
        EXPECT_EQ(a.file, b.file) << quality;
    }

    cvt::Settings settings;
    settings.sourcePath = mDir.file("clip.gif");
    settings.outputDir = mDir.file("out");
    std::vector<cvt::TargetDevice> devices;
    for (cvt::PixelKind kind : {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                cvt::PixelKind::Argb2222, cvt::PixelKind::Mono}) {
        devices.push_back(device(kind, 20 + (int)kind, 18));
        devices.back().id = "dev" + std::to_string((int)kind);
    }
    std::vector<std::string> errors;
    std::vector<cvt::DeviceResult> results;
    ASSERT_TRUE(cvt::convert(settings, devices, errors, nullptr, &results));
    ASSERT_EQ(devices.size(), results.size());
    cvt::Clip source;
    ASSERT_TRUE(cvt::readSource(settings, source, errors.emplace_back()));
    for (size_t i = 0; i < devices.size(); i++) {
        const cvt::TargetDevice& d = devices[i];
        const cvt::DeviceAnimation anim = cvt::encode(source, d, settings, [](int, int) {});
        const std::string file = readFile(mDir.file("out/clip_" + d.id + ".bin"));
        EXPECT_EQ(std::string(anim.file.begin(), anim.file.end()), file) << d.id;
        // What the run reports of each device is what it wrote.
        EXPECT_EQ(d.id, results[i].deviceId);
        EXPECT_EQ("clip_" + d.id + ".bin", results[i].fileName);
        EXPECT_EQ(file.size(), results[i].bytes) << d.id;
        EXPECT_EQ(anim.decodedFrames.size(), (size_t)results[i].frames) << d.id;
        EXPECT_EQ(cvt::packLevelFor(d, settings), results[i].packLevel) << d.id;
    }
}

// The fidelity a run reports is the screen's picture of every record
// against the picture it stands for, the record that closes a loop
// included, as seen and pixel by pixel, and its banding.
TEST_F(Converter, TheReportedPsnrIsWhatTheScreenShowsAgainstTheSource) {
    for (bool looping : {false, true}) {
        cvt::Clip clip = naturalClip(32, 24, 5);
        clip.looping = looping;
        for (cvt::PixelKind kind : {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222, cvt::PixelKind::Mono}) {
            cvt::Settings settings;
            settings.compression = 5;
            const cvt::TargetDevice screen = device(kind, 32, 24);
            std::vector<uint8_t> bytes;
            cvt::MemorySink sink(bytes);
            cvt::DeviceResult result;
            std::string error;
            ASSERT_TRUE(cvt::encodeTo(
                clip, screen, settings, sink, [](int, int) {}, nullptr, nullptr, &result, error))
                << error;
            const cvt::DeviceAnimation anim = cvt::encode(clip, screen, settings, [](int, int) {});
            const std::string what =
                "kind " + std::to_string((int)kind) + (looping ? " looping" : "");
            EXPECT_EQ(anim.file, bytes) << what;
            EXPECT_EQ(anim.decodedFrames.size(), (size_t)result.frames) << what;
            tav::Banding banding;
            const tav::Fidelity fidelity =
                cvt::fileFidelity(clip, anim, kind, cvt::Scaling::Bilinear, &banding);
            EXPECT_NEAR(fidelity.seenPsnr(), result.seenPsnr, 1e-9) << what;
            EXPECT_NEAR(fidelity.pixelPsnr(), result.pixelPsnr, 1e-9) << what;
            EXPECT_DOUBLE_EQ(banding.levels(), result.banding) << what;
            EXPECT_GT(result.seenPsnr, result.pixelPsnr) << what;
            EXPECT_GT(result.seenPsnr, kind == cvt::PixelKind::Mono ? 15.0 : 25.0) << what;
            EXPECT_LT(result.seenPsnr, 99.0) << what;
        }
    }
}

// A smooth gradient that never moves, under a dot that crosses it: every
// block the dot never touches shows exactly the same values in every
// record, on every kind and at every quality.
TEST_F(Converter, StaticPartsNeverChange) {
    const cvt::Clip clip = paintedClip(48, 32, 8, [](int n, int x, int y, uint8_t* px) {
        const bool dot = (x - 6 - 4 * n) * (x - 6 - 4 * n) + (y - 24) * (y - 24) < 12;
        px[0] = dot ? 250 : (uint8_t)(30 + x * 4);
        px[1] = dot ? 250 : (uint8_t)(60 + y * 3);
        px[2] = dot ? 250 : (uint8_t)(140 - x);
        px[3] = 255;
    });
    // The blocks the dot ever covers (with a pixel to spare).
    std::vector<bool> touched(12 * 8, false);
    for (int n = 0; n < 8; n++) {
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 48; x++) {
                if ((x - 6 - 4 * n) * (x - 6 - 4 * n) + (y - 24) * (y - 24) < 20) {
                    touched[(y / 4) * 12 + x / 4] = true;
                }
            }
        }
    }
    const cvt::PixelKind kinds[] = {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                    cvt::PixelKind::Argb2222, cvt::PixelKind::Mono};
    for (cvt::PixelKind kind : kinds) {
        for (int quality = 1; quality <= 3; quality++) {
            for (int compression : {1, 7}) {
                cvt::Settings settings;
                settings.quality = quality;
                settings.compression = compression;
                const cvt::DeviceAnimation anim =
                    cvt::encode(clip, device(kind, 48, 32), settings, [](int, int) {});
                ASSERT_EQ(8u, anim.decodedFrames.size());
                for (size_t r = 1; r < anim.decodedFrames.size(); r++) {
                    for (int i = 0; i < 48 * 32; i++) {
                        if (touched[(i / 48 / 4) * 12 + i % 48 / 4]) {
                            continue;
                        }
                        ASSERT_EQ(anim.decodedFrames[0][i], anim.decodedFrames[r][i])
                            << "kind " << (int)kind << " quality " << quality << " compression "
                            << compression << " record " << r << " pixel " << i;
                    }
                }
            }
        }
    }
}

// Where a dot has passed over a still gradient, the blocks it left show
// exactly what they showed before it came, on every kind and at every
// quality: nothing follows a moving object across a static background.
TEST_F(Converter, AnAreaADotHasLeftShowsWhatItShowedBefore) {
    const int frames = 12;
    auto inDot = [](int n, int x, int y, int reach) {
        return (x - 6 - 4 * n) * (x - 6 - 4 * n) + (y - 16) * (y - 16) < reach;
    };
    const cvt::Clip clip = paintedClip(64, 32, frames, [&](int n, int x, int y, uint8_t* px) {
        const bool dot = inDot(n, x, y, 12);
        px[0] = dot ? 250 : (uint8_t)(20 + x / 3);
        px[1] = dot ? 240 : (uint8_t)(30 + y / 2);
        px[2] = dot ? 200 : (uint8_t)(70 + x / 4);
        px[3] = 255;
    });
    // Blocks the dot reaches after the first picture and has left by the
    // last (with a pixel to spare).
    auto blocksOf = [&](int n) {
        std::vector<bool> blocks(16 * 8, false);
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 64; x++) {
                if (inDot(n, x, y, 20)) {
                    blocks[(y / 4) * 16 + x / 4] = true;
                }
            }
        }
        return blocks;
    };
    const std::vector<bool> first = blocksOf(0), last = blocksOf(frames - 1);
    std::vector<bool> left(16 * 8, false);
    for (int n = 1; n < frames - 1; n++) {
        const std::vector<bool> at = blocksOf(n);
        for (size_t b = 0; b < left.size(); b++) {
            left[b] = left[b] || (at[b] && !first[b] && !last[b]);
        }
    }
    ASSERT_GT(std::count(left.begin(), left.end(), true), 10);
    for (cvt::PixelKind kind : {cvt::PixelKind::Palette16, cvt::PixelKind::Rgb332,
                                cvt::PixelKind::Argb2222, cvt::PixelKind::Mono}) {
        for (int quality = 1; quality <= 3; quality++) {
            cvt::Settings settings;
            settings.quality = quality;
            const cvt::DeviceAnimation anim =
                cvt::encode(clip, device(kind, 64, 32), settings, [](int, int) {});
            ASSERT_EQ((size_t)frames, anim.decodedFrames.size());
            for (int i = 0; i < 64 * 32; i++) {
                if (left[(i / 64 / 4) * 16 + i % 64 / 4]) {
                    ASSERT_EQ(anim.decodedFrames[0][i], anim.decodedFrames[frames - 1][i])
                        << "kind " << (int)kind << " quality " << quality << " pixel " << i;
                }
            }
        }
    }
}

// Half the picture flips between two pictures a level apart while the other
// half changes colour twice, bringing new palettes: what a block remembers
// of a picture must be in the colours of the palette it is shown in, so
// every record stays close to its picture.
TEST_F(Converter, RememberedBlocksKeepTheirColoursAcrossPalettes) {
    const int frames = 18;
    const cvt::Clip clip = paintedClip(64, 32, frames, [](int n, int x, int y, uint8_t* px) {
        if (x < 32) {
            const int wobble = n % 2;
            px[0] = (uint8_t)(30 + x * 3 + wobble);
            px[1] = (uint8_t)(40 + y * 4);
            px[2] = (uint8_t)(90 + (x ^ y) + wobble);
        } else {
            const int scene = n < 6 ? 0 : n < 12 ? 1 : 0;
            px[0] = (uint8_t)(scene ? 10 + y : 200 + (x - 32));
            px[1] = (uint8_t)(scene ? 200 - x : 30 + y * 2);
            px[2] = (uint8_t)(scene ? 120 + y * 3 : 20 + x);
        }
        px[3] = 255;
    });
    for (int quality = 1; quality <= 3; quality++) {
        cvt::Settings settings;
        settings.quality = quality;
        const cvt::DeviceAnimation anim =
            cvt::encode(clip, device(cvt::PixelKind::Palette16, 64, 32), settings, [](int, int) {});
        ASSERT_EQ((size_t)frames, anim.decodedFrames.size());
        for (size_t r = 0; r < anim.decodedFrames.size(); r++) {
            tav::Fidelity f;
            cvt::addFidelity(f, cvt::PixelKind::Palette16, clip.frames[anim.pictures[r]],
                             anim.decodedFrames[r]);
            EXPECT_GT(f.seenPsnr(), 30.0) << "quality " << quality << " record " << r;
        }
    }
}

// A red disc on a transparent background, on a monochrome screen: dark red
// is drawn as a dotted disc (its share of white is its brightness), and
// the background stays black.
TEST_F(Converter, ARedDiscDrawsOnMonochrome) {
    const cvt::Clip clip = paintedClip(40, 40, 2, [](int, int x, int y, uint8_t* px) {
        const bool disc = (x - 20) * (x - 20) + (y - 20) * (y - 20) < 15 * 15;
        px[0] = disc ? 255 : 0;
        px[3] = disc ? 255 : 0;
    });
    for (int quality = 1; quality <= 3; quality++) {
        cvt::Settings settings;
        settings.quality = quality;
        const cvt::DeviceAnimation anim =
            cvt::encode(clip, device(cvt::PixelKind::Mono, 40, 40), settings, [](int, int) {});
        const Snapshots decoded = decodeAll(anim, cvt::PixelKind::Mono);
        for (const std::vector<uint32_t>& frame : decoded.frames) {
            int inside = 0, white = 0, outside = 0;
            for (int y = 0; y < 40; y++) {
                for (int x = 0; x < 40; x++) {
                    const int d = (x - 20) * (x - 20) + (y - 20) * (y - 20);
                    const bool bit = frame[y * 40 + x] != 0;
                    if (d < 13 * 13) {
                        inside++;
                        white += bit;
                    } else if (d >= 15 * 15) {
                        outside += bit;
                    }
                }
            }
            EXPECT_GE(white * 100, inside * 15) << "quality " << quality;
            EXPECT_LE(white * 100, inside * 60) << "quality " << quality;
            EXPECT_EQ(0, outside) << "quality " << quality;
        }
    }
}

// A clip that cuts from one scene to another of other colours: a 16-bit
// file takes a new palette at the cut, each scene looks as good as it
// would alone, and what the decoder shows is the encoder's picture, a loop
// closing on the first palette included.
TEST_F(Converter, AClipThatCutsToNewColoursGetsANewPalette) {
    // Three warm pictures, then three cool ones.
    for (bool looping : {false, true}) {
        cvt::Clip clip = paintedClip(48, 40, 6, [](int n, int x, int y, uint8_t* px) {
            const bool warm = n < 3;
            px[0] = (uint8_t)(warm ? 150 + x * 2 : 10 + y);
            px[1] = (uint8_t)(warm ? 40 + y * 3 + n : 60 + x * 3);
            px[2] = (uint8_t)(warm ? 20 + (x ^ y) : 150 + y * 2 + n);
            px[3] = 255;
        });
        clip.looping = looping;
        const cvt::TargetDevice dev = device(cvt::PixelKind::Palette16, 48, 40);
        cvt::Settings settings;
        const cvt::DeviceAnimation anim = cvt::encode(clip, dev, settings, [](int, int) {});
        // The records that carry a palette.
        std::vector<size_t> palettes;
        size_t at = VID_HEADER_SIZE;
        for (size_t r = 0; at + 8 <= anim.file.size(); r++) {
            uint32_t marker, length;
            memcpy(&marker, &anim.file[at], 4);
            at += 4;
            if (marker == VID_PALETTE_MARKER) {
                palettes.push_back(r);
                at += 2 * VID_PALETTE_ENTRIES;
            }
            memcpy(&length, &anim.file[at], 4);
            at += 4 + length;
        }
        EXPECT_EQ(anim.file.size(), at);
        std::vector<size_t> want = {0, 3};
        if (looping) {
            want.push_back(6); // the closing record brings the first palette back
        }
        EXPECT_EQ(want, palettes) << (looping ? "looping" : "");
        const Snapshots decoded = decodeAll(anim, cvt::PixelKind::Palette16);
        ASSERT_EQ(anim.decodedFrames.size(), decoded.frames.size());
        for (size_t r = 0; r < decoded.frames.size(); r++) {
            ASSERT_EQ(expected(anim, r), decoded.frames[r]) << "record " << r;
        }
        // The cool scene is far closer than it would be in the warm
        // scene's palette alone.
        tav::Fidelity cool;
        for (size_t r = 3; r < 6; r++) {
            cvt::addFidelity(cool, cvt::PixelKind::Palette16, clip.frames[r],
                             anim.decodedFrames[r]);
        }
        EXPECT_GT(cool.seenPsnr(), 40.0);
    }
}

// A clip whose colours move on with every picture brings palette after
// palette, and memory does not grow with them: only the mappings to the
// palette being coded and the one before are held at a time.
TEST_F(Converter, MemoryStaysFlatAcrossManyPalettes) {
    const int frames = 24;
    const cvt::Clip clip = paintedClip(48, 40, frames, [](int n, int x, int y, uint8_t* px) {
        // A ramp in a colour of its own each picture.
        const double hue = n * 2 * M_PI / frames;
        const double v = (x + y) / 86.0;
        px[0] = (uint8_t)(255 * v * (0.5 + 0.5 * std::cos(hue)));
        px[1] = (uint8_t)(255 * v * (0.5 + 0.5 * std::cos(hue - 2.1)));
        px[2] = (uint8_t)(255 * v * (0.5 + 0.5 * std::cos(hue + 2.1)));
        px[3] = 255;
    });
    cvt::PixelMapper::resetMostAlive();
    const int before = cvt::PixelMapper::alive();
    const cvt::DeviceAnimation anim = cvt::encode(clip, device(cvt::PixelKind::Palette16, 48, 40),
                                                  cvt::Settings(), [](int, int) {});
    size_t palettes = 0;
    for (size_t at = VID_HEADER_SIZE; at + 8 <= anim.file.size();) {
        uint32_t marker, length;
        memcpy(&marker, &anim.file[at], 4);
        at += 4;
        if (marker == VID_PALETTE_MARKER) {
            palettes++;
            at += 2 * VID_PALETTE_ENTRIES;
        }
        memcpy(&length, &anim.file[at], 4);
        at += 4 + length;
    }
    EXPECT_GE(palettes, (size_t)frames / 2);
    EXPECT_LE(cvt::PixelMapper::mostAlive() - before, 2);
    EXPECT_EQ(before, cvt::PixelMapper::alive());
}

TEST_F(Converter, TransparencySurvivesOnEveryKindThatHasIt) {
    cvt::Clip clip = movingShapes(16, 16, false);
    const std::pair<cvt::PixelKind, uint32_t> kinds[] = {{cvt::PixelKind::Rgb332, 0xE3},
                                                         {cvt::PixelKind::Argb2222, 0x00},
                                                         {cvt::PixelKind::Palette16, 0xFFFF}};
    for (const auto& k : kinds) {
        const cvt::DeviceAnimation anim =
            cvt::encode(clip, device(k.first, 16, 16), cvt::Settings(), [](int, int) {});
        const Snapshots decoded = decodeAll(anim, k.first);
        EXPECT_EQ(k.second, decoded.frames[0][0 * 16 + 15])
            << (int)k.first << " transparent corner";
        EXPECT_NE(k.second, decoded.frames[0][8 * 16 + 2]) << (int)k.first << " opaque pixel";
    }
}

// Real-world GIFs: each converts and decodes to the encoder's picture, or
// is refused with a message; none may crash or hang.
TEST_F(Converter, EveryCorpusGifConvertsOrIsRefusedClearly) {
    const std::string corpus = TAVISTO_CORPUS_DIR;
    std::error_code ec;
    if (!std::filesystem::is_directory(corpus, ec)) {
        GTEST_SKIP() << "no GIF corpus at " << corpus;
    }
    int converted = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (entry.path().extension() != ".gif") {
            continue;
        }
        const std::string name = entry.path().filename().string();
        cvt::Clip clip;
        std::string error;
        if (!cvt::readGif(entry.path().string(), clip, error)) {
            EXPECT_NE(std::string::npos, error.find(name)) << error;
            refused++;
            continue;
        }
        for (cvt::PixelKind kind : {cvt::PixelKind::Argb2222, cvt::PixelKind::Mono}) {
            cvt::Settings settings;
            settings.compression = kind == cvt::PixelKind::Mono ? 1 : 7;
            const cvt::DeviceAnimation anim =
                cvt::encode(clip, device(kind, 45, 38), settings, [](int, int) {});
            const Snapshots decoded = decodeAll(anim, kind);
            ASSERT_EQ(anim.decodedFrames.size(), decoded.frames.size()) << name;
            for (size_t r = 0; r < decoded.frames.size(); r++) {
                ASSERT_EQ(expected(anim, r), decoded.frames[r]) << name << " record " << r;
            }
        }
        converted++;
    }
    EXPECT_GT(converted, 20);
    RecordProperty("refused", refused);
}

// Pixels of many colours each (the busy parts of a photo or a fractal):
// the palette holds few of the RGB565 colours around each, so a block's
// dither goes between the palette colours around its pixels. (Moved
// channel by channel between RGB565 levels, most pixels landed on one
// nearest palette colour and the area drifted off its colour: 36 dB.)
TEST_F(Converter, BusyPicturesKeepTheirColoursOnSixteenBit) {
    const cvt::Clip clip = paintedClip(64, 48, 3, [](int n, int x, int y, uint8_t* px) {
        uint32_t h = (uint32_t)(x + n) * 2654435761u ^ (uint32_t)y * 2246822519u;
        h ^= h >> 15;
        h *= 2654435761u;
        h ^= h >> 13;
        px[0] = (uint8_t)(h & 255);
        px[1] = (uint8_t)(h >> 8 & 255);
        px[2] = (uint8_t)(h >> 16 & 255);
        px[3] = 255;
    });
    const cvt::DeviceAnimation anim = cvt::encode(clip, device(cvt::PixelKind::Palette16, 64, 48),
                                                  cvt::Settings(), [](int, int) {});
    ASSERT_EQ(clip.frames.size(), anim.decodedFrames.size());
    for (size_t r = 0; r < anim.decodedFrames.size(); r++) {
        tav::Fidelity f;
        cvt::addFidelity(f, cvt::PixelKind::Palette16, clip.frames[r], anim.decodedFrames[r]);
        EXPECT_GT(f.seenPsnr(), 41.0) << "record " << r;
    }
}

} // namespace
