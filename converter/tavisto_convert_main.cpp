// tavisto-convert: converts an animation into per-device animation files.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "cvt_convert.h"
#include "cvt_device.h"
#include "cvt_limits.h"
#include "cvt_options.h"

namespace {

const char* const kUsage = R"(Usage: tavisto-convert -v SOURCE -o FOLDER -d ID[:ID...] [options]

Converts a short animation into one animation file per Orbisk device.

)";

const char* const kUsageTail = R"(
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

// The SDK's devices with these ids (joined with ':'), in that order, from
// the same catalogue the window lists.
std::vector<cvt::TargetDevice> devicesNamed(const std::string& deviceList,
                                            std::vector<std::string>& errors) {
    const char* home = getenv("HOME");
    const std::string folder =
        tav::sdkDevicesDirectory(tav::sdkSettingsDirectory(home != nullptr ? home : ""));
    tav::DeviceCatalogue catalogue;
    std::string error;
    if (!tav::readDeviceFolder(folder, catalogue, error)) {
        errors.push_back(error);
        return {};
    }
    return cvt::devicesNamed(catalogue, folder, deviceList, errors);
}

// Set by SIGTERM, SIGINT or SIGHUP: the conversion stops at its next frame
// and the output folder stays as it was.
std::atomic<bool> gStop{false};

void onStopSignal(int) {
    gStop = true;
}

void stopOnSignals() {
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    // A parent may hand its blocked signals down (a launcher's thread, a
    // test runner): blocked, a stop would wait until the run had ended.
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> errors;
    const cvt::CommandLine line =
        cvt::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), errors);
    if (line.help) {
        fputs(kUsage, stdout);
        fputs(tav::switchesHelp().c_str(), stdout);
        fputs(kUsageTail, stdout);
        fputs(("\n" + cvt::limitsText()).c_str(), stdout);
        return 0;
    }
    cvt::Settings s = line.settings;
    const std::string& deviceList = line.deviceList;
    stopOnSignals();
    s.stop = &gStop;

    std::vector<cvt::TargetDevice> targets;
    if (!deviceList.empty()) {
        targets = devicesNamed(deviceList, errors);
    }

    // Progress lines, which the window reads for its gauge: the first and
    // last frame of each device, and each frame that reaches another
    // hundredth of it.
    auto progress = [](const cvt::Progress& p) {
        const long hundredth = (long)p.frame * 100 / p.frames;
        const long before = (long)(p.frame - 1) * 100 / p.frames;
        if (p.frame == 1 || p.frame == p.frames || hundredth != before) {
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
