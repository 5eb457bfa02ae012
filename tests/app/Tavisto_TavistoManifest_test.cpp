// Reading an animation manifest: the settings reader and the mapping reader.
#include <gtest/gtest.h>
#include <wx/log.h>

#include <climits>
#include <sys/stat.h>

#include <string>

#include "gif_writer.h"
#include "Tavisto_DevicesJson.h"
#include "Tavisto_Parameters.h"
#include "Tavisto_TavistoManifest.h"
#include "temp_dir.h"
#include "test_clips.h"

using Tavisto::Parameters;

namespace {

// Two device folders make up the catalogue. Device a's part number also appears in a partNumbers
// list, while b gives only its worldwide number. Manifests are written into "out", so relative
// paths in them resolve there.
class Manifest : public ::testing::Test {
protected:
    Manifest() {
        mkdir(mSdk.file("a").c_str(), 0755);
        writeFile(
            mSdk.file("a/compiler.json"),
            R"({"deviceId":"a","displayName":"A","worldWidePartNumber":"100-Q1041-00","bitsPerPixel":8,"partNumbers":[{"number":"100-Q1041-00","orbiskVersion":"3.1.0"}]})");
        mkdir(mSdk.file("b").c_str(), 0755);
        writeFile(
            mSdk.file("b/compiler.json"),
            R"({"deviceId":"b","displayName":"B","worldWidePartNumber":"100-Q1530-00","bitsPerPixel":1})");
        mCatalogue.parseDevices(mSdk.path());
        mkdir(mDir.file("out").c_str(), 0755);
    }

    // Every call overwrites out/intro.tvm and loads it into a fresh record.
    Parameters load(const std::string& text) {
        writeFile(mDir.file("out/intro.tvm"), text);
        Parameters p;
        p.loadFromTvmFile(mDir.file("out/intro.tvm"), mCatalogue);
        return p;
    }

    std::vector<std::string> parts(const Parameters& p) {
        std::vector<std::string> out;
        for (const Tavisto::Device& d : p.getDevices()) {
            out.push_back(d.getPartNumber().utf8_string());
        }
        return out;
    }

