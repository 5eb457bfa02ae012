// The viewer: Load Animation on a converter-made folder, playback controls,
// device choice, "Close".
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/display.h>
#include <wx/filedlg.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gif_writer.h"
#include "gui_test_support.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_FrameView.h"
#include "temp_dir.h"
#include "viewer_fixture.h"

using Tavisto::TestAccess;
using Tavisto::ViewerFrame;
using namespace guitest;

namespace {

using testclips::Conversion;
// Each viewer test starts from its own converted folder.
using Viewer = ViewerFixture;
using testclips::writeConversion;

void convert(Conversion& c, bool looping, bool withMissingDevice, int delayMs = 20, int width = 40,
             int height = 30) {
    cvt::Clip clip = testclips::painted(
        width, height, 6,
        [](int n, int x, int, uint8_t* px) {
            px[0] = (uint8_t)(x == n * 6 ? 255 : 40);
            px[1] = 90;
            px[2] = (uint8_t)(n * 40);
            px[3] = 255;
        },
        delayMs);
    clip.looping = looping;
    writeConversion(c, clip,
                    {{"gamma", "100-Q3004-00", cvt::PixelKind::Argb2222},
                     {"beta", "100-Q1172-00", cvt::PixelKind::Rgb332},
                     {"mono", "100-Q1530-00", cvt::PixelKind::Mono}},
                    width, height, "# Compression Level: 5\n",
                    // Alpha Watch: listed, but no file
                    withMissingDevice ? "100-Q3001-00=clip_alpha.bin\n" : "");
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

TEST_F(Viewer, LoadAnimationOpensTheViewerAtFrameZero) {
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

TEST_F(Viewer, PlayPauseLoopAndScrubbing) {
    // Frames of a second: a pass outlasts any stall of this thread, so each
    // toggle below finds playback where the previous one left it.
    convert(c, false, false, 1000);
    ViewerFrame* viewer = open();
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
    // Frames 4 and 5 take two seconds; frames 0 to 2 of the next pass are
    // on screen for three more, so a late look still sees them.
    bool restarted = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!restarted && std::chrono::steady_clock::now() < until) {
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

// Whether the shown frame moves on. The limit only ends a wait for
// playback that has stopped; a playing file answers at its next frame.
bool framesAdvance(ViewerFrame& viewer) {
    settle(20);
    const int from = TestAccess::scrubber(viewer).GetValue();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        settle(20);
        if (TestAccess::scrubber(viewer).GetValue() != from) {
            return true;
        }
    }
    return false;
}

// Whether the shown frame stops moving: frames already on their way when
// playback paused may still land, so it waits for a stretch of half a second
// without a change (a file still playing at 20 ms a frame never gives one)
// rather than for a fixed time after the pause.
bool framesComeToRest(ViewerFrame& viewer) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(10);
    int shown = TestAccess::scrubber(viewer).GetValue();
    auto since = Clock::now();
    while (Clock::now() < until) {
        settle(20);
        const int now = TestAccess::scrubber(viewer).GetValue();
        if (now != shown) {
            shown = now;
            since = Clock::now();
        } else if (Clock::now() - since >= std::chrono::milliseconds(500)) {
            return true;
        }
    }
    return false;
}

TEST_F(Viewer, ALoopingFileStaysPlayingAcrossPassEnds) {
    convert(c, true, false);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    wxButton& play = TestAccess::playButton(*viewer);
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    settle(500); // several passes of 20 ms frames
    EXPECT_EQ("Pause", play.GetLabel()) << "still playing after the first pass";
    EXPECT_TRUE(TestAccess::animation(*viewer)->isPlaying());
    EXPECT_TRUE(framesAdvance(*viewer));
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_EQ("Play", play.GetLabel());
    EXPECT_TRUE(framesComeToRest(*viewer)) << "Pause pauses it";
    closeViewer(*viewer);
}

TEST_F(Viewer, PlayAfterPauseAndAScrubPlaysAgain) {
    for (bool looping : {true, false}) {
        SCOPED_TRACE(looping ? "looping" : "once");
        Conversion c;
        // Frames of a second: the once file cannot end between Play and
        // Pause however long this thread stalls in between.
        convert(c, looping, false, 1000);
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

void menu(ViewerFrame& viewer, int id, bool checked = false) {
    wxMenu& view = TestAccess::viewMenu(viewer);
    if (view.FindItem(id)->IsCheckable()) {
        view.Check(id, checked);
    }
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&viewer);
    viewer.HandleWindowEvent(event);
}

wxSize content(ViewerFrame& viewer) {
    return TestAccess::panel(viewer).contentSize();
}

TEST_F(Viewer, ZoomGrowsTheWindowWithinTheDisplayAndEveryViewerOpensAt1x) {
    convert(c, false, false);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    // The screen and its one-pixel outline.
    EXPECT_EQ(wxSize(42, 32), content(*viewer));
    const wxSize before = viewer->GetClientSize();
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    EXPECT_EQ(wxSize(122, 92), content(*viewer));
    EXPECT_EQ(wxSize(122, 92), TestAccess::panel(*viewer).GetMinSize());
    EXPECT_GE(TestAccess::scroller(*viewer).GetClientSize().GetHeight(), 92);
    EXPECT_GT(viewer->GetClientSize().GetHeight(), before.GetHeight()) << "the window grows";
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_OUT);
    EXPECT_EQ(wxSize(82, 62), content(*viewer));
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ACTUAL_SIZE);
    EXPECT_EQ(wxSize(42, 32), content(*viewer));
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_OUT);
    EXPECT_EQ(wxSize(42, 32), content(*viewer)) << "1x is the least";
    for (int i = 0; i < 10; i++) {
        menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    }
    EXPECT_EQ(wxSize(322, 242), content(*viewer)) << "8x is the most";
    closeViewer(*viewer);

