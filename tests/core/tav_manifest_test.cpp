#include "tav_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What each of the window's readers takes from one line.
struct Reading {
    bool setting = false; // the settings reader took it as a setting
    bool device = false;  // ... as a device line
    std::string part;
    bool mapped = false; // the mapping reader took it
    std::string mappedPart, mappedFile;
};

Reading read(const std::string& line) {
    Reading r;
    const char* key = nullptr;
    std::string value;
    r.setting = tav::readSettingLine(line, key, value);
    r.device = !r.setting && tav::readSettingsDeviceLine(line, r.part);
    r.mapped = tav::readMappingLine(line, r.mappedPart, r.mappedFile);
    return r;
}

// Whether the two readers see the same device, if any.
bool agree(const Reading& r) {
    if (r.device != r.mapped) {
        return false;
    }
    return !r.device || r.part == r.mappedPart;
}

// Both readers over the same lines: they agree on every line but the
// three kinds the format header names (a line ending in "=", spaces around
// "=", spaces before "#"), and there exactly as described.
TEST(ManifestReaders, DifferOnlyWhereTheFormatSays) {
    const struct {
        const char* line;
        bool differ;
        bool device;      // the settings reader takes a device
        const char* part; // ... with this part number
        bool mapped;      // the mapping reader takes a device
        const char* mappedPart;
        const char* mappedFile;
    } cases[] = {
        {"100-Q1041-00=intro_riva260.bin", false, true, "100-Q1041-00", true, "100-Q1041-00",
         "intro_riva260.bin"},
        {"P=a\\=b.bin", false, true, "P", true, "P", "a=b.bin"},
        {"P=a\\b.bin", false, true, "P", true, "P", "a\\b.bin"},
        {"=f.bin", false, true, "", true, "", "f.bin"},
        {"P==f.bin", false, false, "", false, "", ""},
        {"P=a=b", false, false, "", false, "", ""},
        {"no device here", false, false, "", false, "", ""},
        {"", false, false, "", false, "", ""},
        {"# Video file: clip.gif", false, false, "", false, "", ""},
        {"# P=f.bin", false, false, "", false, "", ""},
        {"\tP=f.bin\t", false, true, "P", true, "P", "f.bin"},
        // A line ending in "=".
        {"P=", true, true, "P", false, "", ""},
        {"P=f.bin=", true, false, "", true, "P", "f.bin"},
        // Spaces around "=".
        {"P = f.bin", true, true, "P", true, "P ", " f.bin"},
        {" P =f.bin", true, true, "P", true, "P ", "f.bin"},
        // Spaces before "#".
        {"  #P=f.bin", true, true, "#P", false, "", ""},
    };
    for (const auto& c : cases) {
        const Reading r = read(c.line);
        EXPECT_EQ(c.differ, !agree(r)) << "[" << c.line << "]";
        EXPECT_EQ(c.device, r.device) << "[" << c.line << "]";
        EXPECT_EQ(c.mapped, r.mapped) << "[" << c.line << "]";
        if (c.device) {
            EXPECT_EQ(c.part, r.part) << "[" << c.line << "]";
        }
        if (c.mapped) {
            EXPECT_EQ(c.mappedPart, r.mappedPart) << "[" << c.line << "]";
            EXPECT_EQ(c.mappedFile, r.mappedFile) << "[" << c.line << "]";
        }
    }
}

// What the converter writes, both readers read back whole.
TEST(ManifestReaders, ReadWhatTheWriterWrites) {
    for (const std::string name : {"intro.bin", "a=b=c.bin", "x\\=y.bin", "=.bin"}) {
        std::string line = tav::manifestDeviceLine("100-Q1041-00", name);
        line.pop_back(); // the readers get lines without their end
        const Reading r = read(line);
        EXPECT_TRUE(agree(r)) << name;
        EXPECT_EQ("100-Q1041-00", r.part) << name;
        EXPECT_EQ(name, r.mappedFile) << name;
    }
    const char* key = nullptr;
    std::string value;
    std::string line = tav::manifestSettingLine(tav::kManifestFrameRate, "25");
    line.pop_back();
    ASSERT_TRUE(tav::readSettingLine(line, key, value));
    EXPECT_EQ(tav::kManifestFrameRate, key);
    EXPECT_EQ("25", value);
    EXPECT_FALSE(tav::readSettingLine("# Byte budget per device: 20000", key, value))
        << "a comment for people, not a setting";
    EXPECT_FALSE(tav::readSettingLine("# Frame Rate:25", key, value)) << "no space after the colon";
    EXPECT_FALSE(tav::readSettingLine("# Frame Rate: 25: 30", key, value)) << "three pieces";
}

} // namespace