    TempDir mSdk;
    TempDir mDir;
    Tavisto::DevicesJson mCatalogue;
};

TEST_F(Manifest, SettingLinesFillTheRecord) {
    // Each "# Key: value" line sets one setting. The video and output paths resolve against the
    // manifest's folder, and "." is that folder itself. The alpha file and the id are kept as
    // written. "15fps" reads as 15, quality 2 is MEDIUM and scaling 3 is HIGH. The unknown key is
    // ignored.
    const Parameters p = load("# Video file: clips/intro.gif\n"
                              "# Output File Path: .\n"
                              "# Alpha File Channel: mask.gif\n"
                              "# Animation resource id: Intro\n"
                              "# Resolution: 240x200\n"
                              "# Image Quality: 2\n"
                              "# Frame Rate: 15fps\n"
                              "# Color Depth: 4\n"
                              "# Image Scaling Quality: 3\n"
                              "# Compression Level: 6\n"
                              "# A comment: of no key\n");
    EXPECT_EQ(mDir.file("out/clips/intro.gif"), p.getInputFile().utf8_string());
    EXPECT_EQ(mDir.file("out"), p.getOutputLocation().utf8_string());
    EXPECT_EQ("mask.gif", p.getAlphaChannelFile());
    EXPECT_EQ("Intro", p.getResourceIdentifier());
    EXPECT_EQ(240, p.getWidth());
    EXPECT_EQ(200, p.getHeight());
    EXPECT_EQ(Parameters::MEDIUM, p.getImageQuality());
    EXPECT_EQ(15, p.getFramesPerSecond());
    EXPECT_EQ(4, p.getColorDepth());
    EXPECT_EQ(Parameters::HIGH, p.getScalingQuality());
    EXPECT_EQ(6, p.getCompressionLevel());
}

// Numbers past an int are held to its nearest end, as the settings page
// holds them, never wrapped into another (or a negative) value.
// The id becomes a word of the converter's command when the loaded
// settings are converted again: one that is not one word is not taken.
TEST_F(Manifest, AResourceIdThatIsNotOneWordIsNotTaken) {
    // A space, a tab or the DEL character in the id drops the whole value, leaving the identifier
    // empty.
    for (const char* id : {"clip --report /home/me/.bashrc", "a\tb", "a\x7f"}) {
        const Parameters p = load(std::string("# Animation resource id: ") + id + "\n");
        EXPECT_EQ("", p.getResourceIdentifier()) << id;
    }
    EXPECT_EQ("clip", load("# Animation resource id: clip\n").getResourceIdentifier());
}

TEST_F(Manifest, NumbersPastAnIntStopAtItsEnds) {
    // Truncating 4294967297 (2^32 + 1) to 32 bits would give 1. Here it is held to INT_MAX, as
    // 4294967295 is, and the large negative is held to INT_MIN.
    const Parameters p = load("# Resolution: 4294967297x4294967295\n"
                              "# Frame Rate: 99999999999\n"
                              "# Compression Level: -99999999999\n");
    EXPECT_EQ(INT_MAX, p.getWidth());
    EXPECT_EQ(INT_MAX, p.getHeight());
    EXPECT_EQ(INT_MAX, p.getFramesPerSecond());
    EXPECT_EQ(INT_MIN, p.getCompressionLevel());
}

// The converter notes a byte budget in the manifest; to both readers it is
// a comment like any other.
TEST_F(Manifest, TheBudgetLineIsACommentToBothReaders) {
    // The settings reader does not know the budget key and skips it. The mapping reader skips
    // every '#' line, so only the device line maps a file.
    const std::string text = "# Image Quality: 2\n"
                             "# Byte budget per device: 204800\n"
                             "100-Q1041-00=intro_a.bin\n";
    const Parameters p = load(text);
    EXPECT_EQ(Parameters::MEDIUM, p.getImageQuality());
    EXPECT_EQ(std::vector<std::string>{"100-Q1041-00"}, parts(p));
    Tavisto::TavistoManifest mapping;
    mapping.parse(wxString::FromUTF8(mDir.file("out/intro.tvm")));
    wxString file;
    EXPECT_TRUE(mapping.getFileName("100-Q1041-00", file));
    EXPECT_EQ("intro_a.bin", file);
}

TEST_F(Manifest, MalformedSettingLinesAreSkipped) {
    // Each line misses the "# Key: value" shape in one way and is skipped, so every setting stays
    // at its default: frame rate -1, no input, NOT_SET quality, full screen and no id.
    const Parameters p = load("# Frame Rate:12\n"             // no white space after the colon
                              "# Video file: a: b.gif\n"      // three pieces
                              "# Image Quality: 5\n"          // not a quality
                              "# Resolution: 300\n"           // no height
                              "# Animation resource id: \n"); // nothing after the colon
    EXPECT_EQ(-1, p.getFramesPerSecond());
    EXPECT_EQ("", p.getInputFile());
    EXPECT_EQ(Parameters::NOT_SET, p.getImageQuality());
    EXPECT_TRUE(p.isFullScreen());
    EXPECT_EQ("", p.getResourceIdentifier());
    EXPECT_TRUE(load("# Resolution: -1x-1\n").isFullScreen());
    // The '\r' of a CRLF ending is removed, and an absolute video path is kept as it is.
    EXPECT_EQ("/abs/clip.gif", load("# Video file: /abs/clip.gif\r\n").getInputFile());
}

TEST_F(Manifest, TheTwoReadersTreatDeviceLinesTheirOwnWay) {
    const std::string text = "100-Q1530-00=intro_b.bin\n"
                             "100-Q1041-00 = intro_a.bin\n"
                             "100-Q1530-00=intro_b.bin\n"
                             "100-Q9999-99=unknown.bin\n"
                             "100-Q1041-00=\n"
                             "a=b=c\n";
    // The settings reader trims around '='. It keeps each line whose part number is in the
    // catalogue, in file order and with duplicates, even one with no file name. The unknown part
    // number and "a=b=c" are dropped.
    const Parameters p = load(text);
    EXPECT_EQ(
        (std::vector<std::string>{"100-Q1530-00", "100-Q1041-00", "100-Q1530-00", "100-Q1041-00"}),
        parts(p))
        << "the settings reader trims and keeps duplicates";

    // The mapping reader keeps keys and values untrimmed. So "100-Q1041-00 " maps to "
    // intro_a.bin", and the line with an empty file name does not answer the bare part number.
    Tavisto::TavistoManifest mapping;
    mapping.parse(mDir.file("out/intro.tvm"));
    wxString name = "untouched";
    EXPECT_TRUE(mapping.getFileName("100-Q1530-00", name));
    EXPECT_EQ("intro_b.bin", name);
    EXPECT_FALSE(mapping.getFileName("100-Q1041-00", name)) << "its key kept the space";
    EXPECT_TRUE(mapping.getFileName("100-Q1041-00 ", name));
    EXPECT_EQ(" intro_a.bin", name);
    // On a miss, getFileName returns false and leaves its output string as it was.
    wxString keep = "untouched";
    EXPECT_FALSE(mapping.getFileName("100-Q0000-00", keep));
    EXPECT_EQ("untouched", keep);
    // getDevices gives each catalogue part number once. The spaced key matches no device, so only
    // 100-Q1530-00 remains.
    const std::vector<Tavisto::Device> devices = mapping.getDevices(mCatalogue);
    ASSERT_EQ(1u, devices.size()) << "only lines without spaces name a catalogue device";
    EXPECT_EQ("100-Q1530-00", devices[0].getPartNumber());
}

TEST_F(Manifest, DevicesComeInPartNumberOrder) {
    // Devices come back sorted by part number, not in the order the lines appear.
    writeFile(mDir.file("out/order.tvm"), "100-Q1530-00=b.bin\n100-Q1041-00=a.bin\n");
    Tavisto::TavistoManifest mapping;
    mapping.parse(mDir.file("out/order.tvm"));
    const std::vector<Tavisto::Device> devices = mapping.getDevices(mCatalogue);
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("100-Q1041-00", devices[0].getPartNumber());
    EXPECT_EQ("100-Q1530-00", devices[1].getPartNumber());
}

// Counts what reaches the toolkit's error log while it is in place.
class ErrorLog : public wxLog {
public:
    // Becomes the active log target on construction and puts the previous target back on
    // destruction, so it counts only within its scope.
    ErrorLog() : mOld(wxLog::SetActiveTarget(this)) {}
    ~ErrorLog() override { wxLog::SetActiveTarget(mOld); }
    int errors = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString&, const wxLogRecordInfo&) override {
        // Error and fatal levels have the lowest values, so this counts records at wxLOG_Error or
        // more severe.
        errors += level <= wxLOG_Error;
    }

private:
    wxLog* mOld;
};

