// What the Generate command decides without a window: the checks, the
// converter's command line and its error lines.
#include "Tavisto_Generation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/cmdline.h>

#include "generation_cases.h"
#include "tav_channel.h"
#include "temp_dir.h"

using Tavisto::Parameters;

namespace {

TEST(GenerationChecks, EachInItsOrder) {
    TempDir dir;
    writeFile(dir.file("clip.gif"), "GIF89a");
    const std::string gif = dir.file("clip.gif");
    const Tavisto::Device watch("100-Q1041-00", "Watch", "watch", true);
    for (const GenerationCase& c : generationCases(dir.path(), gif)) {
        EXPECT_EQ(c.message, Tavisto::generationProblem(c.parameters(watch))) << c.what;
    }
}

// The window takes a file only: a folder of pictures and a numbered
// pattern count as missing, even where the converter would read them.
TEST(GenerationChecks, OnlyAFileIsAnInput) {
    TempDir dir;
    const std::string pngs = dir.file("pngs");
    ASSERT_EQ(0, mkdir(pngs.c_str(), 0755));
    writeFile(pngs + "/frame_0001.png", "");
    writeFile(pngs + "/frame_0002.png", "");
    const Tavisto::Device watch("100-Q1041-00", "Watch", "watch", true);
    const struct {
        std::string input;
        const char* message;
    } cases[] = {
        {pngs + "/frame_0001.png", ""},
        {pngs, "The chosen input file does not exist."},
        {pngs + "/frame_%04d.png", "The chosen input file does not exist."},
    };
    for (const auto& c : cases) {
        Parameters p;
        p.addDevice(watch);
        p.setInputFile(c.input);
        p.setOutputLocation(dir.path());
        EXPECT_EQ(c.message, Tavisto::generationProblem(p)) << c.input;
    }
}

// A resource id typed or loaded with white space in it, or a device whose
// id is not one word, is refused before the converter is run.
TEST(GenerationChecks, IdsMustBeOneWord) {
    TempDir dir;
    writeFile(dir.file("clip.gif"), "GIF89a");
    const struct {
        const char* resourceId;
        const char* deviceId;
        const char* message;
    } cases[] = {
        {"intro", "watch", ""},
        {"", "watch", ""},
        {"clip --report /home/me/.bashrc", "watch",
         "The resource identifier must be one word, without spaces or control characters."},
        {" intro", "watch",
         "The resource identifier must be one word, without spaces or control characters."},
        {"in\x01tro", "watch",
         "The resource identifier must be one word, without spaces or control characters."},
        {"intro", "wat ch", "The device \"Watch\" has an identifier the converter cannot take."},
    };
    for (const auto& c : cases) {
        Parameters p;
        p.addDevice(Tavisto::Device("100-Q1041-00", "Watch", c.deviceId, true));
        p.setInputFile(dir.file("clip.gif"));
        p.setOutputLocation(dir.path());
        p.setResourceIdentifier(c.resourceId);
        EXPECT_EQ(c.message, Tavisto::generationProblem(p)) << c.resourceId << c.deviceId;
    }
}

// The window's command is one string that the toolkit splits again by Unix
// rules; every path must come back from it as it was.
TEST(ConverterCommand, EveryPathComesBackWhole) {
    const char* paths[] = {"/plain/a.gif",     "/my clips/a b.gif",
                           "/q/a\"b.gif",      "/q/\"a.gif\"x",
                           "/s/it's.gif",      "/b/a\\b\\.gif",
                           "/t/tab\there.gif", "/u/\xC3\xA9t\xC3\xA9 \xE2\x84\xA2.gif",
                           "/m/'\"\\ \"'.gif"};
    for (const char* raw : paths) {
        const wxString path = wxString::FromUTF8(raw);
        Parameters p;
        p.setInputFile(path);
        p.setOutputLocation(path + " out");
        p.setAlphaChannelFile(path + ".yuv");
        const wxArrayString words = wxCmdLineParser::ConvertStringToArgs(
            Tavisto::converterCommand(p, path + " res"), wxCMD_LINE_SPLIT_UNIX);
        ASSERT_EQ(11u, words.size()) << raw;
        EXPECT_EQ(path + " res/velmark.jar", words[2]) << raw;
        EXPECT_EQ(path, words[6]) << raw;
        EXPECT_EQ(path + " out", words[8]) << raw;
        EXPECT_EQ(path + ".yuv", words[10]) << raw;
    }
}

TEST(ConverterCommand, JavaTheArchiveTheMainClassThenTheSwitches) {
    EXPECT_EQ("java -classpath \"/opt/x/share/tavisto/velmark.jar\" "
              "com.korvane.velmark.tavisto.Tavisto -w",
              Tavisto::converterCommand(Parameters(), "/opt/x/share/tavisto"));
    Parameters p;
    p.setInputFile("/my clips/a.gif");
    EXPECT_EQ("java -classpath \"/r d/velmark.jar\" com.korvane.velmark.tavisto.Tavisto -w -v "
              "\"/my clips/a.gif\"",
              Tavisto::converterCommand(p, "/r d"));
}

TEST(ConverterCommand, OnlyErrorLinesAreCollected) {
    wxArrayString lines;
    for (const char* l :
         {"ERROR: one", "Error: not this", " ERROR: nor this", "ERROR", "ERROR: two", "ERR"}) {
        lines.Add(l);
    }
    EXPECT_EQ("one\n\ntwo\n", Tavisto::converterErrors(lines));
}

} // namespace