    // A new viewer opens at 1x, whatever the last one showed (nothing is
    // kept in a settings file); zoomed past the display, a large screen
    // scrolls inside a window that fits on it.
    Conversion large;
    convert(large, false, false, 20, 200, 160);
    TestAccess::openManifest(large.manifest);
    viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    EXPECT_EQ(wxSize(202, 162), content(*viewer));
    for (int i = 0; i < 10; i++) {
        menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    }
    EXPECT_EQ(wxSize(1602, 1282), content(*viewer));
    const wxRect display = wxDisplay(0u).GetClientArea();
    EXPECT_LE(viewer->GetSize().GetWidth(), display.GetWidth());
    EXPECT_LE(viewer->GetSize().GetHeight(), display.GetHeight());
    EXPECT_LT(TestAccess::scroller(*viewer).GetClientSize().GetHeight(), 1282);
    closeViewer(*viewer);
}

// Zoomed, then the block map turned on: the window grows only within the
// display, the bytes strip and Close stay on it, and the picture scrolls.
TEST_F(Viewer, TheBlockMapAtTwiceStaysOnTheDisplay) {
    Conversion large;
    convert(large, false, false, 20, 454, 454);
    TestAccess::openManifest(large.manifest);
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    settle();
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_BLOCK_MAP, true);
    settle();
    const wxRect area = wxDisplay(0u).GetClientArea();
    EXPECT_LE(viewer->GetSize().GetHeight(), area.GetHeight());
    EXPECT_LE(viewer->GetSize().GetWidth(), area.GetWidth());
    Tavisto::FrameBars& bars = TestAccess::bars(*viewer);
    ASSERT_TRUE(bars.IsShown());
    const wxRect strip(viewer->ScreenToClient(bars.GetScreenPosition()), bars.GetSize());
    EXPECT_GT(strip.GetHeight(), 0);
    EXPECT_LE(strip.GetBottom(), viewer->GetClientSize().GetHeight()) << "the strip is whole";
    wxScrolledWindow& scroller = TestAccess::scroller(*viewer);
    EXPECT_LT(scroller.GetClientSize().GetHeight(), content(*viewer).GetHeight())
        << "the picture scrolls";
    menu(*viewer, Tavisto::EVENT_ID_VIEW_BLOCK_MAP, false);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ACTUAL_SIZE);
    closeViewer(*viewer);
}

TEST_F(Viewer, BlockMapBarsStatusLineAndGrid) {
    convert(c, false, false);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    settle();
    const wxString status = TestAccess::status(*viewer).GetLabel();
    EXPECT_TRUE(status.StartsWith(wxString::Format("Frame 1 / %d", c.frames))) << status;
    EXPECT_NE(wxNOT_FOUND, status.Find("pack level")) << status;
    EXPECT_TRUE(status.EndsWith(Tavisto::zoomText(Tavisto::kMinZoom))) << status;
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    EXPECT_TRUE(
        TestAccess::status(*viewer).GetLabel().EndsWith(Tavisto::zoomText(Tavisto::kMinZoom + 1)))
        << "the zoom follows";
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ACTUAL_SIZE);

    menu(*viewer, Tavisto::EVENT_ID_VIEW_GRID, true);
    EXPECT_TRUE(TestAccess::grid(TestAccess::panel(*viewer)));
    menu(*viewer, Tavisto::EVENT_ID_VIEW_GRID, false);
    EXPECT_FALSE(TestAccess::grid(TestAccess::panel(*viewer)));

    Tavisto::FrameBars& bars = TestAccess::bars(*viewer);
    EXPECT_FALSE(bars.IsShown());
    menu(*viewer, Tavisto::EVENT_ID_VIEW_BLOCK_MAP, true);
    EXPECT_TRUE(bars.IsShown());
    // 40 x 30: 10 blocks across, 8 down.
    EXPECT_EQ(80u, TestAccess::kinds(TestAccess::panel(*viewer)).size());
    const std::vector<uint64_t>& bytes = TestAccess::barBytes(bars);
    ASSERT_EQ((size_t)c.frames, bytes.size());
    uint64_t total = 30;
    for (uint64_t b : bytes) {
        total += b;
    }
    EXPECT_EQ(readFile(c.dir.file("clip_beta.bin")).size(), total) << "the bars add up to the file";

    // Clicking a bar shows its frame.
    const int width = bars.GetClientSize().GetWidth();
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    click.m_x = Tavisto::barColumns(3, width, bytes.size()).first;
    click.m_y = Tavisto::FrameBars::kLegendHeight + 5;
    click.m_leftDown = true;
    bars.HandleWindowEvent(click);
    settle();
    EXPECT_EQ(3, TestAccess::scrubber(*viewer).GetValue());
    EXPECT_EQ(3u, TestAccess::currentBar(bars));
    EXPECT_TRUE(TestAccess::status(*viewer).GetLabel().StartsWith("Frame 4 /"));

    menu(*viewer, Tavisto::EVENT_ID_VIEW_BLOCK_MAP, false);
    EXPECT_FALSE(bars.IsShown());
    EXPECT_TRUE(TestAccess::kinds(TestAccess::panel(*viewer)).empty());
    closeViewer(*viewer);
}