// A manifest that cannot be opened changes nothing, and the toolkit
// reports the failed open once for each reader, which adds nothing of its
// own; one too large to be a manifest is not opened at all.
TEST_F(Manifest, AnUnreadableManifestChangesNothingAndTheToolkitSaysWhy) {
    {
        // The failed open is logged once by the toolkit for each reader, and the record keeps its
        // earlier input.
        ErrorLog log;
        Parameters p;
        p.setInputFile("kept");
        p.loadFromTvmFile(mDir.file("none.tvm"), mCatalogue);
        EXPECT_EQ("kept", p.getInputFile());
        EXPECT_EQ(1, log.errors) << "the settings reader's open";
        Tavisto::TavistoManifest mapping;
        mapping.parse(mDir.file("none.tvm"));
        EXPECT_TRUE(mapping.getDevices(mCatalogue).empty());
        EXPECT_EQ(2, log.errors) << "and the mapping reader's";
    }
    // A file one byte over kMaxBytes is turned away before any open, so neither reader logs
    // anything.
    writeFile(mDir.file("huge.tvm"), std::string(Tavisto::TavistoManifest::kMaxBytes + 1, '#'));
    ErrorLog log;
    Parameters p;
    p.loadFromTvmFile(mDir.file("huge.tvm"), mCatalogue);
    Tavisto::TavistoManifest mapping;
    mapping.parse(mDir.file("huge.tvm"));
    EXPECT_EQ(0, log.errors);
}

