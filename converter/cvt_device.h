// The target devices, read from the SDK's device folder as the GUI finds it.
#ifndef CVT_DEVICE_H
#define CVT_DEVICE_H

#include <string>
#include <vector>

namespace cvt {

// How a device's screen stores pixels, and so what the file carries.
enum class PixelKind {
    Palette16, // 16 bpp: 8-bit indices into a 256-colour RGB565 palette
    Rgb332,    // 8 bpp RGB332 values
    Argb2222,  // 8 bpp: values 0..63, 64 and above transparent
    Mono       // 1 bpp
};

struct TargetDevice {
    std::string id; // "deviceId"
    std::string partNumber;
    std::string displayName;
    int bitsPerPixel = 0;
    std::string pixelFormat;
    int width = 0;
    int height = 0;
    PixelKind kind = PixelKind::Rgb332;
};

// The SDK's "Devices" folder for the given home folder: the first line of
// ~/.Korvane/Orbisk/sdkmanager-download-location.cfg names the SDK folder
// (a directory with or without a trailing '/'); without that file the
// devices are in ~/.Korvane/Orbisk/Devices/. An unreadable or empty first
// line gives the relative folder "Devices/".
std::string sdkDevicesDirectory(const std::string& home);

// Every readable description below the folder, in no particular order.
// False (with a message) when the folder cannot be read.
bool loadDevices(const std::string& devicesDir, std::vector<TargetDevice>& devices,
                 std::string& error);

// Whether the device's screen can show animations, and how.
bool pixelKindOf(int bitsPerPixel, const std::string& pixelFormat, const std::string& partNumber,
                 PixelKind& kind);

} // namespace cvt

#endif