TEST_F(Viewer, CompareWithSourceSetsTheSourceBesideTheFrame) {
    convert(c, false, false);
    // The manifest names clip.gif; without it there is nothing to compare.
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    wxString message, caption;
    wxTEST_DIALOG(menu(*viewer, Tavisto::EVENT_ID_VIEW_COMPARE, true),
                  ExpectMessage(&message, &caption));
    EXPECT_EQ("Compare with Source", caption);
    EXPECT_NE(wxNOT_FOUND, message.Find("clip.gif")) << message;
    EXPECT_FALSE(TestAccess::viewMenu(*viewer).IsChecked(Tavisto::EVENT_ID_VIEW_COMPARE));
    EXPECT_EQ(wxSize(42, 32), content(*viewer));

    GifFrame f;
    f.width = 40, f.height = 30;
    f.indices.assign(40 * 30, 1);
    writeGif(c.dir.file("clip.gif"), 40, 30, {{0, 0, 0}, {40, 90, 200}}, {f, f}, 0);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_COMPARE, true);
    settle();
    EXPECT_TRUE(TestAccess::viewMenu(*viewer).IsChecked(Tavisto::EVENT_ID_VIEW_COMPARE));
    const wxImage& source = TestAccess::source(TestAccess::panel(*viewer));
    ASSERT_TRUE(source.IsOk());
    EXPECT_EQ(wxSize(40, 30), source.GetSize());
    EXPECT_EQ(wxColour(40, 90, 200),
              wxColour(source.GetRed(5, 5), source.GetGreen(5, 5), source.GetBlue(5, 5)));
    // Each side is named above it: the device and its pixel kind, and the
    // source; a side is as wide as its screen, or its name where wider.
    Tavisto::AnimationPanel& panel = TestAccess::panel(*viewer);
    const wxString screenLabel = TestAccess::screenLabel(panel);
    EXPECT_TRUE(screenLabel.StartsWith(TestAccess::deviceChoice(*viewer).GetStringSelection()))
        << screenLabel;
    EXPECT_TRUE(screenLabel.EndsWith(wxString::FromUTF8(" \xC2\xB7 RGB332"))) << screenLabel;
    EXPECT_EQ("Source", TestAccess::sourceLabel(panel));
    const int labelRow = panel.labelHeight();
    EXPECT_GT(labelRow, 8);
    const int left = std::max(42, panel.GetTextExtent(screenLabel).GetWidth() + 2);
    const int right = std::max(42, panel.GetTextExtent("Source").GetWidth() + 2);
    EXPECT_EQ(wxSize(left + Tavisto::AnimationPanel::kGap + right, 32 + labelRow),
              content(*viewer));
    EXPECT_NE(wxNOT_FOUND, TestAccess::status(*viewer).GetLabel().Find("seen "))
        << TestAccess::status(*viewer).GetLabel();
    EXPECT_NE(wxNOT_FOUND, TestAccess::status(*viewer).GetLabel().Find("PSNR"))
        << TestAccess::status(*viewer).GetLabel();
    menu(*viewer, Tavisto::EVENT_ID_VIEW_COMPARE, false);
    EXPECT_EQ(wxSize(42, 32), content(*viewer));
    closeViewer(*viewer);
}

