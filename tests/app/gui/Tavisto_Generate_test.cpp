// The Generate command: its checks, the converter run, and what follows.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "generation_cases.h"
#include "gif_writer.h"
#include "gui_test_support.h"
#include "tav_channel.h"
#include "Tavisto_EventIDs.h"
#include "temp_dir.h"

using Tavisto::Parameters;
using Tavisto::TestAccess;
using namespace guitest;

namespace {

Tavisto::Device device(const char* compilerName) {
    Tavisto::Device d;
    EXPECT_TRUE(TestAccess::catalogue().getDeviceByCompilerName(compilerName, d));
    return d;
}

// A small GIF, as a user would pick.
std::string makeGif(const TempDir& dir) {
    GifFrame f;
    f.width = 12, f.height = 8;
    for (int i = 0; i < 96; i++) {
        f.indices.push_back((uint8_t)(i % 3));
    }
    GifFrame g = f;
    g.indices[5] = 2;
    writeGif(dir.file("clip.gif"), 12, 8, {{10, 10, 10}, {200, 50, 50}, {50, 200, 50}}, {f, g}, 0);
    return dir.file("clip.gif");
}

// Settings for a run of the small GIF, for Beta Band, into dir/out.
Parameters betaRun(const TempDir& dir) {
    Parameters p;
    p.addDevice(device("beta"));
    p.setInputFile(makeGif(dir));
    p.setOutputLocation(dir.file("out"));
    return p;
}

void pressGenerate() {
    pressButton(TestAccess::frame(), Tavisto::EVENT_ID_BUTTON_GENERATE);
}

// Runs Generate with the pages showing `p`, expecting one message box.
std::pair<wxString, wxString> generateExpectingMessage(const Parameters& p) {
    TestAccess::settings().setParameters(p);
    TestAccess::advanced().setParameters(p);
    std::pair<wxString, wxString> seen;
    wxTEST_DIALOG(pressGenerate(), ExpectMessage(&seen.second, &seen.first));
    return seen; // caption, message
}

TEST(Generate, EachCheckInItsOrder) {
    TempDir dir;
    const std::string gif = makeGif(dir);
    for (const GenerationCase& c : generationCases(dir.path(), gif)) {
        if (*c.message == '\0') {
            continue; // these convert; the runs below show what follows
        }
        const auto seen = generateExpectingMessage(c.parameters(device("beta")));
        EXPECT_EQ("Cannot generate animation", seen.first) << c.what;
        EXPECT_EQ(c.message, seen.second) << c.what;
        EXPECT_TRUE(TestAccess::frame().IsShown()) << c.what;
    }
}

// A stand-in `java` on the search path: what the converter says is then
// up to the test.
class StandInJava {
public:
    explicit StandInJava(const std::string& script) : mOldPath(getenv("PATH")) {
        writeFile(mDir.file("java"), "#!/bin/sh\n" + script);
        chmod(mDir.file("java").c_str(), 0755);
        setenv("PATH", (mDir.path() + ":" + mOldPath).c_str(), 1);
    }
    ~StandInJava() { setenv("PATH", mOldPath.c_str(), 1); }

private:
    TempDir mDir;
    std::string mOldPath;
};

TEST(Generate, AFailedRunShowsEveryErrorLineAndBringsTheSettingsBack) {
    TempDir dir;
    Parameters p = betaRun(dir);
    p.setResourceIdentifier("Clip");
    StandInJava java("echo 'ERROR: first problem' >&2\n"
                     "echo 'Warning: not an error line' >&2\n"
                     "echo 'ERROR: second problem' >&2\nexit 3\n");
    const auto seen = generateExpectingMessage(p);
    EXPECT_EQ("Error Generating Animation", seen.first);
    EXPECT_EQ("first problem\nsecond problem\n", seen.second);
    EXPECT_TRUE(TestAccess::frame().IsShown());
    EXPECT_EQ("Clip", TestAccess::resource(TestAccess::settings()).GetValue());
    EXPECT_EQ(nullptr, TestAccess::viewer());
}

TEST(Generate, AConverterThatCannotRunIsAnUnknownError) {
    TempDir dir;
    Parameters p = betaRun(dir);
    StandInJava java("echo 'Error: could not find or load main class' >&2\nexit 1\n");
    const auto seen = generateExpectingMessage(p);
    EXPECT_EQ("An unknown error has occurred.", seen.second);
    EXPECT_TRUE(TestAccess::frame().IsShown());
}

// While the converter runs, the processing window is on screen with its
// line and its bar and nothing else; the bar is pulsed once and not moved
// by the converter's progress lines (its standard output is not read);
// the window repaints while it waits, and a close request is refused until
// the converter has ended. A stand-in converter prints progress for a
// moment, then fails.
TEST(Generate, TheProcessingWindowWaitsForTheConverterAndIgnoresItsOutput) {
    TempDir dir;
    Parameters p = betaRun(dir);
    std::string script;
    for (unsigned long frame : {2ul, 5ul, 8ul}) {
        tav::ProgressStep step;
        step.device = 1;
        step.devices = 1;
        step.deviceId = "beta";
        step.frame = frame;
        step.frames = 10;
        script += "echo '" + tav::progressLine(step) + "'\nsleep 0.3\n";
    }
    script += "echo '" + tav::errorLine("stopped on purpose") + "' >&2\nexit 2\n";
    StandInJava java(script);
    std::vector<int> gauge;
    std::vector<wxString> labels;
    bool closeRefused = false;
    int ticks = 0;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        Tavisto::ProcessingFrame* processing = TestAccess::processing();
        if (processing == nullptr || !processing->IsShown()) {
            return;
        }
        ticks++; // events go on while the converter runs
        gauge.push_back(TestAccess::gauge(*processing).GetValue());
        for (wxWindow* child : processing->GetChildren()) {
            for (wxWindow* inner : child->GetChildren()) {
                if (auto* label = dynamic_cast<wxStaticText*>(inner)) {
                    labels.push_back(label->GetLabel());
                }
                EXPECT_EQ(nullptr, dynamic_cast<wxButton*>(inner)) << "no button";
            }
        }
        if (!closeRefused) {
            closeRefused = !processing->Close(false) && processing->IsShown();
        }
    });
    watch.Start(50);
    const auto seen = generateExpectingMessage(p);
    watch.Stop();
    EXPECT_EQ("stopped on purpose\n", seen.second);
    EXPECT_GT(ticks, 3);
    EXPECT_TRUE(closeRefused) << "a close request waits for the converter";
    for (int value : gauge) {
        EXPECT_EQ(0, value) << "the converter's progress lines move nothing";
    }
    ASSERT_FALSE(labels.empty());
    for (const wxString& label : labels) {
        EXPECT_EQ("Processing Animations", label);
    }
}