TEST_F(Manifest, HugeFilesAndLinesAreNotRead) {
    // 20 MB of blank lines took gigabytes and seconds on the window's thread.
    writeFile(mDir.file("blank.tvm"), "100-Q1041-00=a.bin\n" + std::string(20 << 20, '\n'));
    Tavisto::TavistoManifest blank;
    blank.parse(mDir.file("blank.tvm"));
    EXPECT_TRUE(blank.getDevices(mCatalogue).empty());
    Parameters p;
    p.setInputFile("kept");
    p.loadFromTvmFile(mDir.file("blank.tvm"), mCatalogue);
    EXPECT_EQ("kept", p.getInputFile());
    // A line of 100,000 characters is skipped; the lines around it still count.
    writeFile(mDir.file("long.tvm"), "# Image Quality: 2\n#:" + std::string(100000, ' ') +
                                         "x\n100-Q1041-00=" + std::string(100000, 'a') +
                                         "\n100-Q1530-00=b.bin\n");
    Tavisto::TavistoManifest mapping;
    mapping.parse(mDir.file("long.tvm"));
    wxString file;
    EXPECT_FALSE(mapping.getFileName("100-Q1041-00", file));
    EXPECT_TRUE(mapping.getFileName("100-Q1530-00", file));
    EXPECT_EQ("b.bin", file);
    Parameters q;
    q.loadFromTvmFile(mDir.file("long.tvm"), mCatalogue);
    EXPECT_EQ(Parameters::MEDIUM, q.getImageQuality());
}

// Each stem holds '=', ':', '#', a leading '-', a trailing space, non-ASCII text or a backslash.
// The converter names its outputs stem.tvm and stem_a.bin, "a" being the device id, and both
// readers must recover the part number and file name from that manifest.
TEST_F(Manifest, EveryNameTheConverterWritesReadsBack) {
    // Sources whose names hold what a manifest line could trip over; the
    // converter writes each one's manifest, and both readers read it back.
    const cvt::TargetDevice device =
        testclips::device(cvt::PixelKind::Rgb332, 8, 6, "a", "100-Q1041-00");
    // An 8x6 frame needs 48 palette indices. They cycle 0, 1, 2 over the three colours given to
    // writeGif.
    GifFrame frame;
    frame.width = 8, frame.height = 6;
    for (int i = 0; i < 48; i++) {
        frame.indices.push_back((uint8_t)(i % 3));
    }
    for (const std::string stem : {"a=b", "x==y=", "a: b", "#hash", "-dash", "sp ace ",
                                   "\xC3\xA9t\xC3\xA9 \xE2\x84\xA2", "back\\=slash", "="}) {
        SCOPED_TRACE(stem);
        writeGif(mDir.file(stem + ".gif"), 8, 6, {{0, 0, 0}, {200, 40, 40}, {40, 40, 200}},
                 {frame});
        cvt::Settings s;
        s.sourcePath = mDir.file(stem + ".gif");
        s.outputDir = mDir.file("odd");
        s.writeManifest = true;
        std::vector<std::string> errors;
        ASSERT_TRUE(cvt::convert(s, {device}, errors)) << (errors.empty() ? "" : errors[0]);
        const std::string manifest = mDir.file("odd/" + stem + ".tvm");
        const std::string file = stem + "_a.bin";
        ASSERT_TRUE(pathExists(mDir.file("odd/" + file)));

        Tavisto::TavistoManifest mapping;
        mapping.parse(wxString::FromUTF8(manifest));
        wxString found;
        ASSERT_TRUE(mapping.getFileName("100-Q1041-00", found));
        EXPECT_EQ(file, found.utf8_string());
        Parameters p;
        p.loadFromTvmFile(wxString::FromUTF8(manifest), mCatalogue);
        EXPECT_EQ(std::vector<std::string>{"100-Q1041-00"}, parts(p));
    }
}

// "." gives the folder itself and a relative path is joined to it. ".." climbs one folder, and an
// absolute path is returned unchanged.
TEST(AbsolutePath, RelativePathsResolveAgainstTheFolder) {
    EXPECT_EQ("/out", Parameters::convertToAbsolutePath(".", "/out"));
    EXPECT_EQ("/out/clips/a.gif", Parameters::convertToAbsolutePath("clips/a.gif", "/out"));
    EXPECT_EQ("/a.gif", Parameters::convertToAbsolutePath("../a.gif", "/out"));
    EXPECT_EQ("/abs/x.gif", Parameters::convertToAbsolutePath("/abs/x.gif", "/out"));
}

} // namespace
