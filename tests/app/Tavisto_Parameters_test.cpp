// The settings record and the converter's argument list.
#include <gtest/gtest.h>

#include <vector>

#include <wx/cmdline.h>

#include "cvt_options.h"
#include "Tavisto_Generation.h"
#include "Tavisto_Parameters.h"

using Tavisto::Device;
using Tavisto::Parameters;

namespace {

// Turns the record's switch list into UTF-8 strings so it compares directly with vector literals.
std::vector<std::string> args(const Parameters& p) {
    std::vector<std::string> out;
    for (const wxString& s : p.getParameterArray()) {
        out.push_back(s.utf8_string());
    }
    return out;
}

// Uses one name as both the display name and the id the converter is given, under a fixed part
// number.
Device device(const char* compilerName) {
    return Device("100-Q0000-00", compilerName, compilerName, false);
}

// Every setting of a fresh record is unset, so "-w" alone is emitted.
TEST(ParameterArray, ADefaultRecordGivesOnlyTheFirstSwitch) {
    EXPECT_EQ(std::vector<std::string>{"-w"}, args(Parameters()));
}

// The switches come in a fixed order: -w, -v, -o, -d, -q, -r. Paths are always quoted, even
// "/tmp/out" with no space. Devices are joined by ':', HIGH is written as "3", and the size as
// WxH.
TEST(ParameterArray, EverySwitchInItsPlace) {
    Parameters p;
    p.setInputFile("/tmp/a b.gif");
    p.setOutputLocation("/tmp/out");
    p.addDevice(device("dev1"));
    p.addDevice(device("dev2"));
    p.setImageQuality(Parameters::HIGH);
    p.setSize(120, 80);
    EXPECT_EQ((std::vector<std::string>{"-w", "-v", "\"/tmp/a b.gif\"", "-o", "\"/tmp/out\"", "-d",
                                        "dev1:dev2", "-q", "3", "-r", "120x80"}),
              args(p));

    // The other switches fit into that order: -e and -a follow -d, and -s, -f, -c and -p sit
    // between -q and -r. LOW scaling is written as "1", and the 0 values are passed rather than
    // dropped.
    Parameters all = p;
    all.setResourceIdentifier("intro anim");
    all.setAlphaChannelFile("/tmp/mask.yuv");
    all.setScalingQuality(Parameters::LOW);
    all.setFramesPerSecond(0);
    all.setColorDepth(0);
    all.setCompressionLevel(7);
    EXPECT_EQ((std::vector<std::string>{"-w",
                                        "-v",
                                        "\"/tmp/a b.gif\"",
                                        "-o",
                                        "\"/tmp/out\"",
                                        "-d",
                                        "dev1:dev2",
                                        "-e",
                                        "\"intro anim\"",
                                        "-a",
                                        "\"/tmp/mask.yuv\"",
                                        "-q",
                                        "3",
                                        "-s",
                                        "1",
                                        "-f",
                                        "0",
                                        "-c",
                                        "0",
                                        "-p",
                                        "7",
                                        "-r",
                                        "120x80"}),
              args(all))
        << "0 is a value; only -1 is unset; an identifier that is not one word is quoted";
}

// The window and the converter read one switch table: what the window
// passes, the converter takes for the same settings.
TEST(ParameterArray, TheConverterReadsBackWhatTheWindowPasses) {
    // cvt::parseCommandLine is the converter's own reader. Given the quoted words exactly as
    // emitted, it must strip the quotes and fill each setting's value and its "set" flag. MEDIUM,
    // passed as "2", reads back as quality 2, and -w turns on writeManifest.
    Parameters p;
    p.setInputFile(wxString::FromUTF8("/tmp/\xC3\xA9t\xC3\xA9 = 1.gif"));
    p.setOutputLocation("/tmp/out dir");
    p.addDevice(device("dev1"));
    p.addDevice(device("dev2"));
    p.setResourceIdentifier("intro");
    p.setAlphaChannelFile("/tmp/mask.yuv");
    p.setImageQuality(Parameters::MEDIUM);
    p.setScalingQuality(Parameters::HIGH);
    p.setFramesPerSecond(12);
    p.setColorDepth(5);
    p.setCompressionLevel(6);
    p.setSize(120, 80);
    std::vector<std::string> errors;
    const cvt::CommandLine line = cvt::parseCommandLine(args(p), errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    const cvt::Settings& s = line.settings;
    EXPECT_EQ("/tmp/\xC3\xA9t\xC3\xA9 = 1.gif", s.sourcePath);
    EXPECT_EQ("/tmp/out dir", s.outputDir);
    EXPECT_EQ("dev1:dev2", line.deviceList);
    EXPECT_EQ("intro", s.resourceId);
    EXPECT_EQ("/tmp/mask.yuv", s.alphaPath);
    EXPECT_TRUE(s.writeManifest);
    EXPECT_EQ(2, s.quality);
    EXPECT_EQ(cvt::Scaling::High, s.scaling);
    EXPECT_EQ(12, s.framesPerSecond);
    EXPECT_EQ(5, s.channelBits);
    EXPECT_EQ(6, s.compression);
    EXPECT_EQ(120, s.width);
    EXPECT_EQ(80, s.height);
    EXPECT_TRUE(s.qualitySet && s.scalingSet && s.fpsSet && s.depthSet && s.compressionSet);
}

// What the window reads a source with in its own process (the comparison
// with the source) is what the converter is given once the command string
// is split: every value whole, whatever quotes or backslashes it holds.
TEST(ParameterArray, TheUnquotedArgumentsAreTheCommandAsTheConverterGetsIt) {
    // converterCommand puts four words before the switches (java, -classpath, the archive and the
    // main class), hence the offset of 4. getConverterArguments must equal the rest of the split
    // command word for word. Index 2 is the input, after "-w" and "-v".
    Parameters p;
    p.setInputFile(wxString::FromUTF8("/tmp/a \"b\" \\c \xC3\xA9.gif"));
    p.setOutputLocation("/tmp/out dir");
    p.addDevice(device("dev1"));
    p.setResourceIdentifier("clip --report x");
    p.setAlphaChannelFile("\"/tmp/mask.yuv\"x");
    p.setScalingQuality(Parameters::LOW);
    p.setFramesPerSecond(7);
    const wxArrayString split = wxCmdLineParser::ConvertStringToArgs(
        Tavisto::converterCommand(p, "/r"), wxCMD_LINE_SPLIT_UNIX);
    const wxArrayString words = p.getConverterArguments();
    ASSERT_EQ(split.size(), words.size() + 4);
    for (size_t i = 0; i < words.size(); i++) {
        EXPECT_EQ(split[i + 4], words[i]) << i;
    }
    EXPECT_EQ(wxString::FromUTF8("/tmp/a \"b\" \\c \xC3\xA9.gif"), words[2]);
}

// A resource id or device id comes from a manifest or a device folder that
// anyone may have written: whatever it holds, it stays one word of the
// converter's command, and a plain one is passed as it always was.
TEST(ParameterArray, IdsReadFromFilesNeverBecomeSwitches) {
    // Ids made only of letters, digits, '_', '.' and '-' stand bare. Ids with white space, quotes,
    // backslashes or the non-breaking space are wrapped in double quotes, with '"' and '\' escaped
    // by a backslash. Tab, newline and apostrophe stay raw inside the quotes.
    const struct {
        const char* id;
        const char* word; // as it stands in the command
    } cases[] = {
        {"intro", "intro"},
        {"intro_2.b-c", "intro_2.b-c"},
        {"clip --report /home/me/.bashrc", "\"clip --report /home/me/.bashrc\""},
        {"a\tb", "\"a\tb\""},
        {"a\nb", "\"a\nb\""},
        {"it's", "\"it's\""},
        {"q\"uote", "\"q\\\"uote\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\xC3\xA9t\xC3\xA9\xC2\xA0x", "\"\xC3\xA9t\xC3\xA9\xC2\xA0x\""},
    };
    for (const auto& c : cases) {
        const wxString id = wxString::FromUTF8(c.id);
        Parameters p;
        p.addDevice(Device("100-Q0000-00", "W", id, false));
        p.setResourceIdentifier(id);
        const std::vector<std::string> words = args(p);
        // The five words are -w, -d with the device id, then -e with the resource id. This is why
        // indices 2 and 4 are compared.
        ASSERT_EQ(5u, words.size()) << c.id;
        EXPECT_EQ(c.word, words[2]) << c.id;
        EXPECT_EQ(c.word, words[4]) << c.id;
        // Split again as the window's command is: the value comes back whole.
        const wxArrayString split = wxCmdLineParser::ConvertStringToArgs(
            Tavisto::converterCommand(p, "/r"), wxCMD_LINE_SPLIT_UNIX);
        // The four command words plus these five give 9. The device id is at 6 and the resource id
        // at 8.
        ASSERT_EQ(9u, split.size()) << c.id;
        EXPECT_EQ(id, split[6]) << c.id;
        EXPECT_EQ(id, split[8]) << c.id;
    }
}

// With either side at -1 the record counts as full screen and emits no -r. A size of 0x0 is a real
// size, and setFullScreen puts both sides back to -1.
TEST(ParameterArray, FullScreenIsEitherSizeUnset) {
    Parameters p;
    p.addDevice(device("solo"));
    for (auto size : {std::make_pair(100, -1), std::make_pair(-1, 240), std::make_pair(-1, -1)}) {
        p.setSize(size.first, size.second);
        EXPECT_TRUE(p.isFullScreen());
        EXPECT_EQ((std::vector<std::string>{"-w", "-d", "solo"}), args(p));
    }
    p.setSize(0, 0);
    EXPECT_FALSE(p.isFullScreen());
    p.setFullScreen();
    EXPECT_EQ(-1, p.getWidth());
    EXPECT_EQ(-1, p.getHeight());
}

// Only 1, 2 and 3 map to LOW, MEDIUM and HIGH. Zero, negatives and anything above 3 give NOT_SET.
TEST(Quality, FromIntKnowsOnlyOneToThree) {
    const std::pair<int, Parameters::Quality> cases[] = {
        {-1, Parameters::NOT_SET}, {0, Parameters::NOT_SET}, {1, Parameters::LOW},
        {2, Parameters::MEDIUM},   {3, Parameters::HIGH},    {4, Parameters::NOT_SET}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, Parameters::qualityFromInt(c.first)) << c.first;
    }
}

// The copy holds its own device list, so devices added to the original afterwards do not show in
// it.
TEST(ParametersRecord, CopiesCarryEverythingIncludingDevices) {
    Parameters p;
    p.setInputFile("in.gif");
    p.addDevice(device("a"));
    Parameters copy(p);
    p.addDevice(device("b"));
    p.setInputFile("other.gif");
    EXPECT_EQ(1u, copy.getDevices().size());
    EXPECT_EQ("in.gif", copy.getInputFile());
}

} // namespace
