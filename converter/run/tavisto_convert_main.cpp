// tavisto-convert: converts an animation into per-device animation files.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cvt_convert.h"
#include "cvt_device.h"
#include "cvt_help.h"
#include "cvt_limits.h"
#include "cvt_options.h"
#include "cvt_render.h"
#include "cvt_report.h"
#include "tav_channel.h"

namespace {

// The device folder: --sdk, else TAVISTO_SDK, else where the SDK manager's
// location file says, as the window finds it.
std::string devicesFolder(const cvt::CommandLine& line) {
    if (!line.sdk.empty()) {
        return tav::devicesFolderOf(line.sdk);
    }
    const char* sdk = getenv("TAVISTO_SDK");
    if (sdk != nullptr && *sdk != '\0') {
        return tav::devicesFolderOf(sdk);
    }
    const char* home = getenv("HOME");
    return tav::sdkDevicesDirectory(tav::sdkSettingsDirectory(home != nullptr ? home : ""));
}

// The SDK's devices with these ids (joined with ':'), in that order, from
// the same catalogue the window lists.
std::vector<cvt::TargetDevice> devicesNamed(const cvt::CommandLine& line,
                                            std::vector<std::string>& errors) {
    const std::string folder = devicesFolder(line);
    tav::DeviceCatalogue catalogue;
    std::string error;
    if (!tav::readDeviceFolder(folder, catalogue, error)) {
        errors.push_back(error);
        return {};
    }
    return cvt::devicesNamed(catalogue, folder, line.deviceList, errors);
}

// Text and spaces to make `width` characters (not bytes: names hold ™, ē).
std::string padded(const std::string& text, size_t width) {
    size_t characters = 0;
    for (unsigned char c : text) {
        characters += (c & 0xC0) != 0x80;
    }
    return text + std::string(characters < width ? width - characters : 1, ' ');
}

const char* kindName(const cvt::TargetDevice& d) {
    return d.hasKind ? tav::pixelKindName(d.kind) : "-";
}

// --list-devices: a line per device it can convert (id, name, screen,
// pixel format, part numbers), and with --all the others and why.
int listDevices(const cvt::CommandLine& line) {
    const std::string folder = devicesFolder(line);
    tav::DeviceCatalogue catalogue;
    std::string error;
    if (!tav::readDeviceFolder(folder, catalogue, error)) {
        fprintf(stderr, "%s\n", tav::errorLine(error).c_str());
        return 1;
    }
    const std::vector<cvt::TargetDevice> usable = cvt::convertibleDevices(catalogue);
    std::vector<std::pair<cvt::TargetDevice, std::string>> leftOut;
    for (const cvt::TargetDevice& d : catalogue.devices) {
        const std::string problem = cvt::conversionProblem(d);
        if (!problem.empty()) {
            leftOut.emplace_back(d, "cannot be converted: " + problem);
        }
    }
    for (const cvt::TargetDevice& d : catalogue.skipped) {
        leftOut.emplace_back(d, "left out of the device list: " + d.skipped);
    }
    auto byId = [](const cvt::TargetDevice& a, const cvt::TargetDevice& b) { return a.id < b.id; };
    // A person reading it gets the columns named; a script reading the
    // lines gets the lines alone, as before.
    if (isatty(STDOUT_FILENO)) {
        printf("%s%s%s%s%s\n", padded("ID", 17).c_str(), padded("NAME", 25).c_str(),
               padded("SCREEN", 10).c_str(), padded("PIXELS", 9).c_str(), "PART NUMBERS");
    }
    for (const cvt::TargetDevice& d : usable) {
        std::string parts;
        for (const std::string& p :
             d.partNumbers.empty() ? std::vector<std::string>{d.partNumber} : d.partNumbers) {
            parts += (parts.empty() ? "" : ",") + p;
        }
        const std::string screen = std::to_string(d.width) + "x" + std::to_string(d.height);
        printf("%s%s%s%s%s\n", padded(d.id, 17).c_str(), padded(d.displayName, 25).c_str(),
               padded(screen, 10).c_str(), padded(kindName(d), 9).c_str(), parts.c_str());
    }
    if (line.all) {
        std::sort(leftOut.begin(), leftOut.end(),
                  [&](const auto& a, const auto& b) { return byId(a.first, b.first); });
        if (isatty(STDOUT_FILENO) && !leftOut.empty()) {
            printf("\n%s%s%s\n", padded("LEFT OUT", 17).c_str(), padded("NAME", 25).c_str(), "WHY");
        }
        for (const auto& l : leftOut) {
            printf("%s%s%s\n", padded(l.first.id.empty() ? "-" : l.first.id, 17).c_str(),
                   padded(l.first.displayName, 25).c_str(), l.second.c_str());
        }
    }
    return 0;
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

// Progress lines, which the window reads for its gauge: the first and last
// frame of each device, and each frame that reaches another hundredth of it.
void printProgressLine(const cvt::Progress& p) {
    const long hundredth = (long)p.frame * 100 / p.frames;
    const long before = (long)(p.frame - 1) * 100 / p.frames;
    if (p.frame == 1 || p.frame == p.frames || hundredth != before) {
        tav::ProgressStep step;
        step.device = p.device;
        step.devices = p.devices;
        step.deviceId = p.deviceId;
        step.frame = (unsigned long)p.frame;
        step.frames = (unsigned long)p.frames;
        printf("%s\n", tav::progressLine(step).c_str());
        fflush(stdout);
    }
}

// On a terminal, one line redrawn in place, a few times a second at most.
// The devices are coded side by side: the line shows the latest news, and
// the estimate counts every device's frames, each weighed by its pixels (a
// 454x454 frame costs nearly four times a 240x240 one).
class TerminalLine {
public:
    explicit TerminalLine(std::vector<double> pixels) : mPixels(std::move(pixels)) {}

    void show(const cvt::Progress& p) {
        mFramesDone.resize(p.devices, 0);
        mPixels.resize(p.devices, 1);
        mFramesDone[p.device - 1] = p.frame;
        double done = 0, all = 0;
        for (size_t d = 0; d < p.devices; d++) {
            done += mFramesDone[d] * mPixels[d];
            all += (double)p.frames * mPixels[d];
        }
        const double share = all > 0 ? done / all : 0;
        const auto now = Clock::now();
        if (mShown && now - mLastDrawn < std::chrono::milliseconds(100) && share < 1) {
            return;
        }
        mLastDrawn = now;
        mShown = true;
        const double elapsed = std::chrono::duration<double>(now - mStart).count();
        // "\r" and erase-to-end redraw the line; one column is kept free
        // so that the cursor never wraps.
        const std::string text = cvt::progressLine(p, share, elapsed, columns() - 1);
        printf("\r%s\x1b[K", text.c_str());
        fflush(stdout);
    }
    // Takes the line away before the table or an error takes its place.
    void clear() {
        if (mShown) {
            printf("\r\x1b[K");
            fflush(stdout);
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static size_t columns() {
        struct winsize size = {};
        return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
    }
    std::vector<double> mPixels;
    std::vector<int> mFramesDone;
    Clock::time_point mStart = Clock::now(), mLastDrawn;
    bool mShown = false;
};

// Each error as one "ERROR: " line on standard error; true when there was
// any.
bool printErrors(const std::vector<std::string>& errors) {
    for (const std::string& e : errors) {
        fprintf(stderr, "%s\n", tav::errorLine(e).c_str());
    }
    return !errors.empty();
}

// --render: a converted file's records, as its device shows them, to an
// APNG or a contact sheet.
int render(const cvt::CommandLine& line, std::vector<std::string>& errors) {
    std::vector<cvt::TargetDevice> targets;
    if (errors.empty()) {
        targets = devicesNamed(line, errors);
    }
    cvt::RenderedFile rendered;
    std::string error;
    if (errors.empty() && !targets.empty() &&
        !(cvt::renderFile(line.render, targets.front(), rendered, error) &&
          cvt::writeRendered(line.settings.outputDir, rendered, error))) {
        errors.push_back(error);
    }
    if (printErrors(errors)) {
        return 1;
    }
    if (!line.quiet) {
        printf("wrote %zu record%s of %s (%dx%d, %d ms each) to %s\n", rendered.frames.size(),
               rendered.frames.size() == 1 ? "" : "s", line.render.c_str(), rendered.width,
               rendered.height, rendered.msPerFrame, line.settings.outputDir.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> errors;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> exact;
    if (cvt::launcherArguments(getenv(cvt::kLauncherArgumentsVariable), (long)getppid(),
                               args.size(), exact)) {
        args = exact;
    }
    unsetenv(cvt::kLauncherArgumentsVariable); // not for our own children
    if (args.empty()) {
        fputs(cvt::usageText().c_str(), stderr);
        return 2;
    }
    const cvt::CommandLine line = cvt::parseCommandLine(args, errors);
    // A mistyped command line is told where to look, after its errors.
    const bool lineErrors = !errors.empty();
    if (line.version) {
        printf("tavisto-convert %s\n", tav::version());
        return 0;
    }
    if (line.listDevices && errors.empty()) {
        return listDevices(line);
    }
    if (line.help) {
        fputs(cvt::helpText().c_str(), stdout);
        return 0;
    }
    if (!line.render.empty()) {
        return render(line, errors);
    }
    cvt::Settings s = line.settings;
    const std::string& deviceList = line.deviceList;
    stopOnSignals();
    s.stop = &gStop;

    std::vector<cvt::TargetDevice> targets;
    if (!deviceList.empty()) {
        targets = devicesNamed(line, errors);
    }

    std::unique_ptr<cvt::ReportFile> report;
    if (errors.empty() && !line.report.empty()) {
        report = std::make_unique<cvt::ReportFile>(line.report);
        std::string error;
        if (!report->claim(error)) {
            errors.push_back(error);
        }
    }

    const bool terminal = !line.quiet && isatty(STDOUT_FILENO);
    std::vector<double> pixels;
    for (const cvt::TargetDevice& d : targets) {
        pixels.push_back((double)s.widthOn(d.width) * s.heightOn(d.height));
    }
    TerminalLine status(pixels);
    cvt::ProgressCallback progress;
    if (terminal) {
        progress = [&](const cvt::Progress& p) { status.show(p); };
    } else if (!line.quiet) {
        progress = printProgressLine;
    }
    // The report is written whole before the folder changes: one that
    // cannot be written fails the conversion, the folder as it was.
    cvt::BeforeCommit writeReport;
    if (report != nullptr) {
        writeReport = [&](const std::vector<cvt::DeviceResult>& staged, std::string& error) {
            cvt::Clip clip;
            return cvt::openSource(s, clip, error) &&
                   report->write(cvt::reportJson(s, clip, targets, staged), error);
        };
    }
    std::vector<cvt::DeviceResult> results;
    if (errors.empty() && !cvt::convert(s, targets, errors, progress, &results, writeReport) &&
        errors.empty()) {
        errors.push_back("the conversion failed");
    }
    if (terminal) {
        status.clear();
    }
    if (errors.empty() && report != nullptr) {
        std::string error;
        if (!report->publish(error)) {
            errors.push_back(error);
        }
    }
    if (printErrors(errors)) {
        if (lineErrors) {
            fputs(cvt::helpHint().c_str(), stderr);
        }
        return 1;
    }
    if (!line.quiet) {
        fputs(cvt::resultsTable(results).c_str(), stdout);
        printf("wrote %zu animation file%s to %s\n", targets.size(), targets.size() == 1 ? "" : "s",
               s.outputDir.c_str());
    }
    return 0;
}
