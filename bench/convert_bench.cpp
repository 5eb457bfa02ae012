// What the converter makes of the sample animations for every sample
// device: frames, bytes, bytes per pixel per frame, size against the
// source GIF and against gifsicle -O3 of it, PSNR of the decoded frames
// against the source frames fitted to the screen, and encoding time as a
// multiple of the animation's own running time.
//
// Usage: convert_bench [samples folder] [device folder]
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "cvt_convert.h"
#include "cvt_device.h"
#include "cvt_scale.h"

extern "C" const unsigned char ARGB2222_LOOK_UP[256];

namespace {

long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// What the screen shows for a stored value, as RGB.
void toRgb(const cvt::DeviceAnimation& anim, cvt::PixelKind kind, uint8_t v, int rgb[3]) {
    switch (kind) {
        case cvt::PixelKind::Palette16: {
            const uint16_t c = anim.palette[v];
            rgb[0] = (c >> 11) << 3, rgb[1] = ((c >> 5) & 0x3F) << 2, rgb[2] = (c & 0x1F) << 3;
            break;
        }
        case cvt::PixelKind::Rgb332:
            rgb[0] = ((v >> 5) & 7) * 255 / 7, rgb[1] = ((v >> 2) & 7) * 255 / 7,
            rgb[2] = (v & 3) * 0x55;
            break;
        case cvt::PixelKind::Argb2222: {
            const uint8_t c = ARGB2222_LOOK_UP[v];
            rgb[0] = ((c >> 4) & 3) * 0x55, rgb[1] = ((c >> 2) & 3) * 0x55, rgb[2] = (c & 3) * 0x55;
            break;
        }
        default:
            rgb[0] = rgb[1] = rgb[2] = v ? 255 : 0;
            break;
    }
}

// PSNR over the pixels that are opaque in the source; monochrome compares
// brightness.
double psnr(const cvt::Clip& clip, const cvt::DeviceAnimation& anim, cvt::PixelKind kind,
            cvt::Scaling scaling) {
    std::vector<cvt::Image> fitted;
    for (const cvt::Image& f : clip.frames) {
        fitted.push_back(cvt::fitInto(f, anim.width, anim.height, scaling));
    }
    double sum = 0;
    long count = 0;
    for (size_t r = 0; r < anim.decodedFrames.size(); r++) {
        const cvt::Image& src = fitted[anim.pictures[r]];
        for (int i = 0; i < anim.width * anim.height; i++) {
            const uint8_t* s = &src.rgba[(size_t)i * 4];
            if (s[3] < 128) {
                continue;
            }
            int rgb[3];
            toRgb(anim, kind, anim.decodedFrames[r][i], rgb);
            if (kind == cvt::PixelKind::Mono) {
                const double luma = (299 * s[0] + 587 * s[1] + 114 * s[2]) / 1000.0;
                sum += (luma - rgb[0]) * (luma - rgb[0]);
                count++;
                continue;
            }
            for (int c = 0; c < 3; c++) {
                sum += (s[c] - rgb[c]) * (double)(s[c] - rgb[c]);
                count++;
            }
        }
    }
    if (count == 0 || sum == 0) {
        return INFINITY;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

} // namespace

int main(int argc, char** argv) {
    const std::string samples = argc > 1 ? argv[1] : "samples";
    const std::string devicesDir = argc > 2 ? argv[2] : "sample-sdk/Devices";
    tav::DeviceCatalogue catalogue;
    std::string error;
    if (!tav::readDeviceFolder(devicesDir, catalogue, error)) {
        fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    std::vector<cvt::TargetDevice> devices;
    for (const cvt::TargetDevice& d : catalogue.devices) {
        if (cvt::conversionProblem(d).empty()) {
            devices.push_back(d);
        }
    }
    const bool haveGifsicle = system("command -v gifsicle >/dev/null 2>&1") == 0;
    printf("%-12s %-12s %6s %9s %7s %8s %9s %7s %9s\n", "sample", "device", "frames", "bytes",
           "B/px/f", "x source", "x gifsicle", "PSNR", "x realtime");
    for (const char* name : {"spinner.gif", "motion.gif", "pan.gif", "wheel.y4m"}) {
        cvt::Settings settings;
        settings.sourcePath = samples + "/" + name;
        settings.compression = 7;
        cvt::Clip clip;
        if (!cvt::readSource(settings, clip, error)) {
            fprintf(stderr, "ERROR: %s\n", error.c_str());
            return 1;
        }
        double seconds = 0;
        for (int d : clip.delaysMs) {
            seconds += d / 1000.0;
        }
        const long sourceBytes = fileSize(settings.sourcePath);
        long gifsicleBytes = -1;
        const bool gif = std::string(name).find(".gif") != std::string::npos;
        if (haveGifsicle && gif) {
            const std::string out = "/tmp/tavisto-bench-gifsicle.gif";
            const std::string cmd = "gifsicle -O3 '" + settings.sourcePath + "' -o " + out;
            if (system(cmd.c_str()) == 0) {
                gifsicleBytes = fileSize(out);
            }
        }
        for (const cvt::TargetDevice& device : devices) {
            const auto start = std::chrono::steady_clock::now();
            const cvt::DeviceAnimation anim = cvt::encode(clip, device, settings, [](int, int) {});
            const double took =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const size_t frames = anim.decodedFrames.size();
            const double perPixel =
                (double)anim.file.size() / ((double)anim.width * anim.height * frames);
            char vsGifsicle[16] = "-";
            char vsSource[16] = "-";
            if (gif) {
                snprintf(vsSource, sizeof(vsSource), "%.2f",
                         (double)anim.file.size() / sourceBytes);
            }
            if (gifsicleBytes > 0) {
                snprintf(vsGifsicle, sizeof(vsGifsicle), "%.2f",
                         (double)anim.file.size() / gifsicleBytes);
            }
            printf("%-12s %-12s %6zu %9zu %7.3f %8s %9s %7.1f %9.2f\n", name, device.id.c_str(),
                   frames, anim.file.size(), perPixel, vsSource, vsGifsicle,
                   psnr(clip, anim, device.kind, settings.scaling), took / seconds);
        }
    }
    return 0;
}
