// The encoder against what a user would otherwise ship, measured in one run
// on the same lossless sources:
//   - an ffmpeg GIF (palettegen, no dithering) squeezed with gifsicle -O3,
//   - the same with gifsicle -O3 --lossy=80,
//   - ours at Low, Medium and High with the default compression, and High
//     with -p 7.
// Every file is scored by the PSNR of what the device's screen shows (a GIF
// is shown through the same screen's colours) against the source frames.
// Ours also gets its encoding speed as a multiple of real time and its
// decoding cost per frame, as a multiple of a memcpy of the frame bitmap
// measured in the same run.
//
// Usage: encoder_bench SOURCES_DIR
//   SOURCES_DIR holds <clip>_454.y4m and <clip>_240.y4m for every clip
//   (scripts/bench.sh makes them with ffmpeg). ffmpeg and gifsicle must be
//   on the search path.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "cvt_colours.h"
#include "cvt_convert.h"
#include "cvt_gif.h"
#include "cvt_yuv.h"
#include "GFS_pub_posix.h"
#include "TSK_pub.h"
#include "VID_pub.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// What the screen shows for a GIF's colour: the device's nearest opaque
// colour (a 16-bit screen: RGB565 by the rounding rule).
void throughScreen(const cvt::DeviceColours& screen, const uint8_t in[3], int out[3]) {
    if (screen.kind() == cvt::PixelKind::Palette16) {
        cvt::rgb565Shown(cvt::toRgb565(in[0], in[1], in[2]), out);
        return;
    }
    const int* shown = screen.shown(screen.nearest(in[0], in[1], in[2]));
    out[0] = shown[0], out[1] = shown[1], out[2] = shown[2];
}

// A GIF's pictures at every 100 ms slot (gifsicle merges repeated frames).
double gifPsnr(const std::string& path, const cvt::Clip& source, cvt::PixelKind kind) {
    const cvt::DeviceColours screen(kind);
    cvt::Clip gif;
    std::string error;
    if (!cvt::readGif(path, gif, error)) {
        fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 0;
    }
    cvt::Fidelity score;
    size_t picture = 0;
    long pictureEnd = gif.delaysMs[0];
    const int period = source.delaysMs[0];
    for (size_t f = 0; f < source.frames.size(); f++) {
        const long t = (long)f * period;
        while (t >= pictureEnd && picture + 1 < gif.frames.size()) {
            pictureEnd += gif.delaysMs[++picture];
        }
        const cvt::Image& shown = gif.frames[picture];
        const cvt::Image& src = source.frames[f];
        for (size_t i = 0; i < src.rgba.size(); i += 4) {
            int rgb[3];
            throughScreen(screen, &shown.rgba[i], rgb);
            score.add(&src.rgba[i], rgb);
        }
    }
    return score.psnr();
}

double ourPsnr(const cvt::DeviceAnimation& anim, const cvt::Clip& source, cvt::PixelKind kind) {
    const cvt::DeviceColours colours(kind, anim.palette);
    cvt::Fidelity score;
    for (size_t r = 0; r < anim.decodedFrames.size(); r++) {
        const cvt::Image& src = source.frames[anim.pictures[r]];
        for (size_t i = 0; i < anim.decodedFrames[r].size(); i++) {
            score.add(&src.rgba[i * 4], colours.shown(anim.decodedFrames[r][i]));
        }
    }
    return score.psnr();
}

boolean neverCancel(VID_playback_timestamp_t*, void*) {
    return 0;
}
void onFrame(uint32, void*) {}

