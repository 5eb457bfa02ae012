// What the converter makes of the sample animations for every sample
// device: frames, bytes, bytes per pixel per frame, size against the
// source GIF and against gifsicle -O3 of it, the seen and pixel PSNR of the
// decoded frames against the source frames fitted to the screen
// (tav_fidelity.h), and encoding time as a multiple of the animation's own
// running time.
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
#include "tav_fidelity.h"

namespace {

long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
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
    printf("%-12s %-12s %6s %9s %7s %8s %9s %7s %7s %9s\n", "sample", "device", "frames", "bytes",
           "B/px/f", "x source", "x gifsicle", "seen", "PSNR", "x realtime");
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
            const tav::Fidelity fidelity =
                cvt::fileFidelity(clip, anim, device.kind, settings.scaling);
            printf("%-12s %-12s %6zu %9zu %7.3f %8s %9s %7.1f %7.1f %9.2f\n", name,
                   device.id.c_str(), frames, anim.file.size(), perPixel, vsSource, vsGifsicle,
                   fidelity.seenPsnr(), fidelity.pixelPsnr(), took / seconds);
        }
    }
    return 0;
}
