// The device catalogue: the folder walk, the support rules, versions, the
// display order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tav_devices.h"
#include "Tavisto_DeviceJsonProcessor.h"
#include "Tavisto_DevicesJson.h"
#include "temp_dir.h"

using Tavisto::Device;
using Tavisto::DevicesJson;

namespace {

TEST(VersionNumber, MajorAndMinorMakeTheNumber) {
    const std::pair<const char*, long> cases[] = {
        {"3.1.0", 30100},
        {"3.1", 30100},
        {"3.1.7", 30100},
        {"3.0.12", 30000},
        {"3.0.99", 30000},
        {"10.0.0", 100000},
        {"1b.2", 10200},
        {" 3.1", 30100},
        {"+3.1", 30100},
        {"3.1.x.y", 30100},
        {"", -1},
        {"3", -1},
        {"a.1", -1},
        {"3.b", -1},
        {".1", -1},
        {"3..1", -1},
        {"-3.1", -29900},
        {"4.-50", 35000},
        {" -0.+5", 500},
        {"999999999999.1", LONG_MAX},
        {"-999999999999.1", LONG_MIN},
        {"3.-99999999999", LONG_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, Tavisto::parseVersionNumber(c.first)) << '"' << c.first << '"';
    }
}

// Builds a device folder in a temporary directory.
class DeviceFolder : public ::testing::Test {
protected:
    void add(const std::string& relativePath, const std::string& json) {
        std::string path = mDir.path() + "/" + relativePath;
        for (size_t pos = mDir.path().size() + 1; (pos = path.find('/', pos)) != std::string::npos;
             pos++) {
            mkdir(path.substr(0, pos).c_str(), 0755);
        }
        writeFile(path, json);
    }

    // A description with the given fields; versions "" leave partNumbers out.
    static std::string describe(const std::string& id, const std::string& name,
                                const std::string& part, int bpp, const std::string& version,
                                const std::string& extra = "") {
        std::string json = "{\"deviceId\":\"" + id + "\",\"displayName\":\"" + name +
                           "\",\"worldWidePartNumber\":\"" + part +
                           "\",\"bitsPerPixel\":" + std::to_string(bpp);
        if (!version.empty()) {
            json += ",\"partNumbers\":[{\"number\":\"" + part + "\",\"orbiskVersion\":\"" +
                    version + "\"}]";
        }
        return json + extra + "}";
    }

