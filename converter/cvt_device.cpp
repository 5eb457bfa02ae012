/*
 * Finds the target devices by walking the SDK's device folder for files named compiler.json,
 * reading each into a TargetDevice and keeping it only when both readDescription and pixelKindOf
 * accept it. sdkDevicesDirectory gives the folder that loadDevices is meant to walk. A bad
 * description is skipped silently; only a missing folder or a failed walk is reported as an error.
 */
#include "cvt_device.h"

#include <json/value.h>
#include <strings.h>

#include <filesystem>
#include <fstream>

#include "cvt_json.h"
#include "vid_tag.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

// Depth is 0 for entries directly in the devices folder, so entries at depth 8 are still visited
// but not descended into.
const int kMaxDeviceFolderDepth = 8;

// These part numbers force RGB332 whatever pixelFormat says, and they are compared without regard
// to case.
const char* const kRgb332PartNumbers[] = {"100-Q1041-00", "100-Q1172-00", "100-Q1263-00",
                                          "100-Q1358-00", "100-Q1449-00"};

// A missing key reads as null, so it gives an empty string and succeeds. Numbers and booleans are
// converted to text, while arrays and objects fail.
bool text(const Json::Value& v, std::string& out) {
    if (v.isNull()) {
        out.clear();
        return true;
    }
    if (v.isArray() || v.isObject()) {
        return false;
    }
    out = v.asString();
    return true;
}

// JsonCpp treats null as convertible to int, so a missing key reads as 0. The later width and
// height checks reject that, and pixelKindOf rejects a bits-per-pixel of 0.
bool integer(const Json::Value& v, int& out) {
    if (!v.isConvertibleTo(Json::intValue)) {
        return false;
    }
    out = v.asInt();
    return true;
}

bool readDescription(const fs::path& file, TargetDevice& d) {
    Json::Value root;
    if (!readJsonFile(file.string(), root) || !root.isObject() || !root["displayName"].isString()) {
        return false;
    }
    const Json::Value& resolution = root["resolution"];
    if (!text(root["deviceId"], d.id) || !text(root["worldWidePartNumber"], d.partNumber) ||
        !text(root["pixelFormat"], d.pixelFormat) ||
        !integer(root["bitsPerPixel"], d.bitsPerPixel) || !resolution.isObject() ||
        !integer(resolution["width"], d.width) || !integer(resolution["height"], d.height)) {
        return false;
    }
    d.displayName = root["displayName"].asString();
    // A screen no animation could be made for is no device of ours.
    return !d.id.empty() && d.width > 0 && d.height > 0 && d.width <= VID_MAX_SIDE &&
           d.height <= VID_MAX_SIDE;
}

} // namespace

std::string sdkDevicesDirectory(const std::string& home) {
    const std::string settings = home + "/.Korvane/Orbisk/";
    const fs::path location = settings + "sdkmanager-download-location.cfg";
    std::error_code ec;
    if (!fs::is_regular_file(location, ec)) {
        return settings + "Devices/";
    }
    std::ifstream in(location, std::ios::binary);
    std::string line;
    // An unopenable file or one with no first line falls back to the relative folder, not the home
    // one.
    if (!in || !std::getline(in, line, '\n')) {
        return "Devices/";
    }
    // Drops the carriage return left by a CRLF line ending, so the path does not end in '\r'.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return "Devices/";
    }
    if (line.back() != '/') {
        line += '/';
    }
    return line + "Devices/";
}

bool pixelKindOf(int bitsPerPixel, const std::string& pixelFormat, const std::string& partNumber,
                 PixelKind& kind) {
    switch (bitsPerPixel) {
        case 1:
            kind = PixelKind::Mono;
            return true;
        case 16:
            kind = PixelKind::Palette16;
            return true;
        case 8:
            // 8 bpp defaults to ARGB2222 unless the format is exactly "RGB332" (case-sensitive) or
            // the part number is listed.
            kind = PixelKind::Argb2222;
            if (pixelFormat == "RGB332") {
                kind = PixelKind::Rgb332;
            }
            for (const char* listed : kRgb332PartNumbers) {
                if (strcasecmp(listed, partNumber.c_str()) == 0) {
                    kind = PixelKind::Rgb332;
                }
            }
            return true;
        // Any other depth, such as 4 or 24, is refused, and loadDevices drops that device.
        default:
            return false;
    }
}

bool loadDevices(const std::string& devicesDir, std::vector<TargetDevice>& devices,
                 std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(devicesDir, ec)) {
        error = "the SDK device folder " + devicesDir + " does not exist";
        return false;
    }
    fs::recursive_directory_iterator it(devicesDir,
                                        fs::directory_options::follow_directory_symlink |
                                            fs::directory_options::skip_permission_denied,
                                        ec);
    // increment(ec) stops the loop on the first error instead of throwing, and the check below
    // reports it.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Device folders are shallow; a deeper tree is most likely a link
        // that leads back up.
        if (it.depth() >= kMaxDeviceFolderDepth) {
            // This affects only the current entry: its children are not entered, but it is still
            // checked below.
            it.disable_recursion_pending();
        }
        if (it->path().filename() != "compiler.json") {
            continue;
        }
        TargetDevice d;
        if (readDescription(it->path(), d) &&
            pixelKindOf(d.bitsPerPixel, d.pixelFormat, d.partNumber, d.kind)) {
            devices.push_back(d);
        }
    }
    if (ec) {
        error = "cannot read the SDK device folder " + devicesDir + ": " + ec.message();
        return false;
    }
    return true;
}

} // namespace cvt
