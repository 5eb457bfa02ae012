// Finding the SDK's device folder from the SDK manager's location file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavisto_SdkLocation.h"
#include "temp_dir.h"

using Tavisto::SdkLocation;

namespace {

// Builds the two nested settings folders under a temporary home and keeps the settings path, which
// ends in '/'.
class SdkSettings : public ::testing::Test {
protected:
    SdkSettings() {
        mkdir(mHome.file(".Korvane").c_str(), 0755);
        mkdir(mHome.file(".Korvane/Orbisk").c_str(), 0755);
        mSettings = SdkLocation::settingsDirectory(mHome.path()).utf8_string();
    }
    std::string devices() { return SdkLocation::devicesDirectory(mSettings).utf8_string(); }
    // Writes the location file into the settings folder, replacing any earlier content.
    void locationFile(const std::string& content) {
        writeFile(mSettings + SdkLocation::LOCATION_FILE_NAME, content);
    }

    TempDir mHome;
    std::string mSettings;
};

TEST_F(SdkSettings, WithoutALocationFileTheDevicesAreInTheSettingsFolder) {
    EXPECT_EQ(mHome.path() + "/.Korvane/Orbisk/", mSettings);
    EXPECT_EQ(mHome.path() + "/.Korvane/Orbisk/Devices/", devices());
}

// Only the first line counts, with or without a trailing '/' and with a trailing '\r' removed. An
// empty first line or an empty file gives the relative "Devices/", not the settings folder.
TEST_F(SdkSettings, TheFirstLineNamesTheSdkFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"/some/sdk/\n", "/some/sdk/Devices/"},
        {"/some/sdk\n", "/some/sdk/Devices/"},
        {"/some/sdk", "/some/sdk/Devices/"},
        {"/some/sdk\r\n", "/some/sdk/Devices/"},
        {"/some/sdk\n/other/sdk\n", "/some/sdk/Devices/"},
        {"\n/other/sdk\n", "Devices/"},
        {"", "Devices/"},
    };
    for (const auto& c : cases) {
        locationFile(c.first);
        EXPECT_EQ(c.second, devices()) << c.first;
    }
}

// A folder with the location file's name is treated like no file at all, so the settings folder is
// used.
TEST_F(SdkSettings, AFolderInPlaceOfTheLocationFileIsNoLocationFile) {
    mkdir((mSettings + SdkLocation::LOCATION_FILE_NAME).c_str(), 0755);
    EXPECT_EQ(mHome.path() + "/.Korvane/Orbisk/Devices/", devices());
}

// Root reads any file, so the unreadable case runs as an ordinary user.
void devicesAsOrdinaryUser(const std::string& settings) {
    // This runs in the child process of EXPECT_EXIT. Exit code 3 means root could not be dropped,
    // 0 means the relative folder came back, and 1 means any other folder.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) {
        _exit(3);
    }
    _exit(SdkLocation::devicesDirectory(settings) == "Devices/" ? 0 : 1);
}

// Unlike a missing file, an unreadable one yields the relative "Devices/". The parent folders are
// opened to 0755 so that the unprivileged child reaches the file itself and fails only on reading
// it.
TEST_F(SdkSettings, AnUnreadableLocationFileGivesTheRelativeFolder) {
    locationFile("/some/sdk\n");
    chmod((mSettings + SdkLocation::LOCATION_FILE_NAME).c_str(), 0);
    for (const std::string& dir : {mHome.path(), mHome.file(".Korvane"), mSettings}) {
        chmod(dir.c_str(), 0755);
    }
    EXPECT_EXIT(devicesAsOrdinaryUser(mSettings), ::testing::ExitedWithCode(0), "");
}

} // namespace
