// What a screen shows of a clip, next to the source scaled to it, as PNG
// files at 2x (pixels kept crisp): for looking at dither, bands and rings
// without a window, in a build script or after a change to the encoder.
// A third panel maps the bands: where the source is smooth, how far the
// two pictures are apart once blurred wide (tav_fidelity.h's banding),
// black for none, white for 4 levels or more; dark blue where the source
// is not smooth. Prints the file's bytes and its seen PSNR, pixel PSNR and
// banding.
//
// Usage: encoder_frames SOURCE KIND SIZE OUT_PREFIX [-q N] [-p N] [frame...]
//   KIND: 16 (16-bit), 332 (RGB332), 2222 (ARGB2222) or 1 (monochrome);
//   SIZE: the screen's side; frames: record numbers (default: the middle
//   one). Writes OUT_PREFIX_<record>.png, the source on the left.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cvt_colours.h"
#include "cvt_convert.h"
#include "tav_fidelity.h"

namespace {

// What the screen shows of record r, three bytes a pixel.
std::vector<uint8_t> shownPicture(const cvt::DeviceAnimation& anim, cvt::PixelKind kind, size_t r) {
    const size_t pixels = (size_t)anim.width * anim.height;
    std::vector<uint8_t> shown(pixels * 3);
    for (size_t i = 0; i < pixels; i++) {
        int rgb[3];
        cvt::bitmapShown(kind, anim.decodedFrames[r][i], rgb);
        shown[3 * i] = (uint8_t)rgb[0], shown[3 * i + 1] = (uint8_t)rgb[1],
                  shown[3 * i + 2] = (uint8_t)rgb[2];
    }
    return shown;
}

// Record r beside its source picture and its band map, each zoomed, as a
// PNG at `path`. False when it cannot be written.
bool writePanels(const cvt::Clip& clip, const cvt::DeviceAnimation& anim,
                 const cvt::TargetDevice& device, cvt::Scaling scaling, size_t r,
                 const std::string& path) {
    const int w = anim.width, h = anim.height, zoom = 2;
    const cvt::Image fitted = cvt::fitInto(clip.frames[anim.pictures[r]], w, h, scaling);
    // What the screen shows, and the band map of it.
    const std::vector<uint8_t> shown = shownPicture(anim, device.kind, r);
    tav::PictureView source, screen;
    source.width = screen.width = w;
    source.height = screen.height = h;
    source.rgb = fitted.rgba.data();
    source.step = 4;
    source.alpha = fitted.rgba.data() + 3;
    source.alphaStep = 4;
    screen.rgb = shown.data();
    std::vector<float> bands;
    tav::Banding one;
    one.add(source, screen, tav::channelsFor(device.bitsPerPixel), &bands);
    const int panels = 3;
    std::vector<uint8_t> out((size_t)(panels * w * zoom) * h * zoom * 3, 128);
    for (int y = 0; y < h * zoom; y++) {
        for (int x = 0; x < w * zoom; x++) {
            const int sx = x / zoom, sy = y / zoom;
            const uint8_t* s = fitted.at(sx, sy);
            uint8_t* left = &out[((size_t)y * panels * w * zoom + x) * 3];
            uint8_t* right = left + (size_t)w * zoom * 3;
            uint8_t* map = right + (size_t)w * zoom * 3;
            const float band = bands[(size_t)sy * w + sx];
            if (band < 0) {
                map[0] = 0, map[1] = 0, map[2] = 70;
            } else {
                map[0] = map[1] = map[2] = (uint8_t)std::min(255.0f, band * 64);
            }
            const uint16_t v = anim.decodedFrames[r][(size_t)sy * w + sx];
            if (s[3] >= tav::kOpaqueAlpha) {
                memcpy(left, s, 3);
            }
            if (!cvt::bitmapTransparent(device.kind, v)) {
                int rgb[3];
                cvt::bitmapShown(device.kind, v, rgb);
                right[0] = (uint8_t)rgb[0], right[1] = (uint8_t)rgb[1], right[2] = (uint8_t)rgb[2];
            }
        }
    }
    return stbi_write_png(path.c_str(), panels * w * zoom, h * zoom, 3, out.data(),
                          panels * w * zoom * 3) != 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: encoder_frames SOURCE KIND SIZE OUT_PREFIX [-q N] [-p N] "
                        "[frame...]\n");
        return 2;
    }
    cvt::TargetDevice device;
    device.id = "frames";
    const int kind = atoi(argv[2]);
    device.kind = kind == 16    ? cvt::PixelKind::Palette16
                  : kind == 332 ? cvt::PixelKind::Rgb332
                  : kind == 1   ? cvt::PixelKind::Mono
                                : cvt::PixelKind::Argb2222;
    device.bitsPerPixel = kind == 16 ? 16 : kind == 1 ? 1 : 8;
    device.width = device.height = atoi(argv[3]);
    const std::string prefix = argv[4];
    cvt::Settings settings;
    settings.sourcePath = argv[1];
    std::vector<size_t> wanted;
    for (int a = 5; a < argc; a++) {
        if (strcmp(argv[a], "-q") == 0 && a + 1 < argc) {
            settings.quality = atoi(argv[++a]);
        } else if (strcmp(argv[a], "-p") == 0 && a + 1 < argc) {
            settings.compression = atoi(argv[++a]);
        } else {
            wanted.push_back((size_t)atol(argv[a]));
        }
    }
    cvt::Clip clip;
    std::string error;
    if (!cvt::readSource(settings, clip, error)) {
        fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    const cvt::DeviceAnimation anim = cvt::encode(clip, device, settings, [](int, int) {});
    if (anim.file.empty()) {
        fprintf(stderr, "ERROR: the clip could not be encoded\n");
        return 1;
    }
    tav::Banding banding;
    const tav::Fidelity fidelity =
        cvt::fileFidelity(clip, anim, device.kind, settings.scaling, &banding);
    printf("%zu bytes, %zu records, seen %.2f dB, PSNR %.2f dB, banding %.2f\n", anim.file.size(),
           anim.decodedFrames.size(), fidelity.seenPsnr(), fidelity.pixelPsnr(), banding.levels());
    if (wanted.empty()) {
        wanted.push_back(anim.decodedFrames.size() / 2);
    }
    for (size_t r : wanted) {
        if (r >= anim.decodedFrames.size()) {
            continue;
        }
        const std::string path = prefix + "_" + std::to_string(r) + ".png";
        if (!writePanels(clip, anim, device, settings.scaling, r, path)) {
            fprintf(stderr, "ERROR: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("wrote %s\n", path.c_str());
    }
    return 0;
}