namespace {

// The converter's progress line, printed for a pipe, reads back as it was
// written, on ids a device folder may give; an error line gives its
// message.
TEST(ConverterLines, ReadBackAsTheConverterPrintsThem) {
    for (const char* id : {"watch", "odd): frame 1 of 2", "(x)", "\xC3\xA9t\xC3\xA9 ()"}) {
        tav::ProgressStep step;
        step.device = 2;
        step.devices = 4;
        step.deviceId = id;
        step.frame = 30;
        step.frames = 60;
        const std::string line = tav::progressLine(step);
        tav::ProgressStep back;
        ASSERT_TRUE(tav::readProgressLine(line, back)) << line;
        EXPECT_EQ(id, back.deviceId);
        EXPECT_EQ(30u, back.frame);
    }
    std::string message;
    EXPECT_TRUE(tav::readErrorLine(tav::errorLine("it broke"), message));
    EXPECT_EQ("it broke", message);
}

// An error line is read from its eighth character on, whatever the two
// after "ERROR" are, as the toolkit's Mid(7) takes it: characters, not
// bytes. Other lines are not errors.
TEST(ConverterErrors, EachErrorLineFromItsEighthCharacter) {
    const struct {
        const char* line;
        bool error;
        const char* message;
    } cases[] = {
        {"ERROR: it broke", true, "it broke"},
        {"ERROR\xC2\xB7 \xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"}, // "·" is two bytes
        {"ERROR\xE2\x80\x94\xE2\x80\x94x", true, "x"},                  // two em dashes
        {"ERRORS", true, ""},
        {"error: lower case", false, ""},
        {"device 1 of 1 (w): frame 1 of 2", false, ""},
    };
    wxArrayString lines;
    wxString want;
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(c.error, tav::readErrorLine(c.line, message)) << c.line;
        if (c.error) {
            EXPECT_EQ(c.message, message) << c.line;
            EXPECT_EQ(wxString::FromUTF8(c.line).Mid(7), wxString::FromUTF8(message)) << c.line;
            want += wxString::FromUTF8(c.message) + "\n";
        }
        lines.Add(wxString::FromUTF8(c.line));
    }
    EXPECT_EQ(want, Tavisto::converterErrors(lines));
}

} // namespace
