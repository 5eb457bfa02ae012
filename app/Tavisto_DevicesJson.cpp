#include "Tavisto_DevicesJson.h"

#include "tav_devices.h"
#include "Tavisto_DeviceJsonProcessor.h"

namespace Tavisto {

long parseVersionNumber(const wxString& versionString) {
    return tav::parseVersionNumber(versionString.utf8_string());
}

DevicesJson::DevicesJson() {}

void DevicesJson::parseDevices(const wxString& rootPath) {
    // The command line walks with the same function, so both see the same
    // devices in the same order.
    DeviceJsonProcessor processor(&mDevices);
    tav::walkDeviceFiles(std::string(rootPath.fn_str()), [&](const std::string& file) {
        processor.OnFile(wxString(file.c_str(), *wxConvFileName));
    });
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
