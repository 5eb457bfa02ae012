// The device catalogue, in one place for the command line, the window and
// the preview: where the SDK keeps its devices, how a description file
// ("compiler.json") is read, which devices can play animations, and how a
// screen stores its pixels. No toolkit: text is UTF-8, paths are bytes.
//
// A description is an object with these keys (others are ignored):
//
//   "deviceId"             text     the id devices are named by
//   "worldWidePartNumber"  text     the part number
//   "displayName"          string   the name shown in lists (required)
//   "pixelFormat"          text     "RGB332" marks an RGB332 screen
//   "bitsPerPixel"         integer  the screen's colour depth
//   "partNumbers"          array    of {"number": text, "orbiskVersion": text}
//   "resolution"           object   {"width": integer, "height": integer}
//
// A key the catalogue reads that holds something it cannot read as listed
// makes the file unusable, like a file that does not parse. The resolution
// is only needed to convert, so a bad one leaves the device listed.
#ifndef TAV_DEVICES_H
#define TAV_DEVICES_H

#include <json/value.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tav {

// How a device's screen stores pixels, and so what its file carries.
enum class PixelKind {
    Palette16, // 16 bpp: 8-bit indices into a 256-colour RGB565 palette
    Rgb332,    // 8 bpp RGB332 values
    Argb2222,  // 8 bpp: values 0..63, 64 and above transparent
    Mono       // 1 bpp
};

inline constexpr const char* kDeviceFileName = "compiler.json";
// Its screens play animations whatever the description says.
inline constexpr const char* kAlwaysCapablePartNumber = "100-Q1530-00";
// Other part numbers need the SDK to support them from this version on.
inline constexpr const char* kMinimumSdkVersion = "3.1.0";
// In the SDK settings folder; its first line names the SDK folder.
inline constexpr const char* kLocationFileName = "sdkmanager-download-location.cfg";

// A version text "major.minor[.anything]" as major * 10000 + minor * 100;
// each piece may carry a sign. -1 (never a multiple of 100) when the first
// or second piece does not start with a number, so that such a version
// never counts as new enough; an absurdly large piece gives LONG_MAX (or,
// negative, LONG_MIN) rather than an overflow.
long parseVersionNumber(const std::string& version);

// One of the five part numbers whose screens are RGB332, compared ignoring
// case.
bool isRgb332PartNumber(const std::string& partNumber);

// The RGB332 rule: the pixel format says so exactly, or the part number is
// on the list. The preview's bitmap format and the encoder's pixel kind
// both come from it.
bool isRgb332(const std::string& pixelFormat, const std::string& partNumber);

// How a screen of this depth stores pixels; false for a depth no animation
// file has (anything but 1, 8 and 16).
bool pixelKindOf(int bitsPerPixel, bool rgb332, PixelKind& kind);

// The bits a pixel of that kind takes in the file and the screen's bitmap.
int bitsOf(PixelKind kind);

// A pixel kind as the command line and the viewer name it: "16-bit",
// "RGB332", "ARGB2222", "1-bit".
const char* pixelKindName(PixelKind kind);

// The animation-support test on a description's root: the always-capable
// part number; otherwise at least 8 bits per pixel and the part number's
// first entry in "partNumbers" supported from kMinimumSdkVersion on. When
// not, `why` (if given) says why in words.
bool hasAnimationSupport(const Json::Value& description, const std::string& partNumber,
                         std::string* why = nullptr);

// One description file as read.
struct DeviceDescription {
    std::string file; // the "compiler.json" it came from
    std::string id;   // "deviceId"
    std::string partNumber;
    std::vector<std::string> partNumbers; // "partNumbers"[i]."number", in order
    std::string displayName;
    std::string pixelFormat;
    int bitsPerPixel = 0;
    int width = 0; // 0 when the description gives no usable resolution
    int height = 0;
    bool rgb332 = false;
    PixelKind kind = PixelKind::Rgb332; // meaningful when hasKind
    bool hasKind = false;
    // Why the device is not in the catalogue; empty when it is.
    std::string skipped;
};

// Reads one description. False when the file is not a JSON object at all
// (unreadable, too large, malformed): nothing in it can be named. Otherwise
// true, with `skipped` saying why a device that cannot play animations, or
// whose description lacks what the catalogue needs, is left out.
bool readDeviceDescription(const std::string& file, DeviceDescription& device);

// The folders a walk of a device folder has entered, by device and inode:
// each real folder is entered once however many links lead to it (a link
// back up, or many links to one folder, cannot multiply the walk), at any
// depth.
class FolderVisits {
public:
    // True the first time the folder (a link followed) is reached.
    bool enter(const std::string& folder);

private:
    std::set<std::pair<unsigned long, unsigned long>> mSeen;
};

// Calls `visit` with the path of every "compiler.json" below the folder:
// in each folder the subfolders first, then the folder's own files, each in
// the order the file system lists them; hidden ones included, links
// followed, and each real folder walked once (FolderVisits).
// False when the folder itself cannot be opened.
bool walkDeviceFiles(const std::string& folder,
                     const std::function<void(const std::string& file)>& visit);

// A device folder read whole.
struct DeviceCatalogue {
    std::vector<DeviceDescription> devices; // the catalogue, in walk order
    std::vector<DeviceDescription> skipped; // left out, with the reason
};

// False (with a message) when the folder cannot be opened; the catalogue
// is then empty.
bool readDeviceFolder(const std::string& folder, DeviceCatalogue& catalogue, std::string& error);

// The first device of the catalogue with this id, or null; then the first
// left-out one, so that a caller can say why.
const DeviceDescription* findDevice(const DeviceCatalogue& catalogue, const std::string& id);
const DeviceDescription* findSkipped(const DeviceCatalogue& catalogue, const std::string& id);

// The device folder a user named: inside DIR when DIR holds "Devices",
// else DIR itself (a device folder named directly).
std::string devicesFolderOf(const std::string& dir);

// "<home>/.Korvane/Orbisk/": where the SDK manager keeps its settings.
std::string sdkSettingsDirectory(const std::string& home);

// The "Devices" folder: inside the folder named by the first line of the
// location file when there is one (a directory, with or without a trailing
// '/'; a '\r' before the line feed dropped), else inside the settings
// folder. A location file that cannot be read, or whose first line is
// empty, gives the relative folder "Devices/".
std::string sdkDevicesDirectory(const std::string& settingsDir);

} // namespace tav

#endif
