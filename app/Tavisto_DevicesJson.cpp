#include "Tavisto_DevicesJson.h"

#include <wx/dir.h>
#include <wx/tokenzr.h>

#include <limits.h>
#include <stdlib.h>

#include "Tavisto_DeviceJsonProcessor.h"

namespace Tavisto {

namespace {

// Reads a leading base-10 integer (white space and a sign allowed, stops at
// the first non-digit). False when the text does not start with a number.
bool leadingNumber(const wxString& piece, long& value) {
    const std::string text = piece.ToStdString();
    const char* start = text.c_str();
    char* end = nullptr;
    long v = strtol(start, &end, 10);
    if (end == start) {
        return false;
    }
    value = v;
    return true;
}

} // namespace

long parseVersionNumber(const wxString& versionString) {
    wxStringTokenizer pieces(versionString, ".");
    long major = 0;
    long minor = 0;
    if (!pieces.HasMoreTokens() || !leadingNumber(pieces.GetNextToken(), major) ||
        !pieces.HasMoreTokens() || !leadingNumber(pieces.GetNextToken(), minor)) {
        return -1;
    }
    if (major < 0 || minor < 0) {
        return -1;
    }
    // An absurdly large piece is an absurdly new version: new enough, and
    // never an overflow.
    if (major > 10000000L || minor > 1000000000L) {
        return LONG_MAX;
    }
    return major * 10000 + minor * 100;
}

DevicesJson::DevicesJson() {}

void DevicesJson::parseDevices(const wxString& rootPath) {
    wxDir dir;
    if (!wxDir::Exists(rootPath) || !dir.Open(rootPath)) {
        return;
    }
    DeviceJsonProcessor processor(&mDevices);
    dir.Traverse(processor, "compiler.json", wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
}

bool DevicesJson::findDevice(const wxString& (Device::*key)() const, const wxString& value,
                             Device& deviceOut) const {
    for (const Device& device : mDevices) {
        if ((device.*key)() == value) {
            deviceOut = device;
            return true;
        }
    }
    return false;
}

bool DevicesJson::getDeviceByCompilerName(wxString compilerName, Device& deviceOut) const {
    return findDevice(&Device::getCompilerName, compilerName, deviceOut);
}

bool DevicesJson::getDeviceByPartNumber(wxString partNumber, Device& deviceOut) const {
    return findDevice(&Device::getPartNumber, partNumber, deviceOut);
}

} // namespace Tavisto
