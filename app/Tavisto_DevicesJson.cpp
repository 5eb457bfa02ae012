#include "Tavisto_DevicesJson.h"

#include <wx/dir.h>
#include <wx/log.h>

#include "tav_devices.h"
#include "Tavisto_DeviceJsonProcessor.h"

namespace Tavisto {

long parseVersionNumber(const wxString& versionString) {
    return tav::parseVersionNumber(versionString.utf8_string());
}

DevicesJson::DevicesJson() {}

void DevicesJson::parseDevices(const wxString& rootPath) {
    // A folder that cannot be opened leaves the catalogue as it is, without
    // a word: the window says where it looked for the SDK instead.
    wxLogNull quiet;
    wxDir dir(rootPath);
    if (!dir.IsOpened()) {
        return;
    }
    // The command line's walk (tav::walkDeviceFiles) goes the same way,
    // subfolders first, each real folder once, so both list the same
    // devices in the same order.
    DeviceJsonProcessor processor(&mDevices);
    processor.OnDir(rootPath);
    dir.Traverse(processor, tav::kDeviceFileName, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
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
