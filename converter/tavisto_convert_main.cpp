// tavisto-convert: converts an animation into per-device animation files.
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "cvt_convert.h"
#include "cvt_device.h"
#include "cvt_limits.h"

namespace {

const char* const kUsage = R"(Usage: tavisto-convert -v SOURCE -o FOLDER -d ID[:ID...] [options]

Converts a short animation into one animation file per Orbisk device.

  -v FILE    the source: an animated GIF, a Y4M clip, or raw I420 YUV
             (.yuv; the frame size from "<W>x<H>" in its name, else -r)
  -o DIR     the output folder, created if missing
  -d IDS     the devices, by their SDK "deviceId", joined with ':'
  -w         also write the animation manifest <source name>.tvm
  -e ID      also write <source name>_resource.xml, which declares the
             animation under this resource id (no spaces)
  -a FILE    alpha mask, Y4M or raw YUV: the luma of frame n is the
             alpha of frame n
  -q 1..3    image quality: 1 Low, 2 Medium, 3 High (default); lower
             qualities give smaller files that stray further from the source
  -s 1..3    scaling: 1 nearest, 2 (default) bilinear, 3 high quality
  -f N       output frame rate (default: the source's own timing)
  -c 1..6    bits per colour channel before the device's colours are chosen
  -p 1..7    compression: 1 (default) simple blocks, fastest to decode; 2 to 7
             add multi-colour blocks (7 also sorted-raw blocks): smaller files
             that cost more to decode
  -r WxH     output size; without it each device's screen size. The picture
             keeps its aspect ratio, centred, with transparent margins
  --help     this text

Output, in the output folder:
  <source name>_<deviceId>.bin   one animation file per device
  <source name>.tvm              with -w: the settings and, per device,
                                 "<part number>=<file name>" (each "=" in
                                 the name written "\=")
  <source name>_resource.xml     with -e: <resources><animation id="ID"
                                 manifest="..."><device partNumber="..."
                                 file="..."/>...</animation></resources>

The devices come from the SDK's device folder: the folder named by the first
line of ~/.Korvane/Orbisk/sdkmanager-download-location.cfg, followed by
Devices/, or ~/.Korvane/Orbisk/Devices/ without that file.

Files are written only when the whole conversion succeeds. Errors are lines
"ERROR: ..." on standard error, and the exit code is then 1.
)";

bool parseInt(const std::string& text, int lo, int hi, int& out) {
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) {
        return false;
    }
    out = (int)v;
    return true;
}

