/*
 * Decides which catalogue devices the encoder can write an animation for, and turns a user's list
 * of ids into their descriptions. conversionProblem() gives the reason a device is refused, or
 * nothing. convertibleDevices() and devicesNamed() both filter through it, and devicesNamed()
 * gathers one error line per bad id instead of stopping at the first.
 */
#include "cvt_device.h"

#include <algorithm>

#include "tav_switches.h"
#include "vid_tag.h"

namespace cvt {

std::string conversionProblem(const TargetDevice& d) {
    // Checks run in this order, and only the first problem found is reported.
    if (!d.hasKind) {
        return "its screen has " + std::to_string(d.bitsPerPixel) +
               " bits per pixel; animation files have 1, 8 or 16";
    }
    if (d.width <= 0 || d.height <= 0) {
        return "its description gives no screen \"resolution\"";
    }
    if (d.width > VID_MAX_SIDE || d.height > VID_MAX_SIDE) {
        const std::string side = std::to_string(VID_MAX_SIDE);
        return "its screen (" + std::to_string(d.width) + "x" + std::to_string(d.height) +
               ") is larger than an animation may be (" + side + "x" + side + ")";
    }
    return "";
}

std::vector<TargetDevice> convertibleDevices(const tav::DeviceCatalogue& catalogue) {
    std::vector<TargetDevice> usable;
    for (const TargetDevice& d : catalogue.devices) {
        if (conversionProblem(d).empty()) {
            usable.push_back(d);
        }
    }
    // Ordered by id, whatever order the catalogue holds them in.
    std::sort(usable.begin(), usable.end(),
              [](const TargetDevice& a, const TargetDevice& b) { return a.id < b.id; });
    return usable;
}

std::vector<TargetDevice> devicesNamed(const tav::DeviceCatalogue& catalogue,
                                       const std::string& folder, const std::string& deviceList,
                                       std::vector<std::string>& errors) {
    if (deviceList == tav::kAllDevices) {
        std::vector<TargetDevice> all = convertibleDevices(catalogue);
        if (all.empty()) {
            errors.push_back("-d all: no device in " + folder +
                             " can be converted for (see "
                             "--list-devices --all)");
        }
        return all;
    }
    std::vector<TargetDevice> targets;
    size_t start = 0;
    // Using <= lets the last id be taken even when it is empty. Example: "a:b" finds ':' at 1,
    // giving "a" and start 2; the next find misses, end is 3, giving "b" and start 4, which ends
    // the loop. "a::b" also yields an empty id.
    while (start <= deviceList.size()) {
        const size_t end = std::min(deviceList.find(':', start), deviceList.size());
        const std::string id = deviceList.substr(start, end - start);
        start = end + 1;
        const std::string named = "device \"" + id + "\"";
        // Only ids already accepted count as repeats, so an id that failed is reported each time
        // it is named.
        bool twice = false;
        for (const TargetDevice& t : targets) {
            twice = twice || t.id == id;
        }
        if (twice) {
            continue; // a device named twice gets its one file
        }
        // Looked up among the catalogue's devices first, then those it leaves out, and only then
        // reported as unknown.
        if (const TargetDevice* d = tav::findDevice(catalogue, id)) {
            const std::string problem = conversionProblem(*d);
            if (problem.empty()) {
                targets.push_back(*d);
            } else {
                errors.push_back(named + " cannot be converted: " + problem);
            }
        } else if (const TargetDevice* s = tav::findSkipped(catalogue, id)) {
            errors.push_back(named + " is left out of the device list: " + s->skipped);
        } else {
            errors.push_back("unknown device id \"" + id + "\" (not in " + folder + ")");
        }
    }
    return targets;
}

} // namespace cvt
