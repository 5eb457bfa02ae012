#include "Tavisto_DeviceJsonProcessor.h"

#include "cvt_json.h"
#include "Tavisto_DevicesJson.h"

namespace Tavisto {

const char* const DeviceJsonProcessor::ALWAYS_CAPABLE_PART_NUMBER = "100-Q1530-00";
const char* const DeviceJsonProcessor::MINIMUM_SDK_VERSION = "3.1.0";

namespace {

const std::vector<wxString>& rgb332DevicePartNos() {
    static const std::vector<wxString> sRgb332DevicePartNos = {
        "100-Q1041-00", "100-Q1172-00", "100-Q1263-00", "100-Q1358-00", "100-Q1449-00"};
    return sRgb332DevicePartNos;
}

// JSON text for strings, numbers and booleans; missing keys read as empty.
bool readText(const Json::Value& value, wxString& out) {
    if (value.isNull()) {
        out.clear();
        return true;
    }
    if (value.isArray() || value.isObject()) {
        return false;
    }
    out = wxString::FromUTF8(value.asString());
    return true;
}

bool readInt(const Json::Value& value, int& out) {
    if (!value.isConvertibleTo(Json::intValue)) {
        return false;
    }
    out = value.asInt();
    return true;
}

// The keys this program reads must hold what it reads them as; anything
// else makes the file unusable, like a file that does not parse.
bool hasReadableShape(const Json::Value& root) {
    wxString text;
    int number;
    if (!root.isObject() || !root["displayName"].isString() || !readText(root["deviceId"], text) ||
        !readText(root["worldWidePartNumber"], text) || !readText(root["pixelFormat"], text) ||
        !readInt(root["bitsPerPixel"], number)) {
        return false;
    }
    const Json::Value& parts = root["partNumbers"];
    if (parts.isNull()) {
        return true;
    }
    if (!parts.isArray()) {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < parts.size(); i++) {
        if (!parts[i].isObject() || !readText(parts[i]["number"], text) ||
            !readText(parts[i]["orbiskVersion"], text)) {
            return false;
        }
    }
    return true;
}

} // namespace

DeviceJsonProcessor::DeviceJsonProcessor(std::vector<Device>* devices) : mDevices(devices) {}

wxDirTraverseResult DeviceJsonProcessor::OnFile(const wxString& filename) {
    Json::Value root;
    if (!cvt::readJsonFile(std::string(filename.fn_str()), root) || !hasReadableShape(root)) {
        return wxDIR_CONTINUE;
    }

    wxString compilerName, partNumber, pixelFormat;
    readText(root["deviceId"], compilerName);
    readText(root["worldWidePartNumber"], partNumber);
    readText(root["pixelFormat"], pixelFormat);
    const wxString displayName = wxString::FromUTF8(root["displayName"].asCString());
    const bool isRGB332 = pixelFormat == "RGB332" || isRGB332Device(partNumber);

    if (hasAnimationSupport(root, partNumber)) {
        mDevices->push_back(Device(partNumber, displayName, compilerName, isRGB332));
    }
    return wxDIR_CONTINUE;
}

wxDirTraverseResult DeviceJsonProcessor::OnDir(const wxString&) {
    return wxDIR_CONTINUE;
}

bool DeviceJsonProcessor::isRGB332Device(const wxString& partNo) {
    for (const wxString& listed : rgb332DevicePartNos()) {
        if (listed.CmpNoCase(partNo) == 0) {
            return true;
        }
    }
    return false;
}

bool DeviceJsonProcessor::hasAnimationSupport(const Json::Value& compilerJson,
                                              const wxString& partNumber) {
    if (partNumber == ALWAYS_CAPABLE_PART_NUMBER) {
        return true;
    }
    int bitsPerPixel = 0;
    if (!readInt(compilerJson["bitsPerPixel"], bitsPerPixel) || bitsPerPixel <= 7) {
        return false;
    }
    const Json::Value& parts = compilerJson["partNumbers"];
    if (!parts.isArray()) {
        return false;
    }
    for (Json::ArrayIndex i = 0; i < parts.size(); i++) {
        wxString number, version;
        if (!parts[i].isObject() || !readText(parts[i]["number"], number)) {
            continue;
        }
        if (number == partNumber) {
            readText(parts[i]["orbiskVersion"], version);
            return (long long)parseVersionNumber(version) >=
                   (long long)parseVersionNumber(MINIMUM_SDK_VERSION);
        }
    }
    return false;
}

} // namespace Tavisto