// At any zoom both panes can be seen whole: the window grows to the
// display's edge, and past it the picture scrolls.
TEST_F(Viewer, CompareAtEveryZoomShowsBothPanesOrScrolls) {
    convert(c, false, false, 20, 300, 200);
    GifFrame f;
    f.width = 300, f.height = 200;
    f.indices.assign(300 * 200, 1);
    writeGif(c.dir.file("clip.gif"), 300, 200, {{0, 0, 0}, {40, 90, 200}}, {f, f}, 0);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    // The scroll bars stay on screen: GTK's overlay bars would show only
    // under a moving pointer, and the source pane look cut off.
    GtkWidget* bars = TestAccess::scroller(*viewer).GetHandle();
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(bars));
    EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(GTK_SCROLLED_WINDOW(bars)));
    const wxRect area = wxDisplay(0u).GetClientArea();
    for (int zoom = 1; zoom <= 4; zoom++) {
        // Compare turned on at this zoom, as a user would after zooming.
        menu(*viewer, Tavisto::EVENT_ID_VIEW_COMPARE, false);
        settle();
        menu(*viewer, Tavisto::EVENT_ID_VIEW_COMPARE, true);
        settle();
        const wxSize whole = content(*viewer);
        wxScrolledWindow& scroller = TestAccess::scroller(*viewer);
        const wxSize seen = scroller.GetClientSize();
        const wxSize reach = scroller.GetVirtualSize();
        EXPECT_GE(reach.GetWidth(), whole.GetWidth()) << "zoom " << zoom;
        EXPECT_GE(reach.GetHeight(), whole.GetHeight()) << "zoom " << zoom;
        // What does not fit scrolls: a scroll bar where the panes are wider
        // or taller than the part on screen.
        scroller.Scroll(100000, 100000);
        settle();
        const wxPoint start = scroller.CalcUnscrolledPosition(wxPoint(0, 0));
        EXPECT_EQ(std::max(0, whole.GetWidth() - seen.GetWidth()) > 0, start.x > 0)
            << "zoom " << zoom << ": " << seen.GetWidth() << " of " << whole.GetWidth();
        EXPECT_EQ(std::max(0, whole.GetHeight() - seen.GetHeight()) > 0, start.y > 0)
            << "zoom " << zoom << ": " << seen.GetHeight() << " of " << whole.GetHeight();
        // Scrolled to its end, the far edge of the source pane is in view.
        EXPECT_GE(start.x + seen.GetWidth(), whole.GetWidth()) << "zoom " << zoom;
        EXPECT_GE(start.y + seen.GetHeight(), whole.GetHeight()) << "zoom " << zoom;
        scroller.Scroll(0, 0);
        // The window stays within the display.
        EXPECT_LE(viewer->GetSize().GetWidth(), area.GetWidth()) << "zoom " << zoom;
        EXPECT_LE(viewer->GetSize().GetHeight(), area.GetHeight()) << "zoom " << zoom;
        menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    }
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ACTUAL_SIZE);
    closeViewer(*viewer);
}