    std::vector<std::string> compilerNames() {
        DevicesJson catalogue;
        catalogue.parseDevices(mDir.path());
        std::vector<std::string> names;
        for (const Device& d : catalogue.getDevices()) {
            names.push_back(d.getCompilerName().utf8_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir mDir;
};

TEST_F(DeviceFolder, EveryCompilerJsonAtAnyDepthIsRead) {
    add("a/compiler.json", describe("top", "Top", "P-1", 16, "3.1.0"));
    add("b/c/d/compiler.json", describe("deep", "Deep", "P-2", 16, "3.1.0"));
    add(".hidden/compiler.json", describe("hidden", "Hidden", "P-3", 16, "3.1.0"));
    add("e/Compiler.json", describe("wrongcase", "X", "P-4", 16, "3.1.0"));
    add("e/compiler.json.bak", describe("backup", "X", "P-5", 16, "3.1.0"));
    EXPECT_EQ((std::vector<std::string>{"deep", "hidden", "top"}), compilerNames());
}

// No depth limit: a description 40 folders down is read (the walk enters
// each real folder once, so a link back up still ends it).
TEST_F(DeviceFolder, ADescriptionFarDownIsRead) {
    std::string path;
    for (int i = 0; i < 40; i++) {
        path += "d/";
    }
    add(path + "compiler.json", describe("far", "Far", "P-1", 16, "3.1.0"));
    ASSERT_EQ(0, symlink(mDir.path().c_str(), (mDir.path() + "/" + path + "up").c_str()));
    EXPECT_EQ((std::vector<std::string>{"far"}), compilerNames());
}

TEST_F(DeviceFolder, AnimationSupportRules) {
    add("1/compiler.json", describe("always", "A", "100-Q1530-00", 1, ""));
    add("2/compiler.json", describe("seven", "B", "P-7", 7, "9.0.0"));
    add("3/compiler.json", describe("eight310", "C", "P-8", 8, "3.1.0"));
    add("4/compiler.json", describe("eight3099", "D", "P-9", 8, "3.0.99"));
    add("5/compiler.json", describe("ten", "E", "P-10", 16, "10.0.0"));
    add("6/compiler.json", describe("noparts", "F", "P-11", 16, ""));
    add("7/compiler.json", describe("nobpp", "G", "P-12", 0, "3.1.0"));
    // Only the first entry for the part number counts, and the match is
    // case-sensitive.
    add("8/compiler.json", describe("twice", "H", "P-13", 16, "",
                                    ",\"partNumbers\":[{\"number\":\"P-13\","
                                    "\"orbiskVersion\":\"3.1.0\"},{\"number\":\"P-13\","
                                    "\"orbiskVersion\":\"1.0.0\"}]"));
    add("9/compiler.json", describe("case", "I", "P-14a", 16, "",
                                    ",\"partNumbers\":[{\"number\":\"P-14A\","
                                    "\"orbiskVersion\":\"3.1.0\"}]"));
    add("10/compiler.json", describe("badversion", "J", "P-15", 16, "x.1"));
    EXPECT_EQ((std::vector<std::string>{"always", "eight310", "ten", "twice"}), compilerNames());
}

TEST_F(DeviceFolder, FilesThatAreNotUsableDescriptionsAreSkipped) {
    add("ok/compiler.json", describe("ok", "Ok", "P-1", 16, "3.1.0"));
    add("a/compiler.json", "{ not json");
    add("b/compiler.json", "[1, 2, 3]");
    add("c/compiler.json", "{\"deviceId\":\"noname\",\"worldWidePartNumber\":\"100-Q1530-00\"}");
    add("d/compiler.json",
        "{\"deviceId\":\"numname\",\"displayName\":12,\"worldWidePartNumber\":\"100-Q1530-00\"}");
    add("e/compiler.json", "{\"deviceId\":{\"x\":1},\"displayName\":\"E\","
                           "\"worldWidePartNumber\":\"100-Q1530-00\"}");
    add("f/compiler.json",
        describe("strbpp", "F", "P-2", 16, "3.1.0", ",\"bitsPerPixel\":\"sixteen\""));
    add("g/compiler.json", "{\"deviceId\":\"partsobj\",\"displayName\":\"G\","
                           "\"worldWidePartNumber\":\"P-3\",\"bitsPerPixel\":16,"
                           "\"partNumbers\":{\"number\":\"P-3\"}}");
    add("h/compiler.json", "");
    // Hostile ones: nesting that would throw from the JSON reader, and a
    // file far larger than any description.
    add("i/compiler.json", std::string(1001, '[') + std::string(1001, ']'));
    add("j/deep/compiler.json", "{\"deviceId\":\"deep\",\"displayName\":\"J\",\"x\":" +
                                    std::string(5000, '[') + std::string(5000, ']') + "}");
    add("k/compiler.json", describe("huge", "K", "P-4", 16, "3.1.0") + std::string(1 << 20, ' '));
    EXPECT_EQ(std::vector<std::string>{"ok"}, compilerNames());
}

TEST_F(DeviceFolder, FieldsAndTheRgb332Flag) {
    add("a/compiler.json",
        describe("fmt", "Für Sie ® ", "P-1", 8, "3.1.0", ",\"pixelFormat\":\"RGB332\""));
    add("b/compiler.json",
        describe("lower", "B", "P-2", 8, "3.1.0", ",\"pixelFormat\":\"rgb332\""));
    add("c/compiler.json", describe("listed", "C", "100-q1041-00", 8, "",
                                    ",\"partNumbers\":[{\"number\":\"100-q1041-00\","
                                    "\"orbiskVersion\":\"3.1.0\"}]"));
    add("d/compiler.json", describe("num", "D", "P-4", 16, "3.1.0", ",\"deviceId\":42"));
    DevicesJson catalogue;
    catalogue.parseDevices(mDir.path());
    Device d;
    ASSERT_TRUE(catalogue.getDeviceByCompilerName("fmt", d));
    EXPECT_TRUE(d.isRGB332());
    EXPECT_EQ(wxString::FromUTF8("Für Sie ® "), d.getDisplayName());
    EXPECT_EQ("P-1", d.getPartNumber());
    ASSERT_TRUE(catalogue.getDeviceByCompilerName("lower", d));
    EXPECT_FALSE(d.isRGB332()) << "the pixel format is compared exactly";
    ASSERT_TRUE(catalogue.getDeviceByPartNumber("100-q1041-00", d));
    EXPECT_TRUE(d.isRGB332()) << "the list is compared ignoring case";
    EXPECT_TRUE(catalogue.getDeviceByCompilerName("42", d)) << "a number reads as its JSON text";
}

TEST_F(DeviceFolder, LookupsTakeTheFirstExactMatch) {
    add("a/compiler.json", describe("same", "First", "P-1", 16, "3.1.0"));
    DevicesJson catalogue;
    catalogue.parseDevices(mDir.path());
    add("b/compiler.json", describe("same", "Second", "P-2", 16, "3.1.0"));
    catalogue.parseDevices(mDir.path() + "/b"); // appends; never clears
    ASSERT_EQ(2u, catalogue.getDevices().size());

    Device d("keep", "keep", "keep", true);
    EXPECT_TRUE(catalogue.getDeviceByCompilerName("same", d));
    EXPECT_EQ("First", d.getDisplayName());
    Device untouched("keep", "keep", "keep", true);
    EXPECT_FALSE(catalogue.getDeviceByCompilerName("SAME", untouched));
    EXPECT_EQ("keep", untouched.getDisplayName());
    EXPECT_FALSE(catalogue.getDeviceByPartNumber("p-1", untouched));
    EXPECT_TRUE(catalogue.getDeviceByPartNumber("P-2", d));
    EXPECT_EQ("Second", d.getDisplayName());
}

TEST_F(DeviceFolder, AMissingOrEmptyFolderGivesAnEmptyCatalogue) {
    DevicesJson catalogue;
    catalogue.parseDevices(mDir.path());
    EXPECT_TRUE(catalogue.getDevices().empty());
    catalogue.parseDevices(mDir.path() + "/not/there");
    EXPECT_TRUE(catalogue.getDevices().empty());
}

// The window's list and the command line's come from one catalogue: the
// same devices in the same order, and the preview's RGB332 flag is the
// encoder's pixel kind.
TEST_F(DeviceFolder, TheWindowListsWhatTheCommandLineConverts) {
    add("z/compiler.json",
        describe("argb", "Argb", "P-1", 8, "3.1.0", ",\"pixelFormat\":\"ARGB2222\""));
    add("y/compiler.json", describe("listed", "Listed", "100-Q1263-00", 8, "3.2.0"));
    add("y/x/compiler.json",
        describe("fmt", "Fmt", "P-2", 8, "4.0", ",\"pixelFormat\":\"RGB332\""));
    add(".h/compiler.json", describe("mono", "Mono", "100-Q1530-00", 1, ""));
    add("w/compiler.json", describe("old", "Old", "P-3", 16, "3.0.12"));
    add("compiler.json", describe("wide", "Wide", "P-4", 16, "3.1.0"));
    add("v/compiler.json", describe("grey", "Grey", "P-5", 4, "3.3.0"));

    DevicesJson window;
    window.parseDevices(mDir.path());
    tav::DeviceCatalogue shared;
    std::string error;
    ASSERT_TRUE(tav::readDeviceFolder(mDir.path(), shared, error)) << error;
    ASSERT_EQ(shared.devices.size(), window.getDevices().size());
    EXPECT_EQ(5u, shared.devices.size());
    for (size_t i = 0; i < shared.devices.size(); i++) {
        const tav::DeviceDescription& d = shared.devices[i];
        const Device& w = window.getDevices()[i];
        EXPECT_EQ(d.id, w.getCompilerName().utf8_string());
        EXPECT_EQ(d.hasKind && d.kind == tav::PixelKind::Rgb332, w.isRGB332()) << d.id;
    }
    ASSERT_EQ(2u, shared.skipped.size());
}

// Links that fan out (two to the next level at every level, no loop) make
// 2^18 paths; each real folder is walked once, each device listed once, by
// the window's walk as by the command line's, and a link back up is not
// followed again.
TEST_F(DeviceFolder, LinksThatFanOutAreWalkedOncePerFolder) {
    const int levels = 18;
    for (int level = 0; level < levels; level++) {
        const std::string at = "l" + std::to_string(level);
        add(at + "/compiler.json",
            describe("d" + std::to_string(level), "D", "P-" + std::to_string(level), 8, "3.1.0"));
        if (level + 1 < levels) {
            const std::string next = mDir.file("l" + std::to_string(level + 1));
            ASSERT_EQ(0, symlink(next.c_str(), mDir.file(at + "/a").c_str()));
            ASSERT_EQ(0, symlink(next.c_str(), mDir.file(at + "/b").c_str()));
        }
    }
    ASSERT_EQ(0, symlink(mDir.path().c_str(), mDir.file("l3/up").c_str()));

    DevicesJson window;
    window.parseDevices(mDir.path());
    tav::DeviceCatalogue shared;
    std::string error;
    ASSERT_TRUE(tav::readDeviceFolder(mDir.path(), shared, error)) << error;
    ASSERT_EQ((size_t)levels, shared.devices.size());
    ASSERT_EQ(shared.devices.size(), window.getDevices().size());
    for (size_t i = 0; i < shared.devices.size(); i++) {
        EXPECT_EQ(shared.devices[i].id, window.getDevices()[i].getCompilerName().utf8_string());
    }
}

TEST(DisplayOrder, IgnoresCaseMarksAndTwoAccents) {
    auto less = [](const char* a, const char* b) {
        return Device::displayOrderLess(Device("", wxString::FromUTF8(a), "", false),
                                        Device("", wxString::FromUTF8(b), "", false));
    };
    EXPECT_FALSE(less("Abc\xE2\x84\xA2", "abc"));
    EXPECT_FALSE(less("abc", "Abc\xE2\x84\xA2")) << "equal";
    EXPECT_TRUE(less("beta", "Gamma"));
    EXPECT_FALSE(less("Gamma", "beta"));
    EXPECT_EQ(wxString("Xi 2"), Device::displaySortKey(wxString::FromUTF8("X\xC3\xAD 2")));
    EXPECT_EQ(wxString("Sera"), Device::displaySortKey(wxString::FromUTF8("S\xC4\x93ra\xC2\xAE")));
    EXPECT_TRUE(less("Ri\xCC\x81", "Rz")) << "other accents are left as they are";
    EXPECT_TRUE(less("X\xC3\xAD 1", "Xi 2"));
}

} // namespace