// Quotes around a value (as some callers leave them) are not part of it.
std::string unquoted(const std::string& v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            fputs(kUsage, stdout);
            fputs(("\n" + cvt::limitsText()).c_str(), stdout);
            return 0;
        }
    }

    cvt::Settings s;
    std::string deviceList;
    std::vector<std::string> errors;
    const std::map<std::string, const char*> valued = {
        {"-v", "the source file"}, {"-o", "the output folder"}, {"-d", "the device ids"},
        {"-e", "the resource id"}, {"-a", "the alpha file"},    {"-q", "1, 2 or 3"},
        {"-s", "1, 2 or 3"},       {"-f", "a frame rate"},      {"-c", "1 to 6"},
        {"-p", "1 to 7"},          {"-r", "a size WxH"}};
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "-w") {
            s.writeManifest = true;
            continue;
        }
        auto it = valued.find(a);
        if (it == valued.end()) {
            errors.push_back("unexpected word \"" + a +
                             "\" on the command line (a resource id may not contain spaces; "
                             "see --help)");
            continue;
        }
        if (i + 1 >= args.size()) {
            errors.push_back(a + " needs a value: " + it->second);
            break;
        }
        const std::string v = unquoted(args[++i]);
        int n = 0;
        if (a == "-v") {
            s.sourcePath = v;
        } else if (a == "-o") {
            s.outputDir = v;
        } else if (a == "-d") {
            deviceList = v;
        } else if (a == "-e") {
            s.resourceId = v;
        } else if (a == "-a") {
            s.alphaPath = v;
        } else if (a == "-q") {
            s.qualitySet = parseInt(v, 1, 3, s.quality);
            if (!s.qualitySet) {
                errors.push_back("-q " + v + ": the image quality is 1, 2 or 3");
            }
        } else if (a == "-s") {
            s.scalingSet = parseInt(v, 1, 3, n);
            s.scaling = (cvt::Scaling)n;
            if (!s.scalingSet) {
                errors.push_back("-s " + v + ": the scaling quality is 1, 2 or 3");
            }
        } else if (a == "-f") {
            s.fpsSet = parseInt(v, 1, 100, s.framesPerSecond);
            if (!s.fpsSet) {
                errors.push_back("-f " + v + ": the frame rate is 1 to 100 frames a second");
            }
        } else if (a == "-c") {
            s.depthSet = parseInt(v, 1, 6, s.channelBits);
            if (!s.depthSet) {
                errors.push_back("-c " + v + ": the colour depth is 1 to 6 bits a channel");
            }
        } else if (a == "-p") {
            s.compressionSet = parseInt(v, 1, 7, s.compression);
            if (!s.compressionSet) {
                errors.push_back("-p " + v + ": the compression level is 1 to 7");
            }
        } else if (a == "-r") {
            const size_t x = v.find('x');
            if (x == std::string::npos ||
                !parseInt(v.substr(0, x), 1, cvt::kMaxOutputSide, s.width) ||
                !parseInt(v.substr(x + 1), 1, cvt::kMaxOutputSide, s.height)) {
                errors.push_back("-r " + v + ": the size is WxH, each 1 to " +
                                 std::to_string(cvt::kMaxOutputSide));
            }
        }
    }
    if (s.sourcePath.empty()) {
        errors.push_back("no source file given (-v)");
    }
    if (s.outputDir.empty()) {
        errors.push_back("no output folder given (-o)");
    }
    if (deviceList.empty()) {
        errors.push_back("no device given (-d)");
    }

    std::vector<cvt::TargetDevice> targets;
    if (!deviceList.empty()) {
        const char* home = getenv("HOME");
        const std::string folder = cvt::sdkDevicesDirectory(home != nullptr ? home : "");
        std::vector<cvt::TargetDevice> known;
        std::string error;
        if (!cvt::loadDevices(folder, known, error)) {
            errors.push_back(error);
        }
        size_t start = 0;
        while (start <= deviceList.size()) {
            const size_t end = std::min(deviceList.find(':', start), deviceList.size());
            const std::string id = deviceList.substr(start, end - start);
            bool found = false;
            for (const cvt::TargetDevice& d : known) {
                if (d.id == id) {
                    targets.push_back(d);
                    found = true;
                    break;
                }
            }
            if (!found && !known.empty()) {
                errors.push_back("unknown device id \"" + id + "\" (not in " + folder + ")");
            }
            start = end + 1;
        }
    }

    // Progress lines: the first and last frame of each device and every
    // 25th between.
    auto progress = [](const cvt::Progress& p) {
        if (p.frame == 1 || p.frame == p.frames || p.frame % 25 == 0) {
            printf("device %zu of %zu (%s): frame %d of %d\n", p.device, p.devices,
                   p.deviceId.c_str(), p.frame, p.frames);
            fflush(stdout);
        }
    };
    if (errors.empty() && !cvt::convert(s, targets, errors, progress) && errors.empty()) {
        errors.push_back("the conversion failed");
    }
    for (const std::string& e : errors) {
        fprintf(stderr, "ERROR: %s\n", e.c_str());
    }
    if (!errors.empty()) {
        return 1;
    }
    printf("wrote %zu animation file%s to %s\n", targets.size(), targets.size() == 1 ? "" : "s",
           s.outputDir.c_str());
    return 0;
}