TEST_F(Viewer, AMissingFileIsALoadErrorAndAnotherDeviceStillPlays) {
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

// A device whose file cannot be loaded: the Load Error box, then a viewer
// of its usual size that keeps the failed animation in place (it can
// neither play nor step) and the previous frame on the panel, and says
// which file failed and why. A file that decodes is shown whatever its
// size, and of another depth than the description's unless it is an
// 8-bit file on a screen that is not (its colours are the device's kind).
TEST_F(Viewer, AFailedDeviceSaysWhyAndTheViewerStaysUsable) {
    cvt::Clip clip;
    for (int n = 0; n < 3; n++) {
        clip.frames.emplace_back(40, 30);
        std::fill(clip.frames.back().rgba.begin(), clip.frames.back().rgba.end(), 200);
        clip.delaysMs.push_back(40);
    }
    // Gamma One's description gives no resolution; Beta Band's screen is
    // 48x40, and its file 40x30.
    writeConversion(c, clip,
                    {{"gamma", "100-Q3004-00", cvt::PixelKind::Argb2222},
                     {"beta", "100-Q1172-00", cvt::PixelKind::Rgb332}},
                    40, 30, "");
    std::string manifest = readFile(c.manifest);
    manifest.replace(manifest.find("# Resolution: 40x30\n"), 20, "");
    writeFile(c.dir.file("clip_alpha.bin"), ""); // missing: not written below
    remove(c.dir.file("clip_alpha.bin").c_str());
    writeFile(c.dir.file("clip_upper.bin"), "short");
    writeFile(c.dir.file("clip_mono.bin"), readFile(c.dir.file("clip_beta.bin"))); // 8-bit
    writeFile(c.manifest, manifest + "100-Q3001-00=clip_alpha.bin\n100-Q3002-00=clip_upper.bin\n" +
                              "100-Q1530-00=clip_mono.bin\n");

    wxString message, caption;
    wxTEST_DIALOG(TestAccess::openManifest(c.manifest), ExpectMessage(&message, &caption));
    EXPECT_EQ("Load Error", caption) << "the box stays as it was";
    EXPECT_EQ("Unable to load animation. Please regenerate the animation and try again.", message);
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    wxChoice& devices = TestAccess::deviceChoice(*viewer);
    const struct {
        const char* device;
        const char* reason; // "" for a good one
        bool kept;          // a failed animation object stays in place
    } cases[] = {
        {"Alpha Watch", "clip_alpha.bin is missing from the output folder.", true},
        {"ALPHA WATCH", "clip_upper.bin is too short to be an animation file (5 bytes).", true},
        {"beta Band", "", true},
        {"Mono", "clip_mono.bin was made for a 8-bit screen; this device's is 1-bit.", false},
        {"Gamma\xE2\x84\xA2 One", "", true},
        {"Alpha Watch", "clip_alpha.bin is missing from the output folder.", true},
    };
    wxImage previous;
    for (const auto& k : cases) {
        const int index = devices.FindString(wxString::FromUTF8(k.device), true);
        ASSERT_NE(wxNOT_FOUND, index) << k.device;
        if (devices.GetSelection() != index) {
            devices.SetSelection(index);
            wxCommandEvent chosen(wxEVT_CHOICE, devices.GetId());
            chosen.SetEventObject(&devices);
            if (*k.reason != '\0') {
                wxTEST_DIALOG(devices.HandleWindowEvent(chosen), ExpectMessage(&message, &caption));
                EXPECT_EQ("Load Error", caption) << k.device;
            } else {
                devices.HandleWindowEvent(chosen);
            }
        }
        settle();
        const bool good = *k.reason == '\0';
        wxMenu& view = TestAccess::viewMenu(*viewer);
        EXPECT_EQ(good, TestAccess::playButton(*viewer).IsEnabled()) << k.device;
        EXPECT_EQ(good, TestAccess::scrubber(*viewer).IsEnabled()) << k.device;
        EXPECT_EQ(good, view.IsEnabled(Tavisto::EVENT_ID_VIEW_BLOCK_MAP)) << k.device;
        EXPECT_TRUE(devices.IsEnabled()) << "another device can be chosen";
        // Its usual size: the picture keeps a screen's room, and the reason
        // is read whole.
        const wxSize picture = TestAccess::panel(*viewer).contentSize();
        EXPECT_GE(picture.GetWidth(), 36) << k.device;
        EXPECT_GE(picture.GetHeight(), 30) << k.device;
        wxStaticText& status = TestAccess::status(*viewer);
        const wxImage& shown = TestAccess::image(TestAccess::panel(*viewer));
        if (good) {
            ASSERT_NE(nullptr, TestAccess::animation(*viewer));
            EXPECT_TRUE(TestAccess::animation(*viewer)->isOk()) << k.device;
            EXPECT_TRUE(status.GetLabel().StartsWith("Frame ")) << status.GetLabel();
            ASSERT_TRUE(shown.IsOk()) << k.device;
            previous = shown.Copy();
            continue;
        }
        if (k.kept) {
            ASSERT_NE(nullptr, TestAccess::animation(*viewer)) << k.device;
            EXPECT_FALSE(TestAccess::animation(*viewer)->isOk()) << k.device;
        } else {
            EXPECT_EQ(nullptr, TestAccess::animation(*viewer)) << "not to be played";
        }
        if (previous.IsOk()) {
            ASSERT_TRUE(shown.IsOk()) << k.device << ": the previous frame stays";
            EXPECT_EQ(0, memcmp(previous.GetData(), shown.GetData(),
                                (size_t)previous.GetWidth() * previous.GetHeight() * 3))
                << k.device;
        }
        EXPECT_EQ(wxString::FromUTF8(k.reason), status.GetLabel()) << k.device;
        EXPECT_TRUE(status.IsShown());
        EXPECT_GE(status.GetSize().GetWidth(), status.GetTextExtent(status.GetLabel()).GetWidth())
            << k.device;
        pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
        settle();
        EXPECT_EQ("Play", TestAccess::playButton(*viewer).GetLabel()) << "nothing plays";
    }
    closeViewer(*viewer);
}

TEST_F(Viewer, AManifestWithoutKnownDevicesShowsAnEmptyViewer) {
    TempDir dir;
    writeFile(dir.file("clip.tvm"), "# Output File Path: .\n100-Q9999-99=clip_x.bin\n");
    wxString message, caption;
    wxTEST_DIALOG(TestAccess::openManifest(dir.file("clip.tvm")),
                  ExpectMessage(&message, &caption));
    EXPECT_EQ("Load Error", caption);
    // Without a video file the viewer's manifest is "<output>/.tvm": its
    // failed open is the toolkit's to report, once, and nothing else is.
    ASSERT_EQ(1u, guitest::toolkitErrors().size());
    EXPECT_TRUE(guitest::toolkitErrors()[0].Contains(".tvm")) << guitest::toolkitErrors()[0];
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    EXPECT_EQ(0u, TestAccess::deviceChoice(*viewer).GetCount());
    EXPECT_EQ(nullptr, TestAccess::animation(*viewer));
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK); // nothing to play: no crash
    EXPECT_EQ("Play", TestAccess::playButton(*viewer).GetLabel());
    closeViewer(*viewer);
}

TEST_F(Viewer, CancellingLoadAnimationChangesNothing) {
    ChooserSeen seen;
    wxCommandEvent load(wxEVT_MENU, Tavisto::EVENT_ID_LOAD_ANIMATION);
    wxTEST_DIALOG(TestAccess::frame().ProcessWindowEvent(load), CancelFileDialog(&seen));
    EXPECT_EQ("Select a tavisto manifest file", seen.message);
    EXPECT_EQ("Tavisto Manifest (tvm)|*.tvm", seen.wildcard);
    EXPECT_TRUE(TestAccess::frame().IsShown());
    EXPECT_EQ(nullptr, TestAccess::viewer());
}

