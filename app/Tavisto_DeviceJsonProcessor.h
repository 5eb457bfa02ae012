// Reads device description files during the catalogue's folder walk: the
// window's face of the shared catalogue rules.
#ifndef TAVISTO_DEVICEJSONPROCESSOR_H
#define TAVISTO_DEVICEJSONPROCESSOR_H

#include <json/value.h>
#include <wx/dir.h>

#include <vector>

#include "Tavisto_Device.h"

namespace Tavisto {

class DeviceJsonProcessor : public wxDirTraverser {
public:
    explicit DeviceJsonProcessor(std::vector<Device>* devices);

    // Reads one "compiler.json" and appends the device when it can play
    // animations; a file that is not a usable description is skipped
    // without a word.
    wxDirTraverseResult OnFile(const wxString& filename) override;
    wxDirTraverseResult OnDir(const wxString& dirname) override;

    static bool isRGB332Device(const wxString& partNo);
    // The always-capable device, or a screen of 8 bits or more whose part
    // number the SDK supports from version 3.1 on.
    static bool hasAnimationSupport(const Json::Value& compilerJson, const wxString& partNumber);

    static const char* const ALWAYS_CAPABLE_PART_NUMBER;
    static const char* const MINIMUM_SDK_VERSION;

private:
    std::vector<Device>* mDevices;
};

} // namespace Tavisto

#endif // TAVISTO_DEVICEJSONPROCESSOR_H
