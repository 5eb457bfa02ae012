// The window's walk of the device folder (wxDir::Traverse): reads each
// description file by the shared catalogue rules, and enters each real
// folder once, by the same rule as the command line's walk, so that both
// list the same devices in the same order.
#ifndef TAVISTO_DEVICEJSONPROCESSOR_H
#define TAVISTO_DEVICEJSONPROCESSOR_H

#include <json/value.h>
#include <wx/dir.h>

#include <vector>

#include "tav_devices.h"
#include "Tavisto_Device.h"

namespace Tavisto {

class DeviceJsonProcessor : public wxDirTraverser {
public:
    explicit DeviceJsonProcessor(std::vector<Device>* devices);

    // Reads one "compiler.json" and appends the device when it can play
    // animations; a file that is not a usable description is skipped
    // without a word.
    wxDirTraverseResult OnFile(const wxString& filename) override;
    // Continues into a folder the walk has not entered yet; one reached
    // again through a link, or too deep, is passed over. The walk's own
    // folder is given first, to be counted as entered.
    wxDirTraverseResult OnDir(const wxString& dirname) override;

    static bool isRGB332Device(const wxString& partNo);
    // The always-capable device, or a screen of 8 bits or more whose part
    // number the SDK supports from version 3.1 on.
    static bool hasAnimationSupport(const Json::Value& compilerJson, const wxString& partNumber);

    static const char* const ALWAYS_CAPABLE_PART_NUMBER;
    static const char* const MINIMUM_SDK_VERSION;

private:
    std::vector<Device>* mDevices;
    tav::FolderVisits mVisits;
};

} // namespace Tavisto

#endif // TAVISTO_DEVICEJSONPROCESSOR_H
