// What the Generate command decides without a window: the checks, the
// converter's command line and its error lines.
#include "Tavisto_Generation.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

using Tavisto::Parameters;

namespace {

TEST(GenerationChecks, EachInItsOrder) {
    TempDir dir;
    writeFile(dir.file("clip.gif"), "GIF89a");
    const std::string gif = dir.file("clip.gif");
    Tavisto::Device watch("100-Q1041-00", "Watch", "watch", true);
    const struct {
        const char* what;
        bool devices;
        std::string input, output;
        int width, height;
        const char* message;
    } cases[] = {
        {"nothing", false, "", "", -1, -1, "Please select a device."},
        {"no input", true, dir.file("missing.gif"), "", -1, -1,
         "The chosen input file does not exist."},
        {"a folder", true, dir.path(), dir.path(), -1, -1, "The chosen input file does not exist."},
        {"no output", true, gif, "", -1, -1, "Please select an output location."},
        {"both sizes 0", true, gif, dir.path(), 0, 0, "The height must be greater than 0."},
        {"width 0", true, gif, dir.path(), 0, 50, "The width must be greater than 0."},
        {"full screen", true, gif, dir.path(), -1, -1, ""},
        {"a size", true, gif, dir.path(), 120, 80, ""},
    };
    for (const auto& c : cases) {
        Parameters p;
        if (c.devices) {
            p.addDevice(watch);
        }
        p.setInputFile(c.input);
        p.setOutputLocation(c.output);
        p.setSize(c.width, c.height);
        EXPECT_EQ(c.message, Tavisto::generationProblem(p)) << c.what;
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
