/*
 * GUI tests run the real application in-process: main() gives it a fresh
 * home folder whose SDK location file points at a fixture device folder,
 * starts it, and runs the tests inside it. Dialogs are answered with the
 * toolkit's own testing hooks (wxTEST_DIALOG), so no test waits on one.
 */
#ifndef TAVISTO_TESTS_GUI_TEST_SUPPORT_H
#define TAVISTO_TESTS_GUI_TEST_SUPPORT_H

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "Tavisto_AdvancedSettingsPanel.h"
#include "Tavisto_Animation.h"
#include "Tavisto_AnimationPanel.h"
#include "Tavisto_App.h"
#include "Tavisto_DeviceGrid.h"
#include "Tavisto_FrameBars.h"
#include "Tavisto_MainFrame.h"
#include "Tavisto_ProcessingFrame.h"
#include "Tavisto_SettingsPanel.h"
#include "Tavisto_ViewerFrame.h"

namespace Tavisto {

// The tests' view of the windows' parts.
struct TestAccess {
    static MainFrame& frame() { return *wxGetApp().GetFrame(); }
    static SettingsPanel& settings() { return *frame().mSettingsPanel; }
    static AdvancedSettingsPanel& advanced() { return *frame().mAdvancedSettingsPanel; }
    static wxMenu& fileMenu() { return *frame().mFileMenu; }
    static wxNotebook& notebook() { return *frame().mTabPanel; }
    static wxButton& generateButton() { return *frame().mGenerateButton; }
    static DevicesJson& catalogue() { return frame().mDevicesJson; }
    static void openManifest(const wxString& path) { frame().openManifest(path); }

    // The viewer on screen, if any.
    static ViewerFrame* viewer() {
        for (wxWindow* child : frame().GetChildren()) {
            ViewerFrame* v = dynamic_cast<ViewerFrame*>(child);
            if (v != nullptr && !v->IsBeingDeleted()) {
                return v;
            }
        }
        return nullptr;
    }
    static wxChoice& deviceChoice(ViewerFrame& v) { return *v.mDeviceChoiceBox; }
    static wxSlider& scrubber(ViewerFrame& v) { return *v.mScrubber; }
    static wxButton& playButton(ViewerFrame& v) { return *v.mPlaybackButton; }
    static wxCheckBox& loop(ViewerFrame& v) { return *v.mLoopCheckBox; }
    static Animation* animation(ViewerFrame& v) { return v.mAnimation; }
    static const wxImage& lastImage(ViewerFrame& v) { return v.mLastImage; }
    static AnimationPanel& panel(ViewerFrame& v) { return *v.mAnimationPanel; }
    static wxScrolledWindow& scroller(ViewerFrame& v) { return *v.mScroller; }
    static wxStaticText& status(ViewerFrame& v) { return *v.mStatusText; }
    static FrameBars& bars(ViewerFrame& v) { return *v.mFrameBars; }
    static wxMenu& viewMenu(ViewerFrame& v) { return *v.mViewMenu; }
    static bool grid(AnimationPanel& p) { return p.mGrid; }
    static DeviceGrid* deviceGrid(ViewerFrame& v) { return v.mGrid; }
    static size_t cells(DeviceGrid& g) { return g.mCells.size(); }
    static const DeviceGrid::Cell& cell(DeviceGrid& g, size_t i) { return g.mCells.at(i); }
    static const wxImage& image(AnimationPanel& p) { return p.mImage; }
    static const wxString& screenLabel(AnimationPanel& p) { return p.mScreenLabel; }
    static const wxString& sourceLabel(AnimationPanel& p) { return p.mSourceLabel; }
    static const std::vector<FrameRecords::BlockKind>& kinds(AnimationPanel& p) { return p.mKinds; }
    static const wxImage& source(AnimationPanel& p) { return p.mSource; }
    static const std::vector<uint64_t>& barBytes(FrameBars& b) { return b.mBytes; }
    static size_t currentBar(FrameBars& b) { return b.mCurrent; }

    // The processing window on screen, if any.
    static ProcessingFrame* processing() {
        for (wxWindow* child : frame().GetChildren()) {
            ProcessingFrame* p = dynamic_cast<ProcessingFrame*>(child);
            if (p != nullptr && !p->IsBeingDeleted()) {
                return p;
            }
        }
        return nullptr;
    }
    static wxGauge& gauge(ProcessingFrame& p) { return *p.mProgressGauge; }

