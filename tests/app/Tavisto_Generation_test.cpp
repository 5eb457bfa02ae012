// What the Generate command decides without a window: the checks, the
// converter's command line and its error lines.
#include "Tavisto_Generation.h"

#include <gtest/gtest.h>

#include "generation_cases.h"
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
