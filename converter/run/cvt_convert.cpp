#include "cvt_convert.h"

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cvt_budget.h"
#include "cvt_folder.h"
#include "cvt_kinds.h"
#include "cvt_limits.h"
#include "cvt_parallel.h"
#include "cvt_pass.h"
#include "tav_manifest.h"
#include "vid_tag.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool stopped(const Settings& s) {
    return s.stop != nullptr && s.stop->load();
}

} // namespace

std::string stemOf(const std::string& path) {
    return fs::path(path).stem().string();
}

bool encodeTo(const Clip& clip, const TargetDevice& device, const Settings& settings,
              ByteSink& sink, const std::function<void(int, int)>& progress,
              const RecordCallback& record, std::vector<uint16_t>* paletteOut, DeviceResult* result,
              std::string& error) {
    CodingPlan plan;
    if (!makePlan(clip, device, settings, plan, error)) {
        return false;
    }
    if (paletteOut != nullptr) {
        *paletteOut = plan.spans[0].palette;
    }
    const bool budget = plan.maxBytes > 0;
    Pictures pictures(clip, plan, budget);
    PassHooks hooks;
    hooks.progress = progress;
    hooks.record = record;
    hooks.result = result;
    if (budget) {
        return fitBudget(plan, device, pictures, sink, hooks, error);
    }
    return codePass(plan, pictures, plan.trade, sink, hooks, error);
}

tav::Fidelity fileFidelity(const Clip& clip, const DeviceAnimation& anim, PixelKind kind,
                           Scaling scaling, tav::Banding* banding) {
    tav::Fidelity fidelity;
    size_t fittedPicture = SIZE_MAX;
    Image fitted;
    for (size_t r = 0; r < anim.decodedFrames.size() && r < anim.pictures.size(); r++) {
        if (anim.pictures[r] != fittedPicture && anim.pictures[r] < clip.frames.size()) {
            fittedPicture = anim.pictures[r];
            fitted = fitInto(clip.frames[fittedPicture], anim.width, anim.height, scaling);
        }
        addFidelity(fidelity, kind, fitted, anim.decodedFrames[r], banding);
    }
    return fidelity;
}

DeviceAnimation encode(const Clip& clip, const TargetDevice& device, const Settings& settings,
                       const std::function<void(int, int)>& progress) {
    DeviceAnimation anim;
    anim.width = settings.widthOn(device.width);
    anim.height = settings.heightOn(device.height);
    MemorySink sink(anim.file);
    std::string error;
    if (!encodeTo(
            clip, device, settings, sink, progress,
            [&](size_t picture, const std::vector<uint16_t>& bitmap) {
                anim.pictures.push_back(picture);
                anim.decodedFrames.push_back(bitmap);
            },
            &anim.palette, nullptr, error)) {
        anim = DeviceAnimation(); // a source that fails when read gives no file
    }
    return anim;
}

