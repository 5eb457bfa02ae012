// The shared device catalogue: the walk, the reasons a device is left out,
// and the one RGB332 rule that the preview and the encoder both follow.
#include "tav_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string describe(const std::string& id, const std::string& part, int bpp,
                     const std::string& extra = "") {
    // Builds the least compiler.json a device needs to be kept. id doubles as the display name,
    // and the one partNumbers entry repeats the part number at SDK 3.1.0, the lowest version
    // animations accept. extra is pasted before the closing brace, so it must begin with a comma.
    return "{\"deviceId\":\"" + id + "\",\"displayName\":\"" + id +
           "\",\"worldWidePartNumber\":\"" + part + "\",\"bitsPerPixel\":" + std::to_string(bpp) +
           ",\"partNumbers\":[{\"number\":\"" + part + "\",\"orbiskVersion\":\"3.1.0\"}]" + extra +
           "}";
}

void add(const TempDir& dir, const std::string& folder, const std::string& json) {
    // create_directories makes every missing parent, so nested folders such as a/b can be added in
    // one call.
    fs::create_directories(dir.file(folder));
    writeFile(dir.file(folder + "/compiler.json"), json);
}

std::vector<std::string> walked(const std::string& folder) {
    std::vector<std::string> files;
    // Collects paths in the order walkDeviceFiles calls back, so tests can check that order.
    tav::walkDeviceFiles(folder, [&](const std::string& f) { files.push_back(f); });
    return files;
}

TEST(DeviceWalk, SubfoldersComeBeforeAFoldersOwnFile) {
    TempDir dir;
    add(dir, "a", describe("a", "P-1", 16));
    add(dir, "a/b", describe("b", "P-2", 16));
    writeFile(dir.file("compiler.json"), describe("top", "P-3", 16));
    // The order is deepest first: a/b's file, then a's, then the top folder's own.
    const std::vector<std::string> files = walked(dir.path());
    ASSERT_EQ(3u, files.size());
    EXPECT_EQ(dir.file("a/b/compiler.json"), files[0]);
    EXPECT_EQ(dir.file("a/compiler.json"), files[1]);
    EXPECT_EQ(dir.file("compiler.json"), files[2]);
}

TEST(DeviceWalk, LinksAreFollowedButALoopIsWalkedOnce) {
    TempDir dir;
    TempDir elsewhere;
    add(dir, "a", describe("a", "P-1", 16));
    add(elsewhere, "x", describe("x", "P-2", 16));
    // a/linked leads outside the tree and is followed, so x is found. a/up leads back to the top
    // and makes a loop that must not list a twice. self points at itself and cannot be resolved,
    // yet the read still succeeds.
    ASSERT_EQ(0, symlink(elsewhere.path().c_str(), dir.file("a/linked").c_str()));
    ASSERT_EQ(0, symlink(dir.path().c_str(), dir.file("a/up").c_str()));
    ASSERT_EQ(0, symlink("self", dir.file("self").c_str())); // dangling: ELOOP
    tav::DeviceCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(tav::readDeviceFolder(dir.path(), catalogue, error)) << error;
    std::vector<std::string> ids;
    for (const tav::DeviceDescription& d : catalogue.devices) {
        ids.push_back(d.id);
    }
    // Sorted because only which devices were found is checked, not their order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<std::string>{"a", "x"}), ids);
}

TEST(DeviceWalk, AFolderThatIsNotThereIsAnError) {
    TempDir dir;
    writeFile(dir.file("plain"), "");
    // A missing path, a plain file and an empty string all fail the same way, and the catalogue
    // stays empty.
    for (const std::string& folder : {dir.file("missing"), dir.file("plain"), std::string()}) {
        tav::DeviceCatalogue catalogue;
        std::string error;
        EXPECT_FALSE(tav::readDeviceFolder(folder, catalogue, error)) << folder;
        EXPECT_NE(std::string::npos, error.find("does not exist")) << error;
        EXPECT_TRUE(catalogue.devices.empty());
    }
}

// Every reason a description leaves its device out, and what is kept of a
// device that is in.
TEST(DeviceDescription, LeftOutDevicesSayWhy) {
    TempDir dir;
    // Each JSON reads as a description with its id kept; skipped holds the reason a device is left
    // out. Part 100-Q1530-00 at 1 bit with no partNumbers is kept. 7 bits is below the 8 needed.
    // SDK 3.0.99 is below 3.1.0. An entry p does not match part P, so that match minds case. A
    // number for displayName, or partNumbers as an object, still reads but is skipped.
    const struct {
        const char* json;
        const char* skipped; // "" when the device is in the catalogue
    } cases[] = {
        {R"({"deviceId":"a","displayName":"A","worldWidePartNumber":"100-Q1530-00",
             "bitsPerPixel":1})",
         ""},
        {R"({"deviceId":"a","displayName":"A","worldWidePartNumber":"P","bitsPerPixel":7,
             "partNumbers":[{"number":"P","orbiskVersion":"9.0"}]})",
         "its screen has 7 bits per pixel; animations need at least 8"},
        {R"({"deviceId":"a","displayName":"A","worldWidePartNumber":"P","bitsPerPixel":8,
             "partNumbers":[{"number":"P","orbiskVersion":"3.0.99"}]})",
         "its part number P is supported from SDK version \"3.0.99\"; animations need 3.1.0 or "
         "later"},
        {R"({"deviceId":"a","displayName":"A","worldWidePartNumber":"P","bitsPerPixel":8,
             "partNumbers":[{"number":"p","orbiskVersion":"3.1.0"}]})",
         "its part number \"P\" is not among its \"partNumbers\""},
        {R"({"deviceId":"a","displayName":7,"worldWidePartNumber":"100-Q1530-00"})",
         "is not one the catalogue can read"},
        {R"({"deviceId":"a","displayName":"A","worldWidePartNumber":"100-Q1530-00",
             "partNumbers":{"number":"P"}})",
         "is not one the catalogue can read"},
    };
    for (const auto& c : cases) {
        writeFile(dir.file("compiler.json"), c.json);
        tav::DeviceDescription d;
        ASSERT_TRUE(tav::readDeviceDescription(dir.file("compiler.json"), d)) << c.json;
        EXPECT_EQ("a", d.id);
        if (*c.skipped == '\0') {
            EXPECT_EQ("", d.skipped);
        } else {
            EXPECT_NE(std::string::npos, d.skipped.find(c.skipped)) << d.skipped;
        }
    }
    // None of these is a JSON object, and only these make the read itself fail.
    for (const char* unreadable : {"", "{", "[1]", "\"text\""}) {
        writeFile(dir.file("compiler.json"), unreadable);
        tav::DeviceDescription d;
        EXPECT_FALSE(tav::readDeviceDescription(dir.file("compiler.json"), d)) << unreadable;
    }
}

