/*
 * Writes and reads the animation manifest's lines. Setting lines are key, space and value; device
 * lines escape each "=" of the file name, and splitEscaped undoes that for both device-line
 * readers. readSettingLine matches a "#" line against a fixed key list, while
 * readSettingsDeviceLine and readMappingLine split the same device line by differing rules, so a
 * change to the writer's escaping must keep splitEscaped in step.
 */
#include "tav_manifest.h"

#include <ctype.h>
#include <string.h>

#include <filesystem>
#include <regex>

namespace tav {

const char* const kManifestExtension = ".tvm";

// stem() drops the folder and only the last extension: "out/a.b.gif" gives "a.b.tvm".
std::string manifestFileName(const std::string& sourcePath) {
    return std::filesystem::path(sourcePath).stem().string() + kManifestExtension;
}

const char* const kManifestVideoFile = "# Video file:";
const char* const kManifestAlphaFile = "# Alpha File Channel:";
const char* const kManifestResourceId = "# Animation resource id:";
const char* const kManifestOutputPath = "# Output File Path:";
const char* const kManifestResolution = "# Resolution:";
const char* const kManifestImageQuality = "# Image Quality:";
const char* const kManifestFrameRate = "# Frame Rate:";
const char* const kManifestColorDepth = "# Color Depth:";
const char* const kManifestScalingQuality = "# Image Scaling Quality:";
const char* const kManifestCompression = "# Compression Level:";
const char* const kManifestByteBudget = "# Byte budget per device:";

std::string manifestSettingLine(const char* key, const std::string& value) {
    return std::string(key) + " " + value + "\n";
}

// Only "=" is escaped and the part number is written as given: part "P" with file "x=y.bin" gives
// "P=x\=y.bin".
std::string manifestDeviceLine(const std::string& partNumber, const std::string& fileName) {
    std::string line = partNumber + "=";
    for (char c : fileName) {
        if (c == '=') {
            line += '\\';
        }
        line += c;
    }
    return line + "\n";
}

std::vector<std::string> splitEscaped(const std::string& text, char separator) {
    // Starting with one empty part is what makes an empty text one part and a leading separator
    // give an empty first part.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == separator) {
            parts.back() += separator;
            i++;
        } else if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

namespace {

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isspace((unsigned char)s[a])) {
        a++;
    }
    while (b > a && isspace((unsigned char)s[b - 1])) {
        b--;
    }
    return s.substr(a, b - a);
}

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

bool readSettingLine(const std::string& line, const char*& key, std::string& value) {
    if (line.empty() || line[0] != '#') {
        return false;
    }
    // The value is pieces[1], so a value that itself holds ":" plus white space makes three pieces
    // and the line is rejected; "# Frame Rate: 30" gives "# Frame Rate" and "30".
    static const std::regex separator(":\\s+");
    std::vector<std::string> pieces(
        std::sregex_token_iterator(line.begin(), line.end(), separator, -1),
        std::sregex_token_iterator());
    if (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back(); // nothing after the last separator
    }
    if (pieces.size() != 2) {
        return false;
    }
    // The byte budget key is not listed, so its line returns false here and is passed over like
    // any comment.
    static const char* const keys[] = {
        kManifestVideoFile,      kManifestAlphaFile,    kManifestResourceId, kManifestOutputPath,
        kManifestResolution,     kManifestImageQuality, kManifestFrameRate,  kManifestColorDepth,
        kManifestScalingQuality, kManifestCompression,
    };
    for (const char* k : keys) {
        // The match is against the whole line, not pieces[0], and the first listed key that
        // prefixes it wins.
        if (startsWith(line, k)) {
            key = k;
            value = trimmed(pieces[1]);
            return true;
        }
    }
    return false;
}

bool readSettingsDeviceLine(const std::string& line, std::string& partNumber) {
    if (!line.empty() && line[0] == '#') {
        return false;
    }
    const std::vector<std::string> parts = splitEscaped(line, '=');
    if (parts.size() != 2) {
        return false;
    }
    partNumber = trimmed(parts[0]);
    return true;
}

bool readMappingLine(const std::string& line, std::string& partNumber, std::string& fileName) {
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == '#') {
        return false;
    }
    std::vector<std::string> parts = splitEscaped(text, '=');
    // Only one empty trailing part is dropped: "P=f=" becomes "P" and "f" and is accepted, while
    // "P=" leaves one part and is rejected.
    if (parts.size() > 1 && parts.back().empty()) {
        parts.pop_back();
    }
    if (parts.size() != 2) {
        return false;
    }
    // Unlike the settings reader, the parts are not trimmed: "P = f" gives "P " and " f".
    partNumber = parts[0];
    fileName = parts[1];
    return true;
}

} // namespace tav