namespace {

// How many devices may read the source side by side within
// kSourceWorkingBytes: each holds about three of its pictures at once, and
// what its cursor keeps (a Lottie file's drawing process), so a huge
// canvas (a GIF of a few bytes may claim 8192 x 8192) or a heavy drawing
// is read by fewer at a time instead of by one per core.
size_t sideBySideInMemory(const Clip& clip, size_t sideBySide) {
    const uint64_t perDevice =
        std::max<uint64_t>(1, 3 * (uint64_t)clip.pictureBytes() + clip.cursorBytes());
    return (size_t)std::max<uint64_t>(
        1, std::min<uint64_t>(sideBySide, kSourceWorkingBytes / perDevice));
}

// Codes every device into its staged file, side by side on the machine's
// cores. False with an error line per failed device (a budget one device
// cannot meet is seldom the only one: each is named in the one run), the
// same line once (a source that fails fails every device alike).
bool encodeDevices(const Clip& clip, const Settings& s, const std::vector<TargetDevice>& devices,
                   const std::vector<std::string>& stagedPaths,
                   const std::vector<std::string>& finalPaths, const ProgressCallback& progress,
                   std::vector<DeviceResult>& results, std::vector<std::string>& errors) {
    std::vector<char> failed(devices.size(), 0);
    std::vector<std::string> readErrors(devices.size());
    std::mutex reporting;
    // The cores are shared out: devices side by side, each on what is left.
    const size_t sideBySide =
        sideBySideInMemory(clip, std::min(devices.size(), threadsFor(s.jobs)));
    Settings each = s;
    if (each.codingThreads <= 0) {
        each.codingThreads =
            (int)std::max<size_t>(1, threadsFor(0) / std::max<size_t>(1, sideBySide));
    }
    runParallel(devices.size(), sideBySide, [&](size_t d) {
        FileSink out(stagedPaths[d]);
        const bool encoded = encodeTo(
            clip, devices[d], each, out,
            [&](int frame, int frames) {
                if (progress) {
                    Progress p;
                    p.device = d + 1;
                    p.devices = devices.size();
                    p.deviceId = devices[d].id;
                    p.frame = frame;
                    p.frames = frames;
                    std::lock_guard<std::mutex> lock(reporting);
                    progress(p);
                }
            },
            nullptr, nullptr, &results[d], readErrors[d]);
        results[d].deviceId = devices[d].id;
        results[d].bytes = out.size();
        failed[d] = !out.close() || !encoded;
    });
    bool ok = true;
    for (size_t d = 0; d < devices.size(); d++) {
        if (failed[d]) {
            const std::string line =
                !readErrors[d].empty() ? readErrors[d] : finalPaths[d] + ": cannot be written";
            if (std::find(errors.begin(), errors.end(), line) == errors.end()) {
                errors.push_back(line);
            }
            ok = false;
        }
    }
    return ok;
}

// The animation manifest: the settings the caller passed, then a line per
// device.
std::string manifestText(const Settings& s, const std::vector<TargetDevice>& devices,
                         const std::vector<std::string>& names) {
    using namespace tav;
    std::error_code ec;
    std::string text = "# Tavisto animation manifest\n";
    text += manifestSettingLine(kManifestVideoFile, fs::absolute(s.sourcePath, ec).string());
    text += manifestSettingLine(kManifestOutputPath, ".");
    if (!s.alphaPath.empty()) {
        text += manifestSettingLine(kManifestAlphaFile, s.alphaPath);
    }
    if (!s.resourceId.empty()) {
        text += manifestSettingLine(kManifestResourceId, s.resourceId);
    }
    if (s.width > 0 && s.height > 0) {
        text += manifestSettingLine(kManifestResolution,
                                    std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    if (s.qualitySet) {
        text += manifestSettingLine(kManifestImageQuality, std::to_string(s.quality));
    }
    if (s.fpsSet) {
        text += manifestSettingLine(kManifestFrameRate, std::to_string(s.framesPerSecond));
    }
    if (s.depthSet) {
        text += manifestSettingLine(kManifestColorDepth, std::to_string(s.channelBits));
    }
    if (s.scalingSet) {
        text += manifestSettingLine(kManifestScalingQuality, std::to_string((int)s.scaling));
    }
    if (s.compressionSet) {
        text += manifestSettingLine(kManifestCompression, std::to_string(s.compression));
    }
    if (s.maxBytes > 0) {
        text += manifestSettingLine(kManifestByteBudget, std::to_string(s.maxBytes));
    }
    for (size_t d = 0; d < devices.size(); d++) {
        text += manifestDeviceLine(devices[d].partNumber, names[d]);
    }
    return text;
}

// The resource file that declares the animation under the caller's id.
std::string resourceText(const Settings& s, const std::vector<TargetDevice>& devices,
                         const std::vector<std::string>& names) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resources>\n  <animation id=\"" +
        xmlEscape(s.resourceId) + "\" manifest=\"" +
        xmlEscape(tav::manifestFileName(s.sourcePath)) + "\">\n";
    for (size_t d = 0; d < devices.size(); d++) {
        xml += "    <device partNumber=\"" + xmlEscape(devices[d].partNumber) + "\" file=\"" +
               xmlEscape(names[d]) + "\"/>\n";
    }
    return xml + "  </animation>\n</resources>\n";
}

} // namespace

namespace {

// Whether a name can stand in a line of the manifest, the resource file or
// the report: a line break in it would start a line of its own there (a
// device line, say), so it and every other control character are refused.
bool fitsOnALine(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

// Why the conversion's names cannot be written, or "".
std::string namesProblem(const Settings& s, const std::vector<TargetDevice>& devices) {
    const char* const tail = " holds a line break or another control character, which the "
                             "animation manifest cannot carry";
    if (!fitsOnALine(s.sourcePath)) {
        return "-v: the source file's name" + std::string(tail);
    }
    if (!fitsOnALine(s.outputDir)) {
        return "-o: the output folder's name" + std::string(tail);
    }
    if (!fitsOnALine(s.alphaPath)) {
        return "-a: the alpha file's name" + std::string(tail);
    }
    if (!fitsOnALine(s.resourceId)) {
        return "-e: the resource id" + std::string(tail);
    }
    for (size_t k = 0; k < devices.size(); k++) {
        const TargetDevice& d = devices[k];
        if (!fitsOnALine(d.id) || !fitsOnALine(d.partNumber)) {
            return "-d: the device id or part number of " + d.file + tail;
        }
        // Two would be coded into one file at once.
        for (size_t j = 0; j < k; j++) {
            if (devices[j].id == d.id) {
                return "-d: device \"" + d.id + "\" is named twice";
            }
        }
    }
    return "";
}

} // namespace

bool convert(const Settings& s, const std::vector<TargetDevice>& devices,
             std::vector<std::string>& errors, const ProgressCallback& progress,
             std::vector<DeviceResult>* resultsOut, const BeforeCommit& beforeCommit) {
    const std::string unfit = namesProblem(s, devices);
    if (!unfit.empty()) {
        errors.push_back(unfit);
        return false;
    }
    std::string error;
    Clip clip;
    if (!openSource(s, clip, error)) {
        errors.push_back(error);
        return false;
    }
    std::error_code ec;
    fs::create_directories(s.outputDir, ec);
    if (!fs::is_directory(s.outputDir, ec)) {
        errors.push_back(s.outputDir + ": the output folder cannot be created");
        return false;
    }

    // Everything is staged first: a conversion that fails at any point, or
    // is killed, leaves the folder as it was (what was staged goes with the
    // transaction).
    FolderTransaction folder(s.outputDir);
    if (!folder.open(error)) {
        errors.push_back(error);
        return false;
    }
    auto pathOf = [&](const std::string& name) { return (fs::path(s.outputDir) / name).string(); };
    const std::string stem = stemOf(s.sourcePath);
    std::vector<std::string> names, staged, finals;
    for (const TargetDevice& device : devices) {
        names.push_back(stem + "_" + device.id + ".bin");
        staged.push_back(folder.stage(names.back()));
        finals.push_back(pathOf(names.back()));
    }
    std::vector<DeviceResult> results(devices.size());
    if (!encodeDevices(clip, s, devices, staged, finals, progress, results, errors)) {
        return false;
    }
    for (size_t d = 0; d < devices.size(); d++) {
        results[d].fileName = names[d];
    }

    auto writeFile = [&](const std::string& name, const std::string& text) {
        FileSink out(folder.stage(name));
        out.append((const uint8_t*)text.data(), text.size());
        if (!out.close()) {
            errors.push_back(pathOf(name) + ": cannot be written");
            return false;
        }
        return true;
    };
    if (s.writeManifest &&
        !writeFile(tav::manifestFileName(s.sourcePath), manifestText(s, devices, names))) {
        return false;
    }
    if (!s.resourceId.empty() &&
        !writeFile(stem + "_resource.xml", resourceText(s, devices, names))) {
        return false;
    }
    // Everything that can fail is done before the first file takes its
    // name: past this point the switch-over runs to its end, and a stop now
    // would leave the caller unsure which folder it has.
    if (beforeCommit && !beforeCommit(results, error)) {
        errors.push_back(error);
        return false;
    }
    if (stopped(s)) {
        errors.push_back(kStoppedMessage);
        return false;
    }
    if (!folder.commit(error)) {
        errors.push_back(error);
        return false;
    }
    if (resultsOut != nullptr) {
        *resultsOut = std::move(results);
    }
    return true;
}

} // namespace cvt
