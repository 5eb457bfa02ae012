#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <wx/dirdlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <string>

#include "gui_test_support.h"
#include "temp_dir.h"

namespace guitest {

namespace {
std::string gHome;
std::string gSdk;

// The toolkit's log during the tests: errors are kept for toolkitErrors(),
// a thread object that went while its thread still ran is counted (the
// toolkit only says so in its debug log; the next use of it may crash), and
// everything is printed as a console program's log would be.
class TestLog : public wxLogStderr {
public:
    std::vector<wxString> errors;
    int threadsGoneWhileRunning = 0;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level <= wxLOG_Error) {
            errors.push_back(msg);
        }
        if (msg.Contains("is being destroyed although it is still running")) {
            threadsGoneWhileRunning++;
        }
        wxLogStderr::DoLogRecord(level, msg, info);
    }
};
TestLog* gLog = nullptr;

// The fixture SDK: listed devices, one rejected for its SDK version, one
// for its depth, and two whose names differ only in letter case.
void writeFixtureSdk(const std::string& sdk) {
    struct Fixture {
        const char* folder;
        const char* json;
    } devices[] = {
        {"alpha",
         R"({"deviceId":"alpha","displayName":"Alpha Watch","worldWidePartNumber":"100-Q3001-00","bitsPerPixel":16,"resolution":{"width":60,"height":50},"partNumbers":[{"number":"100-Q3001-00","orbiskVersion":"3.1.0"}]})"},
        {"alphaupper",
         R"({"deviceId":"alphaupper","displayName":"ALPHA WATCH","worldWidePartNumber":"100-Q3002-00","bitsPerPixel":16,"partNumbers":[{"number":"100-Q3002-00","orbiskVersion":"3.1.0"}]})"},
        {"beta",
         R"({"deviceId":"beta","displayName":"beta Band","worldWidePartNumber":"100-Q1172-00","bitsPerPixel":8,"resolution":{"width":48,"height":40},"partNumbers":[{"number":"100-Q1172-00","orbiskVersion":"3.2.0"}]})"},
        {"gamma",
         R"({"deviceId":"gamma","displayName":"Gamma\u2122 One","worldWidePartNumber":"100-Q3004-00","bitsPerPixel":8,"partNumbers":[{"number":"100-Q3004-00","orbiskVersion":"4.0.0"}]})"},
        {"mono",
         R"({"deviceId":"mono","displayName":"Mono","worldWidePartNumber":"100-Q1530-00","bitsPerPixel":1,"resolution":{"width":36,"height":30}})"},
        {"old",
         R"({"deviceId":"old","displayName":"Old","worldWidePartNumber":"100-Q3006-00","bitsPerPixel":16,"partNumbers":[{"number":"100-Q3006-00","orbiskVersion":"3.0.9"}]})"},
        {"grey",
         R"({"deviceId":"grey","displayName":"Grey","worldWidePartNumber":"100-Q3007-00","bitsPerPixel":4,"partNumbers":[{"number":"100-Q3007-00","orbiskVersion":"3.5.0"}]})"},
    };
    const std::string root = sdk + "/Devices";
    mkdir(sdk.c_str(), 0755);
    mkdir(root.c_str(), 0755);
    for (const auto& d : devices) {
        mkdir((root + "/" + d.folder).c_str(), 0755);
        writeFile(root + "/" + d.folder + "/compiler.json", d.json);
    }
}
} // namespace

const std::string& home() {
    return gHome;
}

const std::vector<wxString>& toolkitErrors() {
    return gLog->errors;
}

const std::string& fixtureSdk() {
    return gSdk;
}

void click(wxCheckBox& box, bool checked) {
    box.SetValue(checked);
    wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
    event.SetEventObject(&box);
    event.SetInt(checked ? 1 : 0);
    box.HandleWindowEvent(event);
}

void clickItem(wxCheckListBox& list, unsigned item, bool checked) {
    list.Check(item, checked);
    wxCommandEvent event(wxEVT_CHECKLISTBOX, list.GetId());
    event.SetEventObject(&list);
    event.SetInt((int)item);
    list.HandleWindowEvent(event);
}

std::vector<wxWindow*> tabOrder(wxWindow& first, size_t most) {
    std::vector<wxWindow*> order{&first};
    // The page may have only just been brought to the front.
    for (int i = 0; i < 20; i++) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    // The display moves the focus when it gets round to it: wait for each
    // move (on a busy machine one pass of the event loop may not see it,
    // and under the sanitizers a move has taken over two seconds), giving
    // up after eight seconds without one.
    auto focusLeaves = [](wxWindow* from) {
        wxWindow* now = wxWindow::FindFocus();
        for (int wait = 0; wait < 1600 && now == from; wait++) {
            wxMilliSleep(5);
            wxTheApp->Yield(true);
            now = wxWindow::FindFocus();
        }
        return now;
    };
    first.SetFocus();
    wxTheApp->Yield(true);
    if (wxWindow::FindFocus() != &first) {
        focusLeaves(wxWindow::FindFocus());
    }
    for (size_t i = 1; i < most; i++) {
        order.back()->Navigate(wxNavigationKeyEvent::IsForward);
        wxTheApp->Yield(true);
        wxWindow* next = focusLeaves(order.back());
        if (next == nullptr || next == &first || next == order.back()) {
            break;
        }
        order.push_back(next);
    }
    return order;
}