    static wxTextCtrl& source(SettingsPanel& p) { return *p.mSourceFileTextCtrl; }
    static wxTextCtrl& output(SettingsPanel& p) { return *p.mOutputLocationTextCtrl; }
    static wxTextCtrl& resource(SettingsPanel& p) { return *p.mResourceIdentifierTextCtrl; }
    static wxChoice& quality(SettingsPanel& p) { return *p.mQualityChoiceBox; }
    static wxCheckListBox& devices(SettingsPanel& p) { return *p.mDevicesCheckList; }
    static wxCheckBox& fullScreen(SettingsPanel& p) { return *p.mFullScreenCheckBox; }
    static wxTextCtrl& width(SettingsPanel& p) { return *p.mWidthTextCtrl; }
    static wxTextCtrl& height(SettingsPanel& p) { return *p.mHeightTextCtrl; }
    static wxCheckBox& selectAll(SettingsPanel& p) { return *p.mSelectAllCheckBox; }
    static void loadProject(SettingsPanel& p, const wxString& path) { p.loadProject(path); }

    static wxTextCtrl& alpha(AdvancedSettingsPanel& p) { return *p.mAlphaFileTextCtrl; }
    static wxSpinCtrl& rate(AdvancedSettingsPanel& p) { return *p.mFramesPerSecondSpinCtrl; }
    static wxCheckBox& defaultRate(AdvancedSettingsPanel& p) {
        return *p.mDefaultFramePerSecondCheckBox;
    }
    static wxChoice& depth(AdvancedSettingsPanel& p) { return *p.mColorDepthChoiceBox; }
    static wxChoice& compression(AdvancedSettingsPanel& p) { return *p.mCompressionLevelChoiceBox; }
    static wxChoice& scaling(AdvancedSettingsPanel& p) { return *p.mScalingQualityChoiceBox; }
};

} // namespace Tavisto

namespace guitest {

// Lets the main window reach the screen before any test hides it, as it has
// long before a user's first click: a map that arrives after a hide would
// show it again.
void settleMainWindow();

// The fixture's paths, set up by main().
const std::string& home();
const std::string& fixtureSdk();

// What the toolkit logged as errors since the test began. The window
// would show them in a message box; here they are kept (and printed) for
// the test to look at, with no box that no one would close.
const std::vector<wxString>& toolkitErrors();

// As a user's click: set the control, then send its event.
void click(wxCheckBox& box, bool checked);
// Tabs from `first` through its window as a keyboard user would, and lists
// each control that takes the focus (at most `most`, `first` included).
// The toolkit does not report the focus of a choice (it sits in a child it
// does not track), so the list ends at the first choice.
std::vector<wxWindow*> tabOrder(wxWindow& first, size_t most);
// The controls Tab visits in a container, in the order it visits them:
// its children in tab order, nested panels in place.
std::vector<wxWindow*> keyboardOrder(wxWindow& container);
void clickItem(wxCheckListBox& list, unsigned item, bool checked);
void pressButton(wxWindow& parent, int id);

// The display names of the checked items, in list order.
std::vector<std::string> checkedNames(wxCheckListBox& list);
std::vector<std::string> itemNames(wxCheckListBox& list);

// Cancels a file or folder dialog, keeping how it was set up. (GTK's
// choosers take a path only once they have been on screen, so a test cannot
// answer one with a path.)
struct ChooserSeen {
    bool shown = false;
    wxString message, directory, filename, wildcard;
    long style = 0;
};

class CancelFileDialog : public wxExpectModalBase<wxFileDialog> {
public:
    explicit CancelFileDialog(ChooserSeen* seen) : mSeen(seen) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        mSeen->shown = true;
        mSeen->message = dialog->GetMessage();
        mSeen->directory = dialog->GetDirectory();
        mSeen->filename = dialog->GetFilename();
        mSeen->wildcard = dialog->GetWildcard();
        mSeen->style = dialog->GetWindowStyle();
        return wxID_CANCEL;
    }

private:
    ChooserSeen* mSeen;
};

class CancelDirDialog : public wxExpectModalBase<wxDirDialog> {
public:
    explicit CancelDirDialog(ChooserSeen* seen) : mSeen(seen) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override {
        mSeen->shown = true;
        mSeen->message = dialog->GetMessage();
        return wxID_CANCEL;
    }

private:
    ChooserSeen* mSeen;
};

// Answers a message box with OK, keeping what it said.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    ExpectMessage(wxString* message, wxString* caption, int answer = wxID_OK)
        : mMessage(message), mCaption(caption), mAnswer(answer) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        *mMessage = dialog->GetMessage();
        *mCaption = dialog->GetCaption();
        return mAnswer;
    }

private:
    wxString* mMessage;
    wxString* mCaption;
    int mAnswer;
};

} // namespace guitest

#endif
