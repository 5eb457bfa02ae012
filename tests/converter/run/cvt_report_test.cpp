// What tavisto-convert prints about a run: the terminal's progress line,
// the closing table and the report file.
#include "cvt_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "temp_dir.h"

namespace {

cvt::Progress at(size_t device, size_t devices, const char* id, int frame, int frames) {
    cvt::Progress p;
    p.device = device;
    p.devices = devices;
    p.deviceId = id;
    p.frame = frame;
    p.frames = frames;
    return p;
}

TEST(ProgressLine, SaysWhereTheRunIsAndGuessesOnlyWithEnoughToGoBy) {
    const struct {
        double done, elapsed;
        size_t columns;
        const char* line;
    } cases[] = {
        // Too early for an estimate: under a twentieth done, or under a second.
        {0.04, 30, 200, "vantorpro2 (device 2 of 4): frame 7 of 60 \u00b7 0:30 elapsed"},
        {0.5, 0.5, 200, "vantorpro2 (device 2 of 4): frame 7 of 60 \u00b7 0:01 elapsed"},
        {0.25, 10, 200,
         "vantorpro2 (device 2 of 4): frame 7 of 60 \u00b7 0:10 elapsed, about 0:30 left"},
        {0.5, 3725, 200,
         "vantorpro2 (device 2 of 4): frame 7 of 60 \u00b7 1:02:05 elapsed, about 1:02:05 left"},
        {1.0, 4, 200, "vantorpro2 (device 2 of 4): frame 7 of 60 \u00b7 0:04 elapsed, done"},
        // Cut to the terminal's width, by characters: the "·" is two bytes.
        {0.04, 30, 45, "vantorpro2 (device 2 of 4): frame 7 of 60 \u00b7 0"},
        {0.04, 30, 20, "vantorpro2 (device 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.line,
                  cvt::progressLine(at(2, 4, "vantorpro2", 7, 60), c.done, c.elapsed, c.columns))
            << c.done << " " << c.elapsed << " " << c.columns;
    }
}

TEST(ResultsTable, ARowPerDeviceInAlignedColumns) {
    std::vector<cvt::DeviceResult> results(2);
    results[0] = {"vantorpro2", "intro_vantorpro2.bin", 61, 154741, 41.236, 39.016, 5};
    results[0].banding = 1.4219;
    results[1] = {"riva260", "intro_riva260.bin", 61, 20000, 99, 99, 9};
    EXPECT_EQ(
        "device      file                  frames   bytes  B/frame  seen dB  PSNR dB  banding  "
        "pack\n"
        "vantorpro2  intro_vantorpro2.bin      61  154741     2537    41.24    39.02     1.42  "
        "   5\n"
        "riva260     intro_riva260.bin         61   20000      328    99.00    99.00     0.00  "
        "   9\n",
        cvt::resultsTable(results));

    // A run with a budget shows it beside the bytes it reached.
    results[0].budget = 204800;
    results[1].budget = 204800;
    EXPECT_EQ(
        "device      file                  frames   bytes  budget  B/frame  seen dB  PSNR dB  "
        "banding  pack\n"
        "vantorpro2  intro_vantorpro2.bin      61  154741  204800     2537    41.24    39.02     "
        "1.42     5\n"
        "riva260     intro_riva260.bin         61   20000  204800      328    99.00    99.00     "
        "0.00     9\n",
        cvt::resultsTable(results));
}

} // namespace

namespace {

// The report's staged name is in a folder others may write to: a link
// planted there is removed, never written through.
TEST(ReportFile, APlantedLinkIsNeverWrittenThrough) {
    TempDir dir;
    TempDir elsewhere;
    writeFile(elsewhere.file("victim"), "outside");
    const std::string staged = dir.file(".report.json.tavisto-" + std::to_string((long)getpid()));
    ASSERT_EQ(0, symlink(elsewhere.file("victim").c_str(), staged.c_str()));
    cvt::ReportFile report(dir.file("report.json"));
    std::string error;
    ASSERT_TRUE(report.claim(error)) << error;
    Json::Value value;
    value["devices"] = 1;
    ASSERT_TRUE(report.finish(value, error)) << error;
    EXPECT_EQ("outside", readFile(elsewhere.file("victim")));
    EXPECT_NE(std::string::npos, readFile(dir.file("report.json")).find("\"devices\" : 1"));
    EXPECT_FALSE(std::filesystem::exists(staged));
}

} // namespace
