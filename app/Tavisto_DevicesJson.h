// The device catalogue: every device of the SDK's device folder that can
// play animations.
#ifndef TAVISTO_DEVICESJSON_H
#define TAVISTO_DEVICESJSON_H

#include <wx/string.h>

#include <vector>

#include "Tavisto_Device.h"

namespace Tavisto {

// A version text "major.minor[.patch...]" as major * 10000 + minor * 100.
// -1 when the first or second piece does not start with a number, so that
// such a version never counts as new enough.
long parseVersionNumber(const wxString& versionString);

class DevicesJson {
public:
    DevicesJson();

    // Walks rootPath at any depth and appends every accepted device found in
    // a "compiler.json", in walk order. A folder that cannot be read adds
    // nothing.
    void parseDevices(const wxString& rootPath);

    const std::vector<Device>& getDevices() const { return mDevices; }
    bool getDeviceByCompilerName(wxString compilerName, Device& deviceOut) const;
    bool getDeviceByPartNumber(wxString partNumber, Device& deviceOut) const;

private:
    // The first device, in catalogue order, whose key equals value exactly.
    bool findDevice(const wxString& (Device::*key)() const, const wxString& value,
                    Device& deviceOut) const;

    std::vector<Device> mDevices;
};

} // namespace Tavisto

#endif // TAVISTO_DEVICESJSON_H
