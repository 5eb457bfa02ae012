#include "tav_manifest.h"

namespace tav {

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

} // namespace tav