// Seconds per decoded frame, best of fifteen whole passes, and the same for
// a memcpy of the bitmap: the best of many is what is steady on a busy
// machine.
void decodeCost(const std::string& root, const cvt::DeviceAnimation& anim, cvt::PixelKind kind,
                double& perFrame, double& perCopy) {
    {
        std::ofstream out(root + "/decode.bin", std::ios::binary | std::ios::trunc);
        out.write((const char*)anim.file.data(), (std::streamsize)anim.file.size());
    }
    const int bpp = kind == cvt::PixelKind::Palette16 ? 16 : 8;
    const uint16_t stride = (uint16_t)((anim.width * bpp + 31) / 32 * 4);
    std::vector<uint8_t> bitmap((size_t)stride * anim.height, 0);
    GFX_rc_type area;
    area.row = (sint16)anim.height;
    area.col = (sint16)anim.width;
    std::vector<uint8_t> scratch(VID_max_frame_buffer_sz(&area));
    std::vector<uint16_t> palette(256);
    VID_device_t dev;
    memset(&dev, 0, sizeof(dev));
    dev.frame_bm.pntr = bitmap.data();
    dev.frame_bm.area = area;
    dev.frame_bm.p_size = (uint8)bpp;
    dev.frame_bm.b_width = stride;
    dev.frame_bm.format =
        kind == cvt::PixelKind::Palette16 ? GFX_PIXEL_FORMAT_XRGB0565 : GFX_PIXEL_FORMAT_XRGB0332;
    dev.tmp_frame_buffer = scratch.data();
    dev.tmp_frame_buffer_bsz = (uint32)scratch.size();
    dev.palette = bpp == 16 ? palette.data() : nullptr;
    dev.palette_count = bpp == 16 ? 256 : 0;
    dev.cancel_cb = neverCancel;
    dev.frame_updt_cb = onFrame;
    UFS_file_hndl_type fh = UFS_open(U"0:/decode.bin", UFS_O_READ);
    perFrame = INFINITY;
    for (int pass = 0; pass < 15 && UFS_fh_is_valid(fh); pass++) {
        UFS_lseek(fh, 0, UFS_SEEK_SET);
        const auto start = Clock::now();
        if (VID_play_video_file(0, 0, fh, &dev) != VID_SUCCESS) {
            fprintf(stderr, "ERROR: our file does not decode\n");
            break;
        }
        perFrame = std::min(perFrame, secondsSince(start) / anim.decodedFrames.size());
    }
    UFS_close(fh);
    std::vector<uint8_t> copy(bitmap.size());
    perCopy = INFINITY;
    for (int pass = 0; pass < 15; pass++) {
        const auto start = Clock::now();
        for (int i = 0; i < 200; i++) {
            bitmap[i % bitmap.size()] ^= 1;
            memcpy(copy.data(), bitmap.data(), bitmap.size());
        }
        perCopy = std::min(perCopy, secondsSince(start) / 200);
    }
}

bool run(const std::string& cmd) {
    return system(cmd.c_str()) == 0;
}

