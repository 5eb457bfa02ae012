// The devices a conversion is for: the shared catalogue's descriptions, and
// what the encoder needs of them beyond what the catalogue checks.
#ifndef CVT_DEVICE_H
#define CVT_DEVICE_H

#include <string>
#include <vector>

#include "tav_devices.h"

namespace cvt {

using PixelKind = tav::PixelKind;
using TargetDevice = tav::DeviceDescription;

// Empty when the encoder can write an animation for the device; otherwise
// why not (a screen depth no animation file has, no screen size, a screen
// larger than an animation may be).
std::string conversionProblem(const TargetDevice& device);

// The catalogue's devices that can be converted for, by id: what
// --list-devices lists and "-d all" names.
std::vector<TargetDevice> convertibleDevices(const tav::DeviceCatalogue& catalogue);

// The catalogue's devices with these ids (joined with ':'), in that order,
// or with tav::kAllDevices every device that can be converted for (none is an
// error). An id that is not there, that the catalogue leaves out or that
// cannot be converted is an error line saying which and why; `folder`
// names where the devices were looked for.
std::vector<TargetDevice> devicesNamed(const tav::DeviceCatalogue& catalogue,
                                       const std::string& folder, const std::string& deviceList,
                                       std::vector<std::string>& errors);

} // namespace cvt

#endif