// A conversion for four devices of four kinds, two of them at their own
// frame rates, from a GIF kept beside it as the source; screens of 40x30,
// or `screen` pixels square.
void convertFourKinds(Conversion& c, int screen = 0) {
    std::vector<GifFrame> frames(6);
    for (int n = 0; n < 6; n++) {
        frames[n].width = 40, frames[n].height = 30;
        frames[n].delayCs = 2;
        for (int i = 0; i < 40 * 30; i++) {
            frames[n].indices.push_back((uint8_t)(i % 40 == n * 6 ? 1 : i / 40 < 15 ? 2 : 3));
        }
    }
    writeGif(c.dir.file("clip.gif"), 40, 30,
             {{0, 0, 0}, {248, 252, 248}, {200, 40, 40}, {40, 88, 200}}, frames, -1);
    cvt::Settings settings;
    settings.sourcePath = c.dir.file("clip.gif");
    cvt::Clip clip;
    std::string error;
    ASSERT_TRUE(cvt::readSource(settings, clip, error)) << error;
    const int width = screen > 0 ? screen : 40, height = screen > 0 ? screen : 30;
    writeConversion(c, clip,
                    {{"alpha", "100-Q3001-00", cvt::PixelKind::Palette16},
                     {"beta", "100-Q1172-00", cvt::PixelKind::Rgb332},
                     {"gamma", "100-Q3004-00", cvt::PixelKind::Argb2222, 25},
                     {"mono", "100-Q1530-00", cvt::PixelKind::Mono, 10}},
                    width, height, "");
}

void scrubTo(ViewerFrame& viewer, int frame) {
    wxSlider& scrubber = TestAccess::scrubber(viewer);
    scrubber.SetValue(frame);
    wxCommandEvent event(wxEVT_SLIDER, scrubber.GetId());
    event.SetEventObject(&scrubber);
    event.SetInt(frame);
    scrubber.HandleWindowEvent(event);
}

// View > All Devices: every device in one grid, in display order, at the
// viewer's zoom, each labelled with its kind, size and fidelity.
TEST_F(Viewer, AllDevicesShowsEveryDeviceLabelledInOneGrid) {
    convertFourKinds(c);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    wxMenu& view = TestAccess::viewMenu(*viewer);
    EXPECT_TRUE(
        view.FindItem(Tavisto::EVENT_ID_VIEW_ALL_DEVICES)->GetItemLabel().Contains("Ctrl+A"));
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, true);
    Tavisto::DeviceGrid* grid = TestAccess::deviceGrid(*viewer);
    ASSERT_NE(nullptr, grid);
    EXPECT_FALSE(TestAccess::deviceChoice(*viewer).IsShown());
    EXPECT_FALSE(view.IsEnabled(Tavisto::EVENT_ID_VIEW_BLOCK_MAP)) << "one device's views";
    EXPECT_FALSE(view.IsEnabled(Tavisto::EVENT_ID_VIEW_COMPARE));

    ASSERT_EQ(4u, TestAccess::cells(*grid));
    const char* names[] = {"Alpha Watch", "beta Band", "Gamma\xE2\x84\xA2 One", "Mono"};
    const char* kinds[] = {"16-bit", "RGB332", "ARGB2222", "1-bit"};
    const char* files[] = {"clip_alpha.bin", "clip_beta.bin", "clip_gamma.bin", "clip_mono.bin"};
    for (size_t i = 0; i < 4; i++) {
        const auto& cell = TestAccess::cell(*grid, i);
        EXPECT_EQ(names[i], cell.name->GetLabel().utf8_string());
        const wxString details = cell.details->GetLabel();
        const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
        const wxString size =
            Tavisto::byteSize((double)std::filesystem::file_size(c.dir.file(files[i])));
        EXPECT_TRUE(details.StartsWith(kinds[i] + dot + size + "\nseen ")) << details;
        EXPECT_NE(wxNOT_FOUND, details.Find(dot + "PSNR ")) << details;
        EXPECT_TRUE(details.EndsWith(" dB")) << details;
        EXPECT_EQ(Tavisto::kMinZoom, cell.panel->getZoom());
        if (i > 0) {
            // Small screens: one row, left to right.
            const wxPoint before = TestAccess::cell(*grid, i - 1).box->GetPosition();
            EXPECT_EQ(before.y, cell.box->GetPosition().y);
            EXPECT_LT(before.x, cell.box->GetPosition().x);
        }
    }
    // The grid's status line: the clock's frame and time, and the zoom.
    const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
    wxStaticText& status = TestAccess::status(*viewer);
    EXPECT_TRUE(status.IsShown());
    EXPECT_EQ(Tavisto::gridStatus(grid->shownFrame(), grid->frames(), grid->periodMs()) + dot +
                  Tavisto::zoomText(Tavisto::kMinZoom),
              status.GetLabel());
    TestAccess::scrubber(*viewer).SetValue(2);
    wxCommandEvent moved(wxEVT_SLIDER, TestAccess::scrubber(*viewer).GetId());
    TestAccess::scrubber(*viewer).HandleWindowEvent(moved);
    EXPECT_TRUE(status.GetLabel().StartsWith(wxString::Format("Frame 3 / %zu", grid->frames())))
        << status.GetLabel();
    const int zoom = Tavisto::kMinZoom;
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ZOOM_IN);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(std::min(zoom + 1, Tavisto::kMaxZoom),
                  TestAccess::cell(*grid, i).panel->getZoom());
    }
    EXPECT_TRUE(
        status.GetLabel().EndsWith(Tavisto::zoomText(std::min(zoom + 1, Tavisto::kMaxZoom))))
        << status.GetLabel();
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ACTUAL_SIZE);
    closeViewer(*viewer);
}

