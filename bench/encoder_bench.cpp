// The encoder against what a user would otherwise ship, measured in one run
// on the same lossless sources, every figure in the project's one measure
// (tav_fidelity.h): seen PSNR, with pixel PSNR beside it.
//
// References, by screen:
//   - 16-bit: an ffmpeg GIF (palettegen, no dithering) squeezed with
//     gifsicle -O3, and ffmpeg's default, dithered GIF squeezed the same
//     way; each GIF is shown through the screen's RGB565;
//   - 8-bit and monochrome: every frame remapped to the screen's colours by
//     Floyd-Steinberg error diffusion (ImageMagick -dither FloydSteinberg
//     -remap), a picture to match and no file; and the undithered GIF
//     squeezed by gifsicle -O3, shown through the screen's nearest colours,
//     for its bytes.
// Ours: Low, Medium and High at the default compression, and High with
// -p 7. Each row gives its bytes as a multiple of the clip's reference file
// and its seen PSNR less the reference's: for 16-bit the dithered GIF on
// the gradient clips and the undithered GIF on the others; for the other
// screens the Floyd-Steinberg remap (seen) and the undithered GIF (bytes).
// Ours also gets its encoding speed as a multiple of real time and of the
// time ffmpeg and gifsicle took for the reference GIF, and its decoding
// cost per frame as a multiple of a memcpy of the frame bitmap.
//
// Then the gradient table: smooth backgrounds on 16-bit and RGB332
// screens, in banding, seen PSNR and bytes, against the plain ordered
// dither and ffmpeg's Bayer-dithered GIF, with the floors each row is held
// to; and byte budgets on RGB332 and 16-bit screens.
//
// Usage: encoder_bench SOURCES_DIR [budget|gradients|16|332|2222|1]
//   SOURCES_DIR holds <clip>_454.y4m and <clip>_240.y4m for every clip
//   (scripts/bench_sources.sh makes them). ffmpeg, gifsicle and
//   ImageMagick's convert must be on the search path. "budget",
//   "gradients" or a screen's bits (16, 332, 2222, 1) prints that table
//   alone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cvt_colours.h"
#include "cvt_convert.h"
#include "cvt_gif.h"
#include "cvt_yuv.h"
#include "encoder_bench.h"
#include "GFS_pub_posix.h"
#include "tav_fidelity.h"
#include "TSK_pub.h"
#include "vid_host_device.h"
#include "VID_pub.h"

