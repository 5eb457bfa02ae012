// Numbered picture sequences: which files a pattern or a folder names.
#include "tav_sequence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace {

// A pattern names exactly the files printf would give it: "007" is not a
// "%d", and "7" is not a "%03d"; what is left must run without a gap.
TEST(PictureSequence, APatternNamesWhatPrintfWouldPrint) {
    TempDir dir;
    for (const char* name : {"f_1.png", "f_2.png", "f_007.png", "g_001.png", "g_002.png", "g_7.png",
                             "g_1000.png", "notes.txt"}) {
        writeFile(dir.file(name), "");
    }
    const struct {
        const char* pattern;
        std::vector<std::string> files; // empty: refused
        const char* error;
    } cases[] = {
        {"f_%d.png", {"f_1.png", "f_2.png"}, ""},
        {"g_%03d.png", {}, "the sequence has a gap: g_003.png is missing"},
        {"h_%04d.png", {}, "no picture of the sequence exists"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> files;
        std::string error;
        const std::string path = dir.file(c.pattern);
        EXPECT_TRUE(tav::isPictureSequence(path)) << c.pattern;
        const bool ok = tav::sequenceFiles(path, files, error, 100);
        EXPECT_EQ(!c.files.empty(), ok) << c.pattern << ": " << error;
        std::vector<std::string> want;
        for (const std::string& f : c.files) {
            want.push_back(dir.file(f));
        }
        EXPECT_EQ(want, files) << c.pattern;
        EXPECT_NE(std::string::npos, error.find(c.error)) << c.pattern << ": " << error;
    }
    // A folder: its PNGs in name order, and no more than the limit.
    std::vector<std::string> files;
    std::string error;
    ASSERT_TRUE(tav::sequenceFiles(dir.path(), files, error, 100)) << error;
    EXPECT_EQ(7u, files.size());
    EXPECT_EQ(dir.file("f_007.png"), files.front());
    EXPECT_FALSE(tav::sequenceFiles(dir.path(), files, error, 6));
    EXPECT_NE(std::string::npos, error.find("more than 6 PNG pictures")) << error;
    EXPECT_FALSE(tav::isPictureSequence(dir.file("f_1.png"))) << "a file is not a sequence";
    EXPECT_FALSE(tav::isPictureSequence(dir.file("f_%x.png"))) << "only %d and %0Nd number";
}

} // namespace
