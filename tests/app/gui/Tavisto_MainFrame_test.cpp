// The main window as a user meets it.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_SdkLocation.h"
#include "temp_dir.h"

using Tavisto::TestAccess;
using namespace guitest;

namespace {

TEST(MainWindow, OpensWithItsTitlePagesAndMenus) {
    Tavisto::MainFrame& frame = TestAccess::frame();
    EXPECT_EQ("Tavisto", frame.GetTitle());
    EXPECT_TRUE(frame.IsShown());
    EXPECT_EQ(wxSize(700, 700), frame.GetSize());
    EXPECT_EQ(wxTheApp->GetTopWindow(), &frame);
    ASSERT_EQ(1u, frame.GetIcons().GetIconCount());
    EXPECT_EQ(128, frame.GetIcons().GetIconByIndex(0).GetWidth());
    EXPECT_EQ(128, frame.GetIcons().GetIconByIndex(0).GetHeight());

    wxNotebook& notebook = TestAccess::notebook();
    ASSERT_EQ(2u, notebook.GetPageCount());
    EXPECT_EQ("Settings", notebook.GetPageText(0));
    EXPECT_EQ("Advanced", notebook.GetPageText(1));
    EXPECT_EQ("Generate", TestAccess::generateButton().GetLabel());
    EXPECT_EQ(Tavisto::EVENT_ID_BUTTON_GENERATE, TestAccess::generateButton().GetId());

    wxMenuBar* bar = frame.GetMenuBar();
    ASSERT_NE(nullptr, bar);
    ASSERT_EQ(2u, bar->GetMenuCount());
    EXPECT_EQ("&File", bar->GetMenuLabel(0));
    EXPECT_EQ("&Help", bar->GetMenuLabel(1));
    wxMenuItem* load = bar->FindItem(Tavisto::EVENT_ID_LOAD_ANIMATION);
    ASSERT_NE(nullptr, load);
    EXPECT_EQ("&Load Animation\tCTRL+L", load->GetItemLabel());
    EXPECT_EQ("Load Animation", load->GetHelp());
    wxMenuItem* quit = bar->FindItem(wxID_EXIT);
    ASSERT_NE(nullptr, quit);
    EXPECT_EQ("Exit Tavisto", quit->GetHelp());
    wxMenuItem* about = bar->FindItem(wxID_ABOUT);
    ASSERT_NE(nullptr, about);
    EXPECT_EQ("Credits", about->GetHelp());
}

TEST(MainWindow, TheCatalogueComesFromTheLocationFile) {
    // The location file names the fixture SDK without a trailing separator.
    std::vector<std::string> names;
    for (const Tavisto::Device& d : TestAccess::catalogue().getDevices()) {
        names.push_back(d.getCompilerName().utf8_string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"alpha", "alphaupper", "beta", "gamma", "mono"}), names);
}

// Without an SDK the window opens all the same, with an empty device list
// and no box: where the devices come from is the guide's to say, and the
// location file is the SDK manager's, only ever read here.
TEST(MainWindow, WithoutAnSdkTheListIsEmptyAndNothingIsWritten) {
    const std::string location = home() + "/.Korvane/Orbisk/sdkmanager-download-location.cfg";
    const std::string kept = readFile(location);
    for (const char* named : {"", "/nowhere/sdk\n"}) {
        if (*named == '\0') {
            remove(location.c_str());
        } else {
            writeFile(location, named);
        }
        wxGetApp().reopenMainFrame();
        settleMainWindow();
        EXPECT_TRUE(TestAccess::catalogue().getDevices().empty()) << named;
        EXPECT_EQ(1u, wxTopLevelWindows.size()) << "no box beside the main window";
        EXPECT_EQ(*named == '\0', !pathExists(location)) << "nothing written";
        if (*named != '\0') {
            EXPECT_EQ(named, readFile(location));
        }
    }
    writeFile(location, kept);
}

TEST(MainWindow, HideAndShowSwitchLoadAnimationToo) {
    Tavisto::MainFrame::hide();
    EXPECT_FALSE(TestAccess::frame().IsShown());
    EXPECT_FALSE(TestAccess::fileMenu().IsEnabled(Tavisto::EVENT_ID_LOAD_ANIMATION));
    Tavisto::MainFrame::show();
    EXPECT_TRUE(TestAccess::frame().IsShown());
    EXPECT_TRUE(TestAccess::fileMenu().IsEnabled(Tavisto::EVENT_ID_LOAD_ANIMATION));
}

TEST(MainWindow, ResizingGivesTheNotebookTheExtraHeight) {
    Tavisto::MainFrame& frame = TestAccess::frame();
    for (int height : {900, 500}) {
        frame.SetClientSize(800, height);
        frame.Layout();
        const wxSize client = frame.GetClientSize();
        wxButton& generate = TestAccess::generateButton();
        wxWindow* row = generate.GetParent();
        const wxRect button = generate.GetRect(); // within the row
        EXPECT_EQ(client.GetHeight(), row->GetRect().GetBottom() + 1) << "the row is at the bottom";
        EXPECT_EQ(row->GetSize().GetWidth() - 10, button.GetRight() + 1)
            << "10 pixels on the right";
        EXPECT_EQ(row->GetSize().GetHeight() - 10, button.GetBottom() + 1) << "and below";
        EXPECT_EQ(client.GetHeight() - row->GetSize().GetHeight(),
                  TestAccess::notebook().GetSize().GetHeight())
            << "the notebook takes the rest";
    }
    frame.SetSize(700, 700);
}

} // namespace
