#include "Tavisto_DeviceJsonProcessor.h"

#include "tav_devices.h"

namespace Tavisto {

const char* const DeviceJsonProcessor::ALWAYS_CAPABLE_PART_NUMBER = tav::kAlwaysCapablePartNumber;
const char* const DeviceJsonProcessor::MINIMUM_SDK_VERSION = tav::kMinimumSdkVersion;

DeviceJsonProcessor::DeviceJsonProcessor(std::vector<Device>* devices) : mDevices(devices) {}

wxDirTraverseResult DeviceJsonProcessor::OnFile(const wxString& filename) {
    tav::DeviceDescription d;
    if (tav::readDeviceDescription(std::string(filename.fn_str()), d) && d.skipped.empty()) {
        Device device(wxString::FromUTF8(d.partNumber), wxString::FromUTF8(d.displayName),
                      wxString::FromUTF8(d.id), d.rgb332);
        device.setScreen(d.width, d.height, d.bitsPerPixel);
        mDevices->push_back(device);
    }
    return wxDIR_CONTINUE;
}

wxDirTraverseResult DeviceJsonProcessor::OnDir(const wxString& dirname) {
    return mVisits.enter(std::string(dirname.fn_str())) ? wxDIR_CONTINUE : wxDIR_IGNORE;
}

bool DeviceJsonProcessor::isRGB332Device(const wxString& partNo) {
    return tav::isRgb332PartNumber(partNo.utf8_string());
}

bool DeviceJsonProcessor::hasAnimationSupport(const Json::Value& compilerJson,
                                              const wxString& partNumber) {
    return tav::hasAnimationSupport(compilerJson, partNumber.utf8_string());
}

} // namespace Tavisto