// A device id is passed on as one word of the converter's command line.
TEST(DeviceDescription, AnIdThatIsNotOneWordLeavesTheDeviceOut) {
    TempDir dir;
    // \\t in the C++ source becomes a JSON escape, so that id holds a tab, and --report x carries
    // a space. The empty id is refused as well. Each still reads, with the device skipped.
    for (const char* id : {"a b", "a\\tb", "--report x", ""}) {
        writeFile(
            dir.file("compiler.json"),
            std::string(R"({"deviceId":")") + id +
                R"(","displayName":"A","worldWidePartNumber":"100-Q1530-00","bitsPerPixel":1})");
        tav::DeviceDescription d;
        ASSERT_TRUE(tav::readDeviceDescription(dir.file("compiler.json"), d)) << id;
        EXPECT_NE(std::string::npos, d.skipped.find("white space or control characters"))
            << id << ": " << d.skipped;
    }
}

TEST(DeviceDescription, TheRgb332RuleGivesThePixelKind) {
    TempDir dir;
    // The cases show how the rule works. pixelFormat RGB332 matches only in capitals. Parts
    // 100-q1041-00, even in lower case, and 100-Q1449-00 set rgb332 whatever the format. At 8
    // bits, rgb332 gives Rgb332 and otherwise Argb2222. 16 bits gives Palette16 even with rgb332
    // set, 1 bit gives Mono, and 4 bits gives no kind.
    const struct {
        int bpp;
        const char* format;
        const char* part;
        bool rgb332;
        bool hasKind;
        tav::PixelKind kind;
    } cases[] = {
        {8, "RGB332", "P", true, true, tav::PixelKind::Rgb332},
        {8, "rgb332", "P", false, true, tav::PixelKind::Argb2222},
        {8, "", "100-q1041-00", true, true, tav::PixelKind::Rgb332},
        {8, "ARGB2222", "100-Q1449-00", true, true, tav::PixelKind::Rgb332},
        {8, "ARGB2222", "P", false, true, tav::PixelKind::Argb2222},
        {16, "RGB565", "P", false, true, tav::PixelKind::Palette16},
        {1, "MONO", "100-Q1530-00", false, true, tav::PixelKind::Mono},
        {16, "RGB332", "P", true, true, tav::PixelKind::Palette16},
        {4, "GRAY4", "100-Q1530-00", false, false, tav::PixelKind::Mono},
    };
    for (const auto& c : cases) {
        // extra adds a pixelFormat and a 30x20 resolution, and the resolution must be read whether
        // or not a kind is found.
        writeFile(dir.file("compiler.json"),
                  describe("d", c.part, c.bpp,
                           std::string(",\"pixelFormat\":\"") + c.format +
                               "\",\"resolution\":{\"width\":30,\"height\":20}"));
        tav::DeviceDescription d;
        ASSERT_TRUE(tav::readDeviceDescription(dir.file("compiler.json"), d));
        const std::string name = std::to_string(c.bpp) + " " + c.format + " " + c.part;
        EXPECT_EQ(c.rgb332, d.rgb332) << name;
        EXPECT_EQ(c.hasKind, d.hasKind) << name;
        if (c.hasKind) {
            EXPECT_EQ(c.kind, d.kind) << name;
        }
        EXPECT_EQ(30, d.width);
        EXPECT_EQ(20, d.height);
    }
}

TEST(SdkFolder, TheLocationFileNamesTheSdk) {
    TempDir home;
    // The settings folder sits under the home folder given and ends in a slash, so file names can
    // be appended directly.
    const std::string settings = tav::sdkSettingsDirectory(home.path());
    EXPECT_EQ(home.path() + "/.Korvane/Orbisk/", settings);
    // With no location file, devices are looked for inside the settings folder itself.
    EXPECT_EQ(settings + "Devices/", tav::sdkDevicesDirectory(settings));
    fs::create_directories(settings);
    // Only the first line of the location file counts, with its CR LF ending removed.
    writeFile(settings + tav::kLocationFileName, "/opt/sdk\r\nmore\n");
    EXPECT_EQ("/opt/sdk/Devices/", tav::sdkDevicesDirectory(settings));
    // An empty first line gives an empty SDK path, which leaves the relative Devices/.
    writeFile(settings + tav::kLocationFileName, "\n/opt/sdk\n");
    EXPECT_EQ("Devices/", tav::sdkDevicesDirectory(settings));
}

} // namespace