namespace bench {

const int kTimedRuns = 3;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

cvt::TargetDevice benchDevice(cvt::PixelKind kind, int size) {
    cvt::TargetDevice device;
    device.id = "bench";
    device.kind = kind;
    device.bitsPerPixel = kind == cvt::PixelKind::Palette16 ? 16
                          : kind == cvt::PixelKind::Mono    ? 1
                                                            : 8;
    device.width = device.height = size;
    return device;
}

// Reads a clip of the sources, <base>.y4m, into memory; false (having said
// why) when it cannot.
bool readClip(const std::string& base, cvt::Settings& settings, cvt::Clip& clip) {
    settings.sourcePath = base + ".y4m";
    std::string error;
    if (!cvt::readSource(settings, clip, error)) {
        fprintf(stderr, "ERROR: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace bench

namespace {

using namespace bench;

long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

bool run(const std::string& cmd) {
    return system(cmd.c_str()) == 0;
}

tav::PictureView viewOf(const cvt::Image& picture) {
    tav::PictureView v;
    v.width = picture.width;
    v.height = picture.height;
    v.rgb = picture.rgba.data();
    v.step = 4;
    v.alpha = picture.rgba.data() + 3;
    v.alphaStep = 4;
    return v;
}

tav::Channels channelsOf(cvt::PixelKind kind) {
    return tav::channelsFor(tav::bitsOf(kind));
}

// What a screen shows for a GIF's colour: a 16-bit screen its RGB565 by the
// rounding rule, any other its nearest opaque colour.
void throughScreen(const cvt::DeviceColours& screen, const uint8_t in[3], uint8_t out[3]) {
    int rgb[3];
    if (screen.kind() == cvt::PixelKind::Palette16) {
        cvt::rgb565Shown(cvt::toRgb565(in[0], in[1], in[2]), rgb);
    } else {
        memcpy(rgb, screen.shown(screen.nearest(in[0], in[1], in[2])), sizeof(rgb));
    }
    out[0] = (uint8_t)rgb[0], out[1] = (uint8_t)rgb[1], out[2] = (uint8_t)rgb[2];
}

// A GIF's pictures at every slot of the source's frame period (gifsicle
// merges repeated frames), through the screen.
tav::Fidelity gifFidelity(const std::string& path, const cvt::Clip& source, cvt::PixelKind kind,
                          tav::Banding& banding) {
    const cvt::DeviceColours screen(kind);
    cvt::Clip gif;
    std::string error;
    tav::Fidelity fidelity;
    if (!cvt::readGif(path, gif, error)) {
        fprintf(stderr, "ERROR: %s\n", error.c_str());
        return fidelity;
    }
    size_t picture = 0;
    long pictureEnd = gif.delaysMs[0];
    const int period = source.delaysMs[0];
    std::vector<uint8_t> shown;
    for (size_t f = 0; f < source.frames.size(); f++) {
        const long t = (long)f * period;
        while (t >= pictureEnd && picture + 1 < gif.frames.size()) {
            pictureEnd += gif.delaysMs[++picture];
        }
        const cvt::Image& frame = gif.frames[picture];
        shown.resize(frame.rgba.size() / 4 * 3);
        for (size_t i = 0; i < frame.rgba.size() / 4; i++) {
            throughScreen(screen, &frame.rgba[i * 4], &shown[i * 3]);
        }
        tav::PictureView view;
        view.width = frame.width;
        view.height = frame.height;
        view.rgb = shown.data();
        fidelity.add(viewOf(source.frames[f]), view, channelsOf(kind));
        banding.add(viewOf(source.frames[f]), view, channelsOf(kind));
    }
    return fidelity;
}

// Frames already in the screen's colours, as raw RGB one after another.
tav::Fidelity rawFidelity(const std::string& path, const cvt::Clip& source, cvt::PixelKind kind,
                          tav::Banding& banding) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    tav::Fidelity fidelity;
    size_t at = 0;
    for (const cvt::Image& frame : source.frames) {
        const size_t bytes = (size_t)frame.width * frame.height * 3;
        if (at + bytes > raw.size()) {
            fprintf(stderr, "ERROR: %s is short\n", path.c_str());
            break;
        }
        tav::PictureView view;
        view.width = frame.width;
        view.height = frame.height;
        view.rgb = &raw[at];
        fidelity.add(viewOf(frame), view, channelsOf(kind));
        banding.add(viewOf(frame), view, channelsOf(kind));
        at += bytes;
    }
    return fidelity;
}

// An 8 x 8 Bayer matrix, thresholds 0..63.
const int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                          {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                          {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                          {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The plain ordered dither the gradient floors are measured against: every
// channel (a monochrome screen's luma) between the two levels of the
// screen around it, by the same 8 x 8 Bayer threshold at each pixel; on a
// 16-bit screen the levels are RGB565's (the screen's colours, as if the
// palette held every one). Written here, apart from the encoder, so that
// the reference shares none of its code.
void orderedDither(const cvt::Image& in, cvt::PixelKind kind, std::vector<uint8_t>& out) {
    const int bits[3] = {kind == cvt::PixelKind::Palette16  ? 5
                         : kind == cvt::PixelKind::Rgb332   ? 3
                         : kind == cvt::PixelKind::Argb2222 ? 2
                                                            : 1,
                         kind == cvt::PixelKind::Palette16  ? 6
                         : kind == cvt::PixelKind::Rgb332   ? 3
                         : kind == cvt::PixelKind::Argb2222 ? 2
                                                            : 1,
                         kind == cvt::PixelKind::Palette16 ? 5
                         : kind == cvt::PixelKind::Mono    ? 1
                                                           : 2};
    // A level's 8-bit value as the screen shows it (vid_file.h): RGB565's
    // bits moved up, the 8-bit kinds' levels spread over 0..255.
    const bool sixteen = kind == cvt::PixelKind::Palette16;
    auto shown = [sixteen](int level, int b) {
        return sixteen ? level << (8 - b) : level * 255 / ((1 << b) - 1);
    };
    out.assign((size_t)in.width * in.height * 3, 0);
    for (int y = 0; y < in.height; y++) {
        for (int x = 0; x < in.width; x++) {
            const uint8_t* p = in.at(x, y);
            const double threshold = (kBayer[y & 7][x & 7] + 0.5) / 64;
            uint8_t* o = &out[((size_t)y * in.width + x) * 3];
            const int grey = tav::luma(p[0], p[1], p[2]);
            for (int c = 0; c < 3; c++) {
                const int v = kind == cvt::PixelKind::Mono ? grey : p[c];
                const int top = (1 << bits[c]) - 1;
                int level = std::min(top, v * top / 255);
                while (level > 0 && shown(level, bits[c]) > v) {
                    level--;
                }
                while (level < top && shown(level + 1, bits[c]) <= v) {
                    level++;
                }
                const int lo = shown(level, bits[c]);
                const int hi = level < top ? shown(level + 1, bits[c]) : lo;
                const double share = hi > lo ? (double)(v - lo) / (hi - lo) : 0;
                o[c] = (uint8_t)(share > threshold ? hi : lo);
            }
        }
    }
}

tav::Fidelity orderedFidelity(const cvt::Clip& source, cvt::PixelKind kind, tav::Banding& banding) {
    tav::Fidelity fidelity;
    std::vector<uint8_t> shown;
    for (const cvt::Image& frame : source.frames) {
        orderedDither(frame, kind, shown);
        tav::PictureView view;
        view.width = frame.width;
        view.height = frame.height;
        view.rgb = shown.data();
        fidelity.add(viewOf(frame), view, channelsOf(kind));
        banding.add(viewOf(frame), view, channelsOf(kind));
    }
    return fidelity;
}

// The screen's opaque colours as a one-row picture, for -remap.
bool writeScreenPalette(cvt::PixelKind kind, const std::string& path) {
    const cvt::DeviceColours screen(kind);
    std::string rgb;
    const int values = kind == cvt::PixelKind::Mono ? 2 : 256;
    for (int v = 0; v < values; v++) {
        if (screen.isTransparent((uint8_t)v) ||
            (kind == cvt::PixelKind::Argb2222 && v >= cvt::kTransparentArgb2222)) {
            continue;
        }
        for (int c = 0; c < 3; c++) {
            rgb += (char)screen.shown((uint8_t)v)[c];
        }
    }
    {
        std::ofstream out(path + ".rgb", std::ios::binary | std::ios::trunc);
        out << rgb;
    }
    return run("convert -size " + std::to_string(rgb.size() / 3) + "x1 -depth 8 'rgb:" + path +
               ".rgb' '" + path + "'");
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
    const uint8_t bpp = (uint8_t)tav::bitsOf(kind);
    VID_host_device_t host;
    VID_host_device_init(&host, (uint16_t)anim.width, (uint16_t)anim.height, bpp,
                         VID_pixel_format(bpp, kind == cvt::PixelKind::Rgb332));
    VID_device_t& dev = host.dev;
    std::vector<uint8_t>& bitmap = host.bitmap;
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

struct Row {
    std::string name;
    long bytes = -1; // -1: a picture, no file
    tav::Fidelity fidelity;
    tav::Banding banding;
    double realtime = 0, vsPeers = 0, decode = 0; // 0: not measured
};

void printRow(const char* clip, const Row& row, long refBytes, double refSeen) {
    char bytes[24] = "-", ratio[16] = "-", speed[16] = "-", peers[16] = "-", decode[16] = "-";
    if (row.bytes >= 0) {
        snprintf(bytes, sizeof(bytes), "%ld", row.bytes);
        if (refBytes > 0) {
            snprintf(ratio, sizeof(ratio), "%.2f", (double)row.bytes / refBytes);
        }
    }
    if (row.realtime > 0) {
        snprintf(speed, sizeof(speed), "%.1f", row.realtime);
        snprintf(peers, sizeof(peers), "%.1f", row.vsPeers);
        snprintf(decode, sizeof(decode), "%.1f", row.decode);
    }
    printf("%-10s %-22s %9s %7.2f %7.2f %6.2f %7s %+7.2f %8s %7s %8s\n", clip, row.name.c_str(),
           bytes, row.fidelity.pixelPsnr(), row.fidelity.seenPsnr(), row.banding.levels(), ratio,
           row.fidelity.seenPsnr() - refSeen, speed, peers, decode);
    fflush(stdout);
}

// The peers' GIF of a clip: ffmpeg's palettegen and paletteuse (with this
// dither) squeezed by gifsicle -O3, the best time of kTimedRuns, and what
// it shows on the screen.
bool peerGif(const std::string& base, int size, const cvt::Clip& clip, cvt::PixelKind kind,
             const std::string& dither, const std::string& name, Row& row, double& seconds) {
    const std::string side = std::to_string(size) + "x" + std::to_string(size);
    const std::string input = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " + side +
                              " -r 10 -i '" + base +
                              ".rgb' -vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse";
    // Times are the best of kTimedRuns on both sides: one run on a busy
    // machine can be a fifth off either way.
    seconds = 1e30;
    for (int n = 0; n < kTimedRuns; n++) {
        const auto start = Clock::now();
        const bool made =
            run(input + dither + "' '" + base + name + ".gif'") &&
            run("gifsicle -O3 '" + base + name + ".gif' -o '" + base + name + "_O3.gif'");
        seconds = std::min(seconds, secondsSince(start));
        if (!made) {
            fprintf(stderr, "ERROR: ffmpeg or gifsicle failed on %s\n", base.c_str());
            return false;
        }
    }
    row.bytes = fileSize(base + name + "_O3.gif");
    row.fidelity = gifFidelity(base + name + "_O3.gif", clip, kind, row.banding);
    return true;
}

// The clip's RGB frames as one raw file, for the peers to start from
// exactly what we do.
void writeRawFrames(const std::string& base, const cvt::Clip& clip) {
    std::ofstream raw(base + ".rgb", std::ios::binary | std::ios::trunc);
    for (const cvt::Image& f : clip.frames) {
        for (size_t i = 0; i < f.rgba.size(); i += 4) {
            raw.write((const char*)&f.rgba[i], 3);
        }
    }
}

// A clip of the sources, <dir>/<name>_<size>.y4m, read into memory and
// written out as the raw RGB frames the peers start from; false (having
// said why) when it cannot be read.
bool readClipForPeers(const std::string& dir, const char* clipName, int size, std::string& base,
                      cvt::Settings& settings, cvt::Clip& clip) {
    base = dir + "/" + clipName + "_" + std::to_string(size);
    if (!readClip(base, settings, clip)) {
        return false;
    }
    writeRawFrames(base, clip);
    return true;
}

// Smooth gradients, the commonest watch backgrounds, on the screens they
// band on: ours at each quality against the plain 8 x 8 ordered dither to
// the screen's colours (banding and seen PSNR) and, on 16-bit screens,
// ffmpeg's Bayer-dithered GIF squeezed by gifsicle -O3 (bytes). Ends with
// the floors each row is held to, and which it misses.
bool gradientTable(const std::string& dir) {
    printf("\nGradients (60 frames, 10 fps). band: banding in levels (tav_fidelity.h: a sigma 2.5\n"
           "blur, the source's smooth areas, 99.9th percentile); ref: the plain 8x8 ordered\n"
           "dither to the screen's colours (RGB565 on 16-bit); x gif: bytes / ffmpeg's Bayer\n"
           "GIF -O3 (16-bit) or the undithered GIF -O3 (8-bit)\n");
    printf("%-16s %-9s %-14s %9s %7s %7s %6s %7s %8s %8s\n", "screen", "clip", "encoder", "bytes",
           "PSNR", "seen", "band", "x gif", "seen-ref", "band-ref");
    struct Screen {
        int size;
        cvt::PixelKind kind;
        const char* name;
    };
    const Screen screens[] = {{454, cvt::PixelKind::Palette16, "16-bit 454x454"},
                              {390, cvt::PixelKind::Palette16, "16-bit 390x390"},
                              {240, cvt::PixelKind::Rgb332, "RGB332 240x240"}};
    std::vector<std::string> misses;
    for (const Screen& screen : screens) {
        const bool sixteen = screen.kind == cvt::PixelKind::Palette16;
        const cvt::TargetDevice device = benchDevice(screen.kind, screen.size);
        for (const char* clipName : {"darkglow", "sky", "darksky"}) {
            std::string base;
            cvt::Settings settings;
            cvt::Clip clip;
            if (!readClipForPeers(dir, clipName, screen.size, base, settings, clip)) {
                return false;
            }
            Row ordered, gif;
            ordered.name = "ordered dither";
            ordered.fidelity = orderedFidelity(clip, screen.kind, ordered.banding);
            double seconds = 0;
            gif.name = sixteen ? "Bayer GIF -O3" : "GIF -O3";
            if (!peerGif(base, screen.size, clip, screen.kind,
                         sixteen ? "=dither=bayer" : "=dither=none", sixteen ? "_bayer" : "", gif,
                         seconds)) {
                return false;
            }
            auto print = [&](const Row& row) {
                char bytes[24] = "-", ratio[16] = "-";
                if (row.bytes >= 0) {
                    snprintf(bytes, sizeof(bytes), "%ld", row.bytes);
                    snprintf(ratio, sizeof(ratio), "%.2f", (double)row.bytes / gif.bytes);
                }
                printf("%-16s %-9s %-14s %9s %7.2f %7.2f %6.2f %7s %+8.2f %+8.2f\n", screen.name,
                       clipName, row.name.c_str(), bytes, row.fidelity.pixelPsnr(),
                       row.fidelity.seenPsnr(), row.banding.levels(), ratio,
                       row.fidelity.seenPsnr() - ordered.fidelity.seenPsnr(),
                       row.banding.levels() - ordered.banding.levels());
                fflush(stdout);
            };
            print(ordered);
            print(gif);
            for (int quality = 1; quality <= 3; quality++) {
                cvt::Settings s = settings;
                s.quality = quality;
                const cvt::DeviceAnimation anim = cvt::encode(clip, device, s, [](int, int) {});
                Row row;
                row.name = quality == 1 ? "ours Low" : quality == 2 ? "ours Medium" : "ours High";
                row.bytes = (long)anim.file.size();
                row.fidelity = cvt::fileFidelity(clip, anim, screen.kind, s.scaling, &row.banding);
                print(row);
                const std::string where =
                    std::string(screen.name) + " " + clipName + " " + row.name;
                const double band = row.banding.levels() - ordered.banding.levels();
                if (quality == 3 && band > 1.0) {
                    misses.push_back(where + ": banding " + std::to_string(band) +
                                     " above the ordered dither's (at most +1.0)");
                }
                if (quality == 2 && band > 2.5) {
                    misses.push_back(where + ": banding " + std::to_string(band) +
                                     " above the ordered dither's (at most +2.5)");
                }
                const double seen = row.fidelity.seenPsnr() - ordered.fidelity.seenPsnr();
                if (quality == 3 && seen < -1.5) {
                    misses.push_back(where + ": seen PSNR " + std::to_string(seen) +
                                     " dB from the ordered dither's (at most 1.5 below)");
                }
                if (quality == 3 && sixteen && row.bytes > 2 * gif.bytes) {
                    misses.push_back(where + ": " + std::to_string((double)row.bytes / gif.bytes) +
                                     "x the Bayer GIF's bytes (at most 2x)");
                }
            }
        }
    }
    printf("gradient floors (High: banding <= ref + 1.0, seen >= ref - 1.5, 16-bit bytes <= 2x\n"
           "the Bayer GIF; Medium: banding <= ref + 2.5): %s\n",
           misses.empty() ? "all met" : "missed:");
    for (const std::string& miss : misses) {
        printf("  %s\n", miss.c_str());
    }
    return true;
}

bool isGradient(const std::string& clip) {
    return clip == "gradient" || clip == "glow" || clip == "wheel" || clip == "greyramp";
}

// A screen of the main tables, and the clips it is measured on.
struct Screen {
    int size;
    cvt::PixelKind kind;
    const char* name;
    std::vector<const char*> clips;
};

// How a screen is named on the command line: "16", "332", "2222" or "1".
std::string screenBits(cvt::PixelKind kind) {
    return kind == cvt::PixelKind::Palette16  ? "16"
           : kind == cvt::PixelKind::Rgb332   ? "332"
           : kind == cvt::PixelKind::Argb2222 ? "2222"
                                              : "1";
}

// What a clip's rows are measured against: the reference file's bytes and
// seen PSNR, and the peer's time.
struct Reference {
    long bytes = 0;
    double seen = 0;
    double seconds = 0;
};

// The peers' rows of a clip, printed, and the reference they give. False
// when a peer fails.
bool peerRows(const std::string& base, const Screen& screen, const cvt::Clip& clip,
              const char* clipName, const std::string& palette, Reference& ref) {
    const bool sixteen = screen.kind == cvt::PixelKind::Palette16;
    const std::string size = std::to_string(screen.size) + "x" + std::to_string(screen.size);
    auto gif = [&](const std::string& dither, const std::string& name, Row& row, double& seconds) {
        return peerGif(base, screen.size, clip, screen.kind, dither, name, row, seconds);
    };
    Row plain, dithered, remapped;
    plain.name = "gifsicle -O3";
    dithered.name = "dithered GIF -O3";
    remapped.name = "Floyd-Steinberg remap";
    double plainSeconds = 0, ditheredSeconds = 0;
    if (!gif("=dither=none", "", plain, plainSeconds)) {
        return false;
    }
    std::vector<Row> refs = {plain};
    ref.bytes = plain.bytes;
    ref.seen = plain.fidelity.seenPsnr();
    ref.seconds = plainSeconds;
    if (sixteen) {
        if (!gif("", "_dithered", dithered, ditheredSeconds)) {
            return false;
        }
        refs.push_back(dithered);
        if (isGradient(clipName)) {
            ref.bytes = dithered.bytes;
            ref.seen = dithered.fidelity.seenPsnr();
            ref.seconds = ditheredSeconds;
        }
    } else {
        if (!run("convert -size " + size + " -depth 8 'rgb:" + base +
                 ".rgb' -dither FloydSteinberg -remap '" + palette + "' -depth 8 'rgb:" + base +
                 "_fs.rgb'")) {
            fprintf(stderr, "ERROR: convert failed on %s\n", base.c_str());
            return false;
        }
        remapped.fidelity = rawFidelity(base + "_fs.rgb", clip, screen.kind, remapped.banding);
        refs.push_back(remapped);
        ref.seen = remapped.fidelity.seenPsnr();
    }
    for (const Row& row : refs) {
        printRow(clipName, row, ref.bytes, ref.seen);
    }
    return true;
}

// Our rows of a clip, at each quality, printed against the reference.
void ourRows(const std::string& dir, const Screen& screen, const cvt::Clip& clip,
             const cvt::Settings& settings, const char* clipName, const Reference& ref) {
    const cvt::TargetDevice device = benchDevice(screen.kind, screen.size);
    double seconds = 0;
    for (int d : clip.delaysMs) {
        seconds += d / 1000.0;
    }
    struct Ours {
        const char* name;
        int quality;
        int compression;
    };
    const Ours ours[] = {
        {"ours Low", 1, 0}, {"ours Medium", 2, 0}, {"ours High", 3, 0}, {"ours High -p 7", 3, 7}};
    for (const Ours& o : ours) {
        cvt::Settings s = settings;
        s.quality = o.quality;
        if (o.compression > 0) {
            s.compression = o.compression; // else the converter's default
        }
        cvt::DeviceAnimation anim;
        double took = 1e30;
        for (int n = 0; n < kTimedRuns; n++) {
            const auto start = Clock::now();
            anim = cvt::encode(clip, device, s, [](int, int) {});
            took = std::min(took, secondsSince(start));
        }
        Row row;
        row.name = o.name;
        row.bytes = (long)anim.file.size();
        row.fidelity = cvt::fileFidelity(clip, anim, screen.kind, s.scaling, &row.banding);
        row.realtime = seconds / took;
        row.vsPeers = ref.seconds / took;
        double perFrame = 0, perCopy = 0;
        decodeCost(dir, anim, screen.kind, perFrame, perCopy);
        row.decode = perFrame / perCopy;
        printRow(clipName, row, ref.bytes, ref.seen);
    }
}

// One screen's table: the peers and ours on each of its clips.
bool screenTable(const std::string& dir, const Screen& screen) {
    const bool sixteen = screen.kind == cvt::PixelKind::Palette16;
    printf("\n%s screen (60 frames, 10 fps). x ref: bytes / the reference file's; seen - ref:\n"
           "seen PSNR - the reference's; x peers: ffmpeg and gifsicle's time / ours (each the\n"
           "best of %d). Reference: %s\n",
           screen.name, kTimedRuns,
           sixteen ? "the dithered GIF on gradient clips (gradient, glow, wheel), else\n"
                     "gifsicle -O3"
                   : "Floyd-Steinberg remap for seen PSNR, gifsicle -O3 for bytes");
    printf("%-10s %-22s %9s %7s %7s %6s %7s %7s %8s %7s %8s\n", "clip", "encoder", "bytes", "PSNR",
           "seen", "band", "x ref", "seen-ref", "x rtime", "x peers", "dec/copy");
    const std::string palette = dir + "/palette_" + std::to_string((int)screen.kind) + ".png";
    if (!sixteen && !writeScreenPalette(screen.kind, palette)) {
        fprintf(stderr, "ERROR: cannot write the screen's colours\n");
        return false;
    }
    for (const char* clipName : screen.clips) {
        std::string base;
        cvt::Settings settings;
        cvt::Clip clip;
        if (!readClipForPeers(dir, clipName, screen.size, base, settings, clip)) {
            return false;
        }
        Reference ref;
        if (!peerRows(base, screen, clip, clipName, palette, ref)) {
            return false;
        }
        ourRows(dir, screen, clip, settings, clipName, ref);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: encoder_bench SOURCES_DIR [budget|gradients|16|332|2222|1]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (argc > 2 && std::string(argv[2]) == "budget") {
        return budgetTable(dir) ? 0 : 1; // the budget table alone
    }
    if (argc > 2 && std::string(argv[2]) == "gradients") {
        return gradientTable(dir) ? 0 : 1; // the gradient table alone
    }
    // "16", "332", "2222" or "1": that screen's table alone.
    const std::string only = argc > 2 ? argv[2] : "";
    TSK_pwrp();
    GFS_pwrp();
    const std::u32string root(dir.begin(), dir.end());
    if (GFS_mount_posix(0, 0, root.c_str()) != GFS_OK) {
        fprintf(stderr, "ERROR: cannot mount %s\n", dir.c_str());
        return 1;
    }
    const std::vector<const char*> all = {"watchface", "photo", "pattern",
                                          "gradient",  "glow",  "wheel"};
    const Screen screens[] = {
        {454, cvt::PixelKind::Palette16, "16-bit 454x454", all},
        {240, cvt::PixelKind::Rgb332, "RGB332 240x240", all},
        {240, cvt::PixelKind::Argb2222, "ARGB2222 240x240", all},
        {240, cvt::PixelKind::Mono, "monochrome 240x240", {"greyramp", "watchface", "glow"}},
    };
    for (const Screen& screen : screens) {
        if ((only.empty() || only == screenBits(screen.kind)) && !screenTable(dir, screen)) {
            return 1;
        }
    }
    GFS_pwrdn();
    TSK_pwrdn();
    if (!only.empty()) {
        return 0;
    }
    return gradientTable(dir) && budgetTable(dir) ? 0 : 1;
}
