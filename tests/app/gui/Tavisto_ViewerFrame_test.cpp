// The viewer: Load Animation on a converter-made folder, playback controls,
// device choice, "Close".
#include <gtest/gtest.h>
#include <wx/filedlg.h>

#include <chrono>
#include <thread>

#include "cvt_convert.h"
#include "gui_test_support.h"
#include "Tavisto_EventIDs.h"
#include "temp_dir.h"

using Tavisto::TestAccess;
using Tavisto::ViewerFrame;
using namespace guitest;

namespace {

// A conversion of a small clip, as the converter leaves it: one file per
// device and the manifest, for the fixture's devices.
struct Conversion {
    TempDir dir;
    std::string manifest;
    int frames = 0;
};

void convert(Conversion& c, bool looping, bool withMissingDevice) {
    cvt::Clip clip;
    clip.looping = looping;
    for (int n = 0; n < 6; n++) {
        cvt::Image img(40, 30);
        for (int i = 0; i < 40 * 30; i++) {
            img.rgba[i * 4] = (uint8_t)(i % 40 == n * 6 ? 255 : 40);
            img.rgba[i * 4 + 1] = 90;
            img.rgba[i * 4 + 2] = (uint8_t)(n * 40);
            img.rgba[i * 4 + 3] = 255;
        }
        clip.frames.push_back(img);
        clip.delaysMs.push_back(20);
    }
    struct Target {
        const char* id;
        const char* part;
        cvt::PixelKind kind;
        int bpp;
    } targets[] = {{"gamma", "100-Q3004-00", cvt::PixelKind::Argb2222, 8},
                   {"beta", "100-Q1172-00", cvt::PixelKind::Rgb332, 8},
                   {"mono", "100-Q1530-00", cvt::PixelKind::Mono, 1}};
    std::string lines = "# Video file: clip.gif\n# Output File Path: .\n# Compression Level: 5\n";
    for (const auto& t : targets) {
        cvt::TargetDevice d;
        d.id = t.id;
        d.partNumber = t.part;
        d.kind = t.kind;
        d.bitsPerPixel = t.bpp;
        d.width = 40;
        d.height = 30;
        cvt::Settings settings;
        const cvt::DeviceAnimation anim = cvt::encode(clip, d, settings, [](int, int) {});
        writeFile(c.dir.file(std::string("clip_") + t.id + ".bin"),
                  std::string(anim.file.begin(), anim.file.end()));
        lines += std::string(t.part) + "=clip_" + t.id + ".bin\n";
        c.frames = (int)anim.decodedFrames.size();
    }
    if (withMissingDevice) {
        lines += "100-Q3001-00=clip_alpha.bin\n"; // Alpha Watch: listed, but no file
    }
    writeFile(c.dir.file("clip.tvm"), lines);
    c.manifest = c.dir.file("clip.tvm");
}

// Lets queued frame updates and thread events reach the windows.
void settle(int ms = 50) {
    for (int i = 0; i < ms / 5; i++) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void closeViewer(ViewerFrame& viewer) {
    pressButton(viewer, Tavisto::EVENT_ID_BUTTON_EDIT_SETTINGS);
    settle();
}

TEST(Viewer, LoadAnimationOpensTheViewerAtFrameZero) {
    Conversion c;
    convert(c, false, false);
    TestAccess::openManifest(c.manifest);
    EXPECT_FALSE(TestAccess::frame().IsShown()) << "the main window hides";
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    EXPECT_TRUE(viewer->IsShown());
    wxChoice& devices = TestAccess::deviceChoice(*viewer);
    ASSERT_EQ(3u, devices.GetCount());
    EXPECT_EQ("beta Band", devices.GetString(0)) << "display order";
    EXPECT_EQ("Gamma\xE2\x84\xA2 One", devices.GetString(1).utf8_string());
    EXPECT_EQ("Mono", devices.GetString(2));
    EXPECT_EQ(0, devices.GetSelection());
    EXPECT_EQ(0, TestAccess::scrubber(*viewer).GetMin());
    EXPECT_EQ(c.frames - 1, TestAccess::scrubber(*viewer).GetMax());
    EXPECT_EQ(0, TestAccess::scrubber(*viewer).GetValue());
    EXPECT_EQ("Play", TestAccess::playButton(*viewer).GetLabel());
    settle();
    EXPECT_TRUE(TestAccess::lastImage(*viewer).IsOk()) << "frame 0 is shown";
    EXPECT_EQ(40, TestAccess::lastImage(*viewer).GetWidth());

    // The pages show the reopened conversion.
    EXPECT_EQ(c.dir.file("clip.gif"), TestAccess::source(TestAccess::settings()).GetValue());
    EXPECT_EQ(c.dir.path(), TestAccess::output(TestAccess::settings()).GetValue());

    closeViewer(*viewer);
    EXPECT_TRUE(TestAccess::frame().IsShown()) << "Close brings the settings back";
    EXPECT_TRUE(TestAccess::fileMenu().IsEnabled(Tavisto::EVENT_ID_LOAD_ANIMATION));
    EXPECT_EQ(nullptr, TestAccess::viewer());
    EXPECT_EQ(c.dir.path(), TestAccess::output(TestAccess::settings()).GetValue());
}

TEST(Viewer, PlayPauseLoopAndScrubbing) {
    Conversion c;
    convert(c, false, false);
    TestAccess::openManifest(c.manifest);
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    wxButton& play = TestAccess::playButton(*viewer);

    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_EQ("Pause", play.GetLabel());
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_EQ("Play", play.GetLabel());

    // Scrubbing while playing stops playback and shows that frame.
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    wxSlider& scrubber = TestAccess::scrubber(*viewer);
    scrubber.SetValue(3);
    wxCommandEvent moved(wxEVT_SLIDER, scrubber.GetId());
    moved.SetEventObject(&scrubber);
    scrubber.HandleWindowEvent(moved);
    EXPECT_EQ("Play", play.GetLabel());
    EXPECT_FALSE(TestAccess::animation(*viewer)->isPlaying());
    settle();
    EXPECT_EQ(3, scrubber.GetValue());

    // With Loop, a finished pass starts again.
    click(TestAccess::loop(*viewer), true);
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    bool restarted = false;
    for (int i = 0; i < 100 && !restarted; i++) {
        settle(20);
        restarted = TestAccess::animation(*viewer)->isPlaying() && scrubber.GetValue() < 3;
    }
    EXPECT_TRUE(restarted) << "the pass end brought playback back from the start";
    click(TestAccess::loop(*viewer), false);
    closeViewer(*viewer);
}

void moveScrubber(ViewerFrame& viewer, int frame) {
    wxSlider& scrubber = TestAccess::scrubber(viewer);
    scrubber.SetValue(frame);
    wxCommandEvent moved(wxEVT_SLIDER, scrubber.GetId());
    moved.SetEventObject(&scrubber);
    scrubber.HandleWindowEvent(moved);
}

// Whether the shown frame moves on within about half a second.
bool framesAdvance(ViewerFrame& viewer) {
    settle(20);
    const int from = TestAccess::scrubber(viewer).GetValue();
    for (int i = 0; i < 25; i++) {
        settle(20);
        if (TestAccess::scrubber(viewer).GetValue() != from) {
            return true;
        }
    }
    return false;
}

TEST(Viewer, ALoopingFileStaysPlayingAcrossPassEnds) {
    Conversion c;
    convert(c, true, false);
    TestAccess::openManifest(c.manifest);
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    wxButton& play = TestAccess::playButton(*viewer);
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    settle(500); // several passes of 20 ms frames
    EXPECT_EQ("Pause", play.GetLabel()) << "still playing after the first pass";
    EXPECT_TRUE(TestAccess::animation(*viewer)->isPlaying());
    EXPECT_TRUE(framesAdvance(*viewer));
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_EQ("Play", play.GetLabel());
    EXPECT_FALSE(framesAdvance(*viewer)) << "Pause pauses it";
    closeViewer(*viewer);
}

TEST(Viewer, PlayAfterPauseAndAScrubPlaysAgain) {
    for (bool looping : {true, false}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        Conversion c;
        convert(c, looping, false);
        TestAccess::openManifest(c.manifest);
        ViewerFrame* viewer = TestAccess::viewer();
        ASSERT_NE(nullptr, viewer);
        wxButton& play = TestAccess::playButton(*viewer);
        pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
        settle(60);
        pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
        EXPECT_EQ("Play", play.GetLabel());
        moveScrubber(*viewer, 2);
        settle();
        EXPECT_EQ(2, TestAccess::scrubber(*viewer).GetValue());
        pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
        EXPECT_EQ("Pause", play.GetLabel());
        EXPECT_TRUE(framesAdvance(*viewer)) << "Play plays again";
        closeViewer(*viewer);
    }
}

TEST(Viewer, AMissingFileIsALoadErrorAndAnotherDeviceStillPlays) {
    Conversion c;
    convert(c, true, true);
    ViewerFrame* viewer = nullptr;
    // "ALPHA WATCH" and "Alpha Watch" both map to the part number with no
    // file; whichever is first is chosen at once.
    wxString message, caption;
    wxTEST_DIALOG(TestAccess::openManifest(c.manifest), ExpectMessage(&message, &caption));
    EXPECT_EQ("Load Error", caption);
    EXPECT_EQ("Unable to load animation. Please regenerate the animation and try again.", message);
    viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    wxChoice& devices = TestAccess::deviceChoice(*viewer);
    ASSERT_EQ(4u, devices.GetCount());
    EXPECT_EQ("Alpha Watch", devices.GetString(0));

    devices.SetSelection(2); // Gamma One
    wxCommandEvent chosen(wxEVT_CHOICE, devices.GetId());
    chosen.SetEventObject(&devices);
    devices.HandleWindowEvent(chosen);
    ASSERT_NE(nullptr, TestAccess::animation(*viewer));
    EXPECT_TRUE(TestAccess::animation(*viewer)->isOk());
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_EQ("Pause", TestAccess::playButton(*viewer).GetLabel());
    settle(100);
    closeViewer(*viewer); // while the looping animation plays
    EXPECT_TRUE(TestAccess::frame().IsShown());
}

TEST(Viewer, AManifestWithoutKnownDevicesShowsAnEmptyViewer) {
    TempDir dir;
    writeFile(dir.file("clip.tvm"), "# Output File Path: .\n100-Q9999-99=clip_x.bin\n");
    wxString message, caption;
    wxTEST_DIALOG(TestAccess::openManifest(dir.file("clip.tvm")),
                  ExpectMessage(&message, &caption));
    EXPECT_EQ("Load Error", caption);
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    EXPECT_EQ(0u, TestAccess::deviceChoice(*viewer).GetCount());
    EXPECT_EQ(nullptr, TestAccess::animation(*viewer));
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK); // nothing to play: no crash
    EXPECT_EQ("Play", TestAccess::playButton(*viewer).GetLabel());
    closeViewer(*viewer);
}

TEST(Viewer, CancellingLoadAnimationChangesNothing) {
    ChooserSeen seen;
    wxCommandEvent load(wxEVT_MENU, Tavisto::EVENT_ID_LOAD_ANIMATION);
    wxTEST_DIALOG(TestAccess::frame().ProcessWindowEvent(load), CancelFileDialog(&seen));
    EXPECT_EQ("Select a tavisto manifest file", seen.message);
    EXPECT_EQ("Tavisto Manifest (tvm)|*.tvm", seen.wildcard);
    EXPECT_TRUE(TestAccess::frame().IsShown());
    EXPECT_EQ(nullptr, TestAccess::viewer());
}

} // namespace