std::vector<wxWindow*> keyboardOrder(wxWindow& container) {
    std::vector<wxWindow*> order;
    for (wxWindow* child : container.GetChildren()) {
        if (!child->GetChildren().empty()) {
            const std::vector<wxWindow*> inside = keyboardOrder(*child);
            order.insert(order.end(), inside.begin(), inside.end());
        } else if (child->CanAcceptFocusFromKeyboard()) {
            order.push_back(child);
        }
    }
    return order;
}

void pressButton(wxWindow& parent, int id) {
    wxWindow* button = parent.FindWindow(id);
    ASSERT_NE(nullptr, button) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->HandleWindowEvent(event);
}

std::vector<std::string> checkedNames(wxCheckListBox& list) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < list.GetCount(); i++) {
        if (list.IsChecked(i)) {
            names.push_back(list.GetString(i).utf8_string());
        }
    }
    return names;
}

std::vector<std::string> itemNames(wxCheckListBox& list) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < list.GetCount(); i++) {
        names.push_back(list.GetString(i).utf8_string());
    }
    return names;
}

void settleMainWindow() {
    for (int i = 0; i < 60; i++) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

namespace {

// Every test starts from a fresh main window, as a user's first click
// would: nothing an earlier test typed, chose or left open carries over,
// so the tests pass in any order and all in one process.
class FreshMainWindow : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        gLog->errors.clear();
        if (mStarted++ == 0) {
            return; // the window the application opened is fresh
        }
        wxGetApp().reopenMainFrame();
        settleMainWindow();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        wxLog::FlushActive();
        EXPECT_EQ(0, gLog->threadsGoneWhileRunning)
            << "a playback worker's thread object went while the toolkit thought it ran";
        gLog->threadsGoneWhileRunning = 0;
    }
    int mStarted = 0;
};

} // namespace

} // namespace guitest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS(); // listing needs no display
    }
    if (getenv("DISPLAY") == nullptr) {
        fprintf(stderr, "the GUI tests need a display (DISPLAY is not set)\n");
        return 1;
    }

    TempDir home;
    guitest::gHome = home.path();
    guitest::gSdk = home.file("sdk");
    setenv("HOME", home.path().c_str(), 1);
    mkdir(home.file(".Korvane").c_str(), 0755);
    mkdir(home.file(".Korvane/Orbisk").c_str(), 0755);
    // A directory without its trailing separator: still the SDK folder.
    writeFile(home.file(".Korvane/Orbisk/sdkmanager-download-location.cfg"), guitest::gSdk + "\n");
    guitest::writeFixtureSdk(guitest::gSdk);

    // A failed toolkit check is a failed test, never a dialog that waits.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
        ADD_FAILURE_AT(file.utf8_string().c_str(), line)
            << "toolkit assertion in " << func << ": " << cond << " " << msg;
    });
    // A busy virtual display now and then refuses a connection; a few
    // tries keep that from failing a run.
    // The toolkit's own complaint about a refused attempt would wait in its
    // log and come up as a message box once a later attempt succeeds, with
    // no one to close it.
    wxLog::EnableLogging(false);
    bool started = false;
    for (int attempt = 1; attempt <= 5 && !started; attempt++) {
        wxApp::SetInstance(new Tavisto::App());
        started = wxEntryStart(argc, argv);
        if (!started) {
            fprintf(stderr, "the toolkit did not start (attempt %d of 5)\n", attempt);
            wxMilliSleep(500);
        }
    }
    wxLog::EnableLogging(true);
    guitest::gLog = new guitest::TestLog;
    delete wxLog::SetActiveTarget(guitest::gLog);
    if (!started) {
        return 1;
    }
    // The converter and its launcher as the build tree lays them out, found
    // as the program finds them: PREFIX/share/tavisto/velmark.jar.
    wxTheApp->SetAppName("tavisto");
    wxStandardPaths::Get().SetInstallPrefix(TAVISTO_BUILD_DIR);
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "the application did not start\n");
        return 1;
    }
    guitest::settleMainWindow();
    ::testing::UnitTest::GetInstance()->listeners().Append(new guitest::FreshMainWindow);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