// The window grows to show as many columns as the display holds, whatever
// size the single device's view had.
TEST_F(Viewer, AllDevicesOpensWideEnoughForItsColumns) {
    convertFourKinds(c, 360);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, true);
    Tavisto::DeviceGrid* grid = TestAccess::deviceGrid(*viewer);
    ASSERT_NE(nullptr, grid);
    const wxRect display = wxDisplay((unsigned)0).GetClientArea();
    ASSERT_LE(grid->contentSize().GetWidth() + 60, display.GetWidth())
        << "the display should hold the grid's columns";
    EXPECT_GE(grid->GetClientSize().GetWidth(), grid->contentSize().GetWidth());
    EXPECT_GT(TestAccess::cell(*grid, 1).box->GetPosition().x,
              TestAccess::cell(*grid, 0).box->GetPosition().x)
        << "more than one column";
    closeViewer(*viewer);
}

// One scrubber and one Play/Pause drive every device: each shows the frame
// of the moment by its own frame rate; leaving the grid goes back to the
// device last picked in it.
// All Devices (Ctrl+A) takes the single view away at once and says what
// it is doing, with a busy cursor, while every file is decoded; then the
// grid is drawn.
TEST_F(Viewer, AllDevicesSaysItIsDecodingAtOnce) {
    convertFourKinds(c);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    bool cueSeen = false;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (TestAccess::deviceGrid(*viewer) == nullptr &&
            TestAccess::status(*viewer).GetLabel() == "Decoding every device's file..." &&
            !TestAccess::scroller(*viewer).IsShown() && wxIsBusy()) {
            cueSeen = true;
        }
    });
    watch.Start(1);
    settle(10);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, true);
    watch.Stop();
    EXPECT_TRUE(cueSeen) << "the cue is on screen before the grid";
    ASSERT_NE(nullptr, TestAccess::deviceGrid(*viewer));
    EXPECT_FALSE(wxIsBusy());
    EXPECT_TRUE(TestAccess::status(*viewer).GetLabel().StartsWith("Frame 1 / "))
        << TestAccess::status(*viewer).GetLabel();
    closeViewer(*viewer);
}

// A looping file loops in the grid too, with Loop off, as it does alone.
TEST_F(Viewer, ALoopingFileLoopsInTheGridToo) {
    convert(c, true, false);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, true);
    Tavisto::DeviceGrid* grid = TestAccess::deviceGrid(*viewer);
    ASSERT_NE(nullptr, grid);
    ASSERT_FALSE(TestAccess::loop(*viewer).GetValue());
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    bool wrapped = false;
    size_t last = grid->shownFrame();
    for (int i = 0; i < 100 && !wrapped; i++) {
        settle(20);
        wrapped = grid->shownFrame() < last;
        last = grid->shownFrame();
    }
    EXPECT_TRUE(wrapped) << "past its last frame it starts again";
    EXPECT_TRUE(grid->isPlaying());
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_FALSE(grid->isPlaying());
    closeViewer(*viewer);
}