TEST(Generate, TheRealConverterRunsAndTheViewerOpens) {
    TempDir dir;
    Parameters p;
    p.addDevice(device("mono"));
    p.addDevice(device("beta"));
    p.setInputFile(makeGif(dir));
    p.setOutputLocation(dir.file("out"));
    TestAccess::settings().setParameters(p);
    TestAccess::advanced().setParameters(p);
    pressGenerate();
    Tavisto::ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer) << "the conversion failed";
    EXPECT_FALSE(TestAccess::frame().IsShown());
    EXPECT_TRUE(pathExists(dir.file("out/clip.tvm")));
    EXPECT_TRUE(pathExists(dir.file("out/clip_beta.bin")));
    wxChoice& devices = TestAccess::deviceChoice(*viewer);
    ASSERT_EQ(2u, devices.GetCount());
    EXPECT_EQ("beta Band", devices.GetStringSelection()) << "the first in display order";
    ASSERT_NE(nullptr, TestAccess::animation(*viewer));
    EXPECT_EQ(48u, TestAccess::animation(*viewer)->getWidth());
    EXPECT_EQ(0, TestAccess::scrubber(*viewer).GetValue());
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_EDIT_SETTINGS);
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(TestAccess::frame().IsShown());
}

// A source and an output folder whose names hold a double quote, a
// backslash, a single quote, spaces and non-ASCII letters convert through
// the window's own command string: each reaches the converter whole.
TEST(Generate, PathsWithQuotesAndBackslashesReachTheConverterWhole) {
    TempDir dir;
    const std::string odd = dir.file(u8"my \"best\" clip's \\ \u00e9t\u00e9");
    ASSERT_EQ(0, mkdir(odd.c_str(), 0755));
    const std::string gif = makeGif(dir);
    const std::string source = odd + u8"/a\"b\\c.gif";
    ASSERT_EQ(0, rename(gif.c_str(), source.c_str()));
    Parameters p;
    p.addDevice(device("beta"));
    p.setInputFile(wxString::FromUTF8(source));
    p.setOutputLocation(wxString::FromUTF8(odd + "/out \""));
    TestAccess::settings().setParameters(p);
    TestAccess::advanced().setParameters(p);
    pressGenerate();
    Tavisto::ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer) << "the conversion failed";
    EXPECT_TRUE(pathExists(odd + u8"/out \"/a\"b\\c.tvm"));
    EXPECT_TRUE(pathExists(odd + u8"/out \"/a\"b\\c_beta.bin"));
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_EDIT_SETTINGS);
    wxTheApp->ProcessPendingEvents();
}

} // namespace