// Byte budgets on the RGB332 screen: the PSNR --max-bytes reaches at a
// share of the High file's size, against the best of -q 1/2/3 whose file
// fits the same budget, and what the fitting costs in time.
bool budgetTable(const std::string& dir) {
    printf("\nByte budgets, RGB332 240x240 (60 frames, 10 fps). A budget is a share of the High\n"
           "file; -q fit: the best quality whose file fits it; x time: the budgeted run's\n"
           "time / the High run's (each the best of three)\n");
    printf("%-10s %5s %8s %8s %7s %7s %8s %7s %7s\n", "clip", "share", "budget", "bytes", "PSNR",
           "-q fit", "bytes", "PSNR", "x time");
    cvt::TargetDevice device;
    device.id = "bench";
    device.kind = cvt::PixelKind::Rgb332;
    device.bitsPerPixel = 8;
    device.width = device.height = 240;
    for (const char* clipName : {"watchface", "photo", "pattern"}) {
        cvt::Settings settings;
        settings.sourcePath = dir + "/" + clipName + "_240.y4m";
        cvt::Clip clip;
        std::string error;
        if (!cvt::readSource(settings, clip, error)) {
            fprintf(stderr, "ERROR: %s\n", error.c_str());
            return false;
        }
        size_t bytes[4] = {0, 0, 0, 0};
        double psnr[4] = {0, 0, 0, 0};
        double highTime = 0;
        cvt::DeviceResult highResult; // the table's figures, as a run reports them
        for (int q = 1; q <= 3; q++) {
            cvt::Settings s = settings;
            s.quality = q;
            // Encoded as the budgeted runs are, the best of three runs.
            std::vector<uint8_t> file;
            highTime = 1e9;
            for (int run = 0; run < 3; run++) {
                file.clear();
                cvt::MemorySink sink(file);
                const auto start = Clock::now();
                cvt::encodeTo(
                    clip, device, s, sink, [](int, int) {}, nullptr, nullptr, &highResult, error);
                highTime = std::min(highTime, secondsSince(start));
            }
            const cvt::DeviceAnimation anim = cvt::encode(clip, device, s, [](int, int) {});
            bytes[q] = anim.file.size();
            psnr[q] = ourPsnr(anim, clip, device.kind);
        }
        printf("%-10s %5s %8s %8s %7s %7s %8zu %7.2f %7s\n", clipName, "-", "-", "-", "-", "Low",
               bytes[1], psnr[1], "-");
        printf("%-10s %5s %8s %8s %7s %7s %8zu %7.2f %7s\n", clipName, "-", "-", "-", "-", "Medium",
               bytes[2], psnr[2], "-");
        printf("%-10s %5s %8s %8s %7s %7s %8zu %7.2f %7.2f\n", clipName, "-", "-", "-", "-", "High",
               bytes[3], psnr[3], 1.0);
        for (int percent : {100, 50, 25}) {
            cvt::Settings s = settings;
            s.quality = 3;
            s.maxBytes = bytes[3] * percent / 100;
            std::vector<uint8_t> file;
            cvt::MemorySink sink(file);
            cvt::DeviceResult result;
            bool fitted = false;
            double took = 1e9;
            for (int run = 0; run < 3; run++) {
                file.clear();
                const auto start = Clock::now();
                fitted = cvt::encodeTo(
                    clip, device, s, sink, [](int, int) {}, nullptr, nullptr, &result, error);
                took = std::min(took, secondsSince(start));
            }
            int fit = 0;
            for (int q = 3; q >= 1 && fit == 0; q--) {
                fit = bytes[q] <= s.maxBytes ? q : 0;
            }
            const char* names[] = {"none", "Low", "Medium", "High"};
            char fitBytes[32] = "-", fitPsnr[32] = "-";
            if (fit > 0) {
                snprintf(fitBytes, sizeof(fitBytes), "%zu", bytes[fit]);
                snprintf(fitPsnr, sizeof(fitPsnr), "%.2f", psnr[fit]);
            }
            if (fitted) {
                printf("%-10s %4d%% %8llu %8zu %7.2f %7s %8s %7s %7.2f\n", clipName, percent,
                       (unsigned long long)s.maxBytes, file.size(), result.psnr, names[fit],
                       fitBytes, fitPsnr, took / highTime);
            } else {
                printf("%-10s %4d%% %8llu %8s %7s %7s %8s %7s %7.2f  (%s)\n", clipName, percent,
                       (unsigned long long)s.maxBytes, "-", "-", names[fit], fitBytes, fitPsnr,
                       took / highTime, error.c_str());
            }
            fflush(stdout);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: encoder_bench SOURCES_DIR [budget]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc > 2 && std::string(argv[2]) == "budget") {
        return budgetTable(dir) ? 0 : 1; // the budget table alone
    }
    TSK_pwrp();
    GFS_pwrp();
    const std::u32string root(dir.begin(), dir.end());
    if (GFS_mount_posix(0, 0, root.c_str()) != GFS_OK) {
        fprintf(stderr, "ERROR: cannot mount %s\n", dir.c_str());
        return 1;
    }
    const char* clips[] = {"watchface", "photo", "pattern"};
    struct Screen {
        int size;
        cvt::PixelKind kind;
        const char* name;
    };
    const Screen screens[] = {{454, cvt::PixelKind::Palette16, "16-bit 454x454"},
                              {240, cvt::PixelKind::Rgb332, "RGB332 240x240"}};
    for (const Screen& screen : screens) {
        printf("\n%s screen (60 frames, 10 fps). Ratios: bytes / gifsicle -O3 bytes; "
               "dB: PSNR - gifsicle's PSNR\n",
               screen.name);
        printf("%-10s %-22s %9s %7s %7s %7s %8s %9s %9s\n", "clip", "encoder", "bytes", "PSNR",
               "x -O3", "dB", "x lossy", "x realtime", "dec/memcpy");
        cvt::TargetDevice device;
        device.id = "bench";
        device.kind = screen.kind;
        device.bitsPerPixel = screen.kind == cvt::PixelKind::Palette16 ? 16 : 8;
        device.width = device.height = screen.size;
        for (const char* clipName : clips) {
            const std::string base = dir + "/" + clipName + "_" + std::to_string(screen.size);
            cvt::Settings settings;
            settings.sourcePath = base + ".y4m";
            cvt::Clip clip;
            std::string error;
            if (!cvt::readSource(settings, clip, error)) {
                fprintf(stderr, "ERROR: %s\n", error.c_str());
                return 1;
            }
            // The peers start from exactly our RGB frames.
            {
                std::ofstream raw(base + ".rgb", std::ios::binary | std::ios::trunc);
                for (const cvt::Image& f : clip.frames) {
                    for (size_t i = 0; i < f.rgba.size(); i += 4) {
                        raw.write((const char*)&f.rgba[i], 3);
                    }
                }
            }
            const std::string size =
                std::to_string(screen.size) + "x" + std::to_string(screen.size);
            const bool peersMade =
                run("ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + size +
                    " -r 10 -i '" + base +
                    ".rgb' -vf 'split[a][b];[a]palettegen[p];[b][p]"
                    "paletteuse=dither=none' '" +
                    base + ".gif'") &&
                run("gifsicle -O3 '" + base + ".gif' -o '" + base + "_O3.gif'") &&
                run("gifsicle -O3 --lossy=80 '" + base + ".gif' -o '" + base + "_lossy.gif'");
            if (!peersMade) {
                fprintf(stderr, "ERROR: ffmpeg or gifsicle failed on %s\n", base.c_str());
                return 1;
            }
            const long o3Bytes = fileSize(base + "_O3.gif");
            const double o3Psnr = gifPsnr(base + "_O3.gif", clip, screen.kind);
            const long lossyBytes = fileSize(base + "_lossy.gif");
            const double lossyPsnr = gifPsnr(base + "_lossy.gif", clip, screen.kind);
            printf("%-10s %-22s %9ld %7.2f %7.2f %7s %8.2f %9s %9s\n", clipName, "gifsicle -O3",
                   o3Bytes, o3Psnr, 1.0, "0.00", (double)o3Bytes / lossyBytes, "-", "-");
            printf("%-10s %-22s %9ld %7.2f %7.2f %+7.2f %8.2f %9s %9s\n", clipName,
                   "gifsicle -O3 lossy=80", lossyBytes, lossyPsnr, (double)lossyBytes / o3Bytes,
                   lossyPsnr - o3Psnr, 1.0, "-", "-");
            double seconds = 0;
            for (int d : clip.delaysMs) {
                seconds += d / 1000.0;
            }
            struct Ours {
                const char* name;
                int quality;
                int compression;
            };
            const Ours ours[] = {{"ours Low", 1, 0},       {"ours Medium", 2, 0},
                                 {"ours High", 3, 0},      {"ours High -p 1", 3, 1},
                                 {"ours High -p 2", 3, 2}, {"ours High -p 7", 3, 7}};
            for (const Ours& o : ours) {
                cvt::Settings s = settings;
                s.quality = o.quality;
                if (o.compression > 0) {
                    s.compression = o.compression; // else the converter's default
                }
                const auto start = Clock::now();
                const cvt::DeviceAnimation anim = cvt::encode(clip, device, s, [](int, int) {});
                const double took = secondsSince(start);
                const double p = ourPsnr(anim, clip, screen.kind);
                double perFrame = 0, perCopy = 0;
                decodeCost(dir, anim, screen.kind, perFrame, perCopy);
                printf("%-10s %-22s %9zu %7.2f %7.2f %+7.2f %8.2f %9.1f %9.1f\n", clipName, o.name,
                       anim.file.size(), p, (double)anim.file.size() / o3Bytes, p - o3Psnr,
                       (double)anim.file.size() / lossyBytes, seconds / took, perFrame / perCopy);
                fflush(stdout);
            }
        }
    }
    GFS_pwrdn();
    TSK_pwrdn();
    return budgetTable(dir) ? 0 : 1;
}