TEST_F(Viewer, AllDevicesStepAndPlayInStepAndLeaveOnThePickedDevice) {
    convertFourKinds(c);
    ViewerFrame* viewer = open();
    ASSERT_NE(nullptr, viewer);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, true);
    Tavisto::DeviceGrid* grid = TestAccess::deviceGrid(*viewer);
    ASSERT_NE(nullptr, grid);
    // The lead is a 20 ms device; the others run at 40 and 100 ms.
    EXPECT_EQ(20u, grid->periodMs());
    const size_t frames = grid->frames();
    ASSERT_GE(frames, 6u);
    EXPECT_EQ((int)frames - 1, TestAccess::scrubber(*viewer).GetMax());
    auto expectInStep = [&](size_t lead) {
        EXPECT_EQ(lead, grid->shownFrame());
        for (size_t i = 0; i < 4; i++) {
            const auto& cell = TestAccess::cell(*grid, i);
            const size_t want =
                Tavisto::frameAtTime(lead, grid->periodMs(), cell.periodMs, cell.frameCount);
            EXPECT_EQ(want, cell.shown) << "cell " << i << " at " << lead;
            ASSERT_LT(want, cell.frames.size());
            EXPECT_TRUE(TestAccess::image(*cell.panel).IsSameAs(cell.frames[want]))
                << "cell " << i << " at " << lead;
        }
    };
    EXPECT_EQ(40u, TestAccess::cell(*grid, 2).periodMs);
    EXPECT_EQ(100u, TestAccess::cell(*grid, 3).periodMs);
    expectInStep(0);
    for (int lead : {5, 2, (int)frames - 1}) {
        scrubTo(*viewer, lead);
        expectInStep((size_t)lead);
    }

    // Played from the start, every device goes through to the end together
    // and stops there (Loop is off).
    scrubTo(*viewer, 0);
    pressButton(*viewer, Tavisto::EVENT_ID_BUTTON_PLAYBACK);
    EXPECT_TRUE(grid->isPlaying());
    EXPECT_EQ("Pause", TestAccess::playButton(*viewer).GetLabel());
    for (int i = 0; i < 400 && grid->isPlaying(); i++) {
        settle(25);
    }
    EXPECT_FALSE(grid->isPlaying());
    EXPECT_EQ("Play", TestAccess::playButton(*viewer).GetLabel());
    EXPECT_EQ((int)frames - 1, TestAccess::scrubber(*viewer).GetValue());
    expectInStep(frames - 1);

    // The transparency grid (Ctrl+T) toggled there: the status line stays
    // the grid's, every cell stays at the end, and so does the scrubber.
    const wxString gridLine = TestAccess::status(*viewer).GetLabel();
    for (bool on : {true, false}) {
        menu(*viewer, Tavisto::EVENT_ID_VIEW_GRID, on);
        settle();
        EXPECT_EQ(gridLine, TestAccess::status(*viewer).GetLabel());
        EXPECT_EQ((int)frames - 1, TestAccess::scrubber(*viewer).GetValue());
        expectInStep(frames - 1);
    }

    // A click on the third cell picks Gamma; leaving the grid shows it.
    wxMouseEvent click(wxEVT_LEFT_DOWN);
    TestAccess::cell(*grid, 2).panel->HandleWindowEvent(click);
    EXPECT_EQ(2, grid->picked());
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, false);
    EXPECT_EQ(nullptr, TestAccess::deviceGrid(*viewer));
    EXPECT_TRUE(TestAccess::deviceChoice(*viewer).IsShown());
    EXPECT_EQ(2, TestAccess::deviceChoice(*viewer).GetSelection());
    EXPECT_TRUE(TestAccess::viewMenu(*viewer).IsEnabled(Tavisto::EVENT_ID_VIEW_BLOCK_MAP));
    settle();
    EXPECT_EQ(0, TestAccess::scrubber(*viewer).GetValue());
    ASSERT_NE(nullptr, TestAccess::animation(*viewer));
    EXPECT_EQ(40u, TestAccess::animation(*viewer)->getMsPerFrame()) << "Gamma's own file";
    closeViewer(*viewer);
}

} // namespace

namespace {

// Every warning GTK, GDK and GLib log while it is alive.
class ToolkitWarnings {
public:
    ToolkitWarnings() {
        for (const char* domain : kDomains) {
            mHandlers.push_back(
                g_log_set_handler(domain,
                                  (GLogLevelFlags)(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL |
                                                   G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                                  &ToolkitWarnings::record, this));
        }
    }
    ~ToolkitWarnings() {
        for (size_t i = 0; i < mHandlers.size(); i++) {
            g_log_remove_handler(kDomains[i], mHandlers[i]);
        }
    }
    const std::vector<std::string>& seen() const { return mSeen; }

private:
    static void record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<ToolkitWarnings*>(self)->mSeen.push_back(std::string(domain ? domain : "") +
                                                             ": " + message);
    }
    static constexpr const char* kDomains[] = {"Gtk",      "Gdk",   "GLib",      "GLib-GObject",
                                               "GLib-GIO", "Pango", "GdkPixbuf", "Atk"};
    std::vector<guint> mHandlers;
    std::vector<std::string> mSeen;
};

// GTK's own About box, which the toolkit shows without a parent.
GtkAboutDialog* aboutBox() {
    GList* all = gtk_window_list_toplevels();
    GtkAboutDialog* found = nullptr;
    for (GList* w = all; w != nullptr; w = w->next) {
        if (GTK_IS_ABOUT_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            found = GTK_ABOUT_DIALOG(w->data);
        }
    }
    g_list_free(all);
    return found;
}

} // namespace

// The main window, the viewer, the grid and the About box open and close
// without a word from the toolkit. The test command also runs this under a
// window manager, where frames are first shown before their decorations
// are known.
TEST(Quiet, EveryWindowOpensAndClosesWithoutToolkitWarnings) {
    ToolkitWarnings warnings;
    TestAccess::frame().Show();
    settle(300);
    Conversion c;
    convertFourKinds(c);
    TestAccess::openManifest(c.manifest);
    ViewerFrame* viewer = TestAccess::viewer();
    ASSERT_NE(nullptr, viewer);
    settle(300);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, true);
    settle(300);
    menu(*viewer, Tavisto::EVENT_ID_VIEW_ALL_DEVICES, false);
    settle(100);
    closeViewer(*viewer);
    settle(300);

    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    TestAccess::frame().ProcessWindowEvent(about);
    settle(300);
    GtkAboutDialog* box = aboutBox();
    ASSERT_NE(nullptr, box);
    EXPECT_NE(nullptr, gtk_about_dialog_get_logo(box)) << "the program's icon, not a broken image";
    EXPECT_STREQ("", gtk_about_dialog_get_version(box) ? gtk_about_dialog_get_version(box) : "")
        << "no version";
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    settle(300);
    EXPECT_EQ(nullptr, aboutBox());
    for (const std::string& w : warnings.seen()) {
        ADD_FAILURE() << w;
    }
}
