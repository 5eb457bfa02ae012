#include "tav_devices.h"

#include <dirent.h>
#include <json/value.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <utility>

#include "tav_json.h"
#include "tav_switches.h"

namespace tav {

namespace {

const char* const kRgb332PartNumbers[] = {"100-Q1041-00", "100-Q1172-00", "100-Q1263-00",
                                          "100-Q1358-00", "100-Q1449-00"};

// JSON text for strings, numbers and booleans; a missing key reads as
// empty. False for arrays and objects.
bool readText(const Json::Value& v, std::string& out) {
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

// A missing key reads as 0.
bool readInt(const Json::Value& v, int& out) {
    if (!v.isConvertibleTo(Json::intValue)) {
        return false;
    }
    out = v.asInt();
    return true;
}

// Reads a leading base-10 integer (white space and a sign allowed, stops at
// the first non-digit). False when the text does not start with a number.
bool leadingNumber(const std::string& piece, long& value) {
    const char* start = piece.c_str();
    char* end = nullptr;
    const long v = strtol(start, &end, 10);
    if (end == start) {
        return false;
    }
    value = v;
    return true;
}

// The "partNumbers" array: null, or objects whose two keys read as text.
bool partNumbersReadable(const Json::Value& parts) {
    if (parts.isNull()) {
        return true;
    }
    if (!parts.isArray()) {
        return false;
    }
    std::string text;
    for (Json::ArrayIndex i = 0; i < parts.size(); i++) {
        if (!parts[i].isObject() || !readText(parts[i]["number"], text) ||
            !readText(parts[i]["orbiskVersion"], text)) {
            return false;
        }
    }
    return true;
}

// Empty when the device can play animations; otherwise why not. The checks
// run in this order, and the always-capable part number skips the rest.
std::string animationSupportProblem(const Json::Value& root, const std::string& partNumber) {
    if (partNumber == kAlwaysCapablePartNumber) {
        return "";
    }
    int bitsPerPixel = 0;
    if (!readInt(root["bitsPerPixel"], bitsPerPixel) || bitsPerPixel <= 7) {
        return "its screen has " + std::to_string(bitsPerPixel) +
               " bits per pixel; animations need at least 8";
    }
    const Json::Value& parts = root["partNumbers"];
    for (Json::ArrayIndex i = 0; parts.isArray() && i < parts.size(); i++) {
        std::string number;
        if (!parts[i].isObject() || !readText(parts[i]["number"], number) || number != partNumber) {
            continue;
        }
        std::string version;
        readText(parts[i]["orbiskVersion"], version);
        if ((long long)parseVersionNumber(version) >=
            (long long)parseVersionNumber(kMinimumSdkVersion)) {
            return "";
        }
        return "its part number " + partNumber + " is supported from SDK version \"" + version +
               "\"; animations need " + kMinimumSdkVersion + " or later";
    }
    return "its part number \"" + partNumber + "\" is not among its \"partNumbers\"";
}

void readResolution(const Json::Value& resolution, DeviceDescription& d) {
    int width = 0;
    int height = 0;
    if (resolution.isObject() && readInt(resolution["width"], width) &&
        readInt(resolution["height"], height) && width > 0 && height > 0) {
        d.width = width;
        d.height = height;
    }
}

bool isDirectory(const std::string& path, struct stat& st) {
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// False when the folder cannot be opened.
bool walk(const std::string& folder, FolderVisits& visits,
          const std::function<void(const std::string&)>& visit) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    std::vector<std::string> subfolders;
    std::vector<std::string> files;
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string full = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat st;
        if (isDirectory(full, st)) {
            subfolders.push_back(full);
        } else if (name == kDeviceFileName) {
            files.push_back(full);
        }
    }
    closedir(dir);
    for (const std::string& sub : subfolders) {
        if (visits.enter(sub)) {
            walk(sub, visits, visit);
        }
    }
    for (const std::string& file : files) {
        visit(file);
    }
    return true;
}

} // namespace

long parseVersionNumber(const std::string& version) {
    // Pieces split at '.', an empty one between two dots included.
    const size_t firstDot = version.find('.');
    if (firstDot == std::string::npos) {
        return -1;
    }
    const size_t secondDot = version.find('.', firstDot + 1);
    const std::string majorText = version.substr(0, firstDot);
    const std::string minorText =
        version.substr(firstDot + 1, secondDot == std::string::npos ? std::string::npos
                                                                    : secondDot - firstDot - 1);
    long major = 0;
    long minor = 0;
    if (!leadingNumber(majorText, major) || !leadingNumber(minorText, minor)) {
        return -1;
    }
    // A piece may carry a sign ("4.-50" is 35000). An absurdly large one
    // is an absurdly new (or old) version: its order is kept, and nothing
    // overflows.
    const long majorCap = 10000000L, minorCap = 1000000000L;
    if (major > majorCap || major < -majorCap) {
        return major > 0 ? LONG_MAX : LONG_MIN;
    }
    if (minor > minorCap || minor < -minorCap) {
        return minor > 0 ? LONG_MAX : LONG_MIN;
    }
    return major * 10000 + minor * 100;
}

bool isRgb332PartNumber(const std::string& partNumber) {
    for (const char* listed : kRgb332PartNumbers) {
        if (strcasecmp(listed, partNumber.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

bool isRgb332(const std::string& pixelFormat, const std::string& partNumber) {
    return pixelFormat == "RGB332" || isRgb332PartNumber(partNumber);
}

bool pixelKindOf(int bitsPerPixel, bool rgb332, PixelKind& kind) {
    switch (bitsPerPixel) {
        case 1:
            kind = PixelKind::Mono;
            return true;
        case 8:
            kind = rgb332 ? PixelKind::Rgb332 : PixelKind::Argb2222;
            return true;
        case 16:
            kind = PixelKind::Palette16;
            return true;
        default:
            return false;
    }
}

int bitsOf(PixelKind kind) {
    return kind == PixelKind::Palette16 ? 16 : kind == PixelKind::Mono ? 1 : 8;
}

const char* pixelKindName(PixelKind kind) {
    switch (kind) {
        case PixelKind::Palette16:
            return "16-bit";
        case PixelKind::Rgb332:
            return "RGB332";
        case PixelKind::Argb2222:
            return "ARGB2222";
        default:
            return "1-bit";
    }
}

bool hasAnimationSupport(const Json::Value& description, const std::string& partNumber,
                         std::string* why) {
    const std::string problem = animationSupportProblem(description, partNumber);
    if (why != nullptr) {
        *why = problem;
    }
    return problem.empty();
}

bool readDeviceDescription(const std::string& file, DeviceDescription& d) {
    Json::Value root;
    if (!readJsonFile(file, root) || !root.isObject()) {
        return false;
    }
    d = DeviceDescription();
    d.file = file;
    const bool idReadable = readText(root["deviceId"], d.id);
    if (!idReadable || !root["displayName"].isString() ||
        !readText(root["worldWidePartNumber"], d.partNumber) ||
        !readText(root["pixelFormat"], d.pixelFormat) ||
        !readInt(root["bitsPerPixel"], d.bitsPerPixel) ||
        !partNumbersReadable(root["partNumbers"])) {
        if (!idReadable) {
            d.id.clear();
        }
        d.skipped = "its description " + file + " is not one the catalogue can read";
        return true;
    }
    d.displayName = root["displayName"].asString();
    const Json::Value& parts = root["partNumbers"];
    for (Json::ArrayIndex i = 0; parts.isArray() && i < parts.size(); i++) {
        std::string number;
        if (readText(parts[i]["number"], number) && !number.empty()) {
            d.partNumbers.push_back(number);
        }
    }
    d.rgb332 = isRgb332(d.pixelFormat, d.partNumber);
    d.hasKind = pixelKindOf(d.bitsPerPixel, d.rgb332, d.kind);
    readResolution(root["resolution"], d);
    d.skipped = animationSupportProblem(root, d.partNumber);
    if (!isOneWord(d.id)) {
        // It is handed on as one word of the converter's command line.
        d.skipped = "its \"deviceId\" is empty or holds white space or control characters";
    }
    return true;
}

bool FolderVisits::enter(const std::string& folder) {
    struct stat st;
    if (!isDirectory(folder, st)) {
        return false;
    }
    // No depth limit: a link back up is a folder seen already, and a real
    // tree ends where the system's path length does.
    return mSeen.insert({(unsigned long)st.st_dev, (unsigned long)st.st_ino}).second;
}

bool walkDeviceFiles(const std::string& folder,
                     const std::function<void(const std::string& file)>& visit) {
    struct stat st;
    if (folder.empty() || !isDirectory(folder, st)) {
        return false;
    }
    FolderVisits visits;
    visits.enter(folder);
    return walk(folder, visits, visit);
}

bool readDeviceFolder(const std::string& folder, DeviceCatalogue& catalogue, std::string& error) {
    const bool opened = walkDeviceFiles(folder, [&](const std::string& file) {
        DeviceDescription d;
        if (readDeviceDescription(file, d)) {
            (d.skipped.empty() ? catalogue.devices : catalogue.skipped).push_back(d);
        }
    });
    if (!opened) {
        struct stat st;
        error = "the SDK device folder " + folder +
                (isDirectory(folder, st) ? " cannot be read" : " does not exist");
    }
    return opened;
}

const DeviceDescription* findDevice(const DeviceCatalogue& catalogue, const std::string& id) {
    for (const DeviceDescription& d : catalogue.devices) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

const DeviceDescription* findSkipped(const DeviceCatalogue& catalogue, const std::string& id) {
    for (const DeviceDescription& d : catalogue.skipped) {
        if (!id.empty() && d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

std::string devicesFolderOf(const std::string& dir) {
    struct stat st;
    const std::string inside = dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + "Devices/";
    return isDirectory(inside, st) ? inside : dir;
}

std::string sdkSettingsDirectory(const std::string& home) {
    return home + (!home.empty() && home.back() == '/' ? "" : "/") + ".Korvane/Orbisk/";
}

std::string sdkDevicesDirectory(const std::string& settingsDir) {
    std::string settings = settingsDir;
    if (!settings.empty() && settings.back() != '/') {
        settings += '/';
    }
    const std::string location = settings + kLocationFileName;
    struct stat st;
    if (stat(location.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return settings + "Devices/";
    }
    std::ifstream in(location, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line, '\n')) {
        return "Devices/";
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back(); // written on Windows
    }
    if (line.empty()) {
        return "Devices/";
    }
    if (line.back() != '/') {
        line += '/';
    }
    return line + "Devices/";
}

} // namespace tav
