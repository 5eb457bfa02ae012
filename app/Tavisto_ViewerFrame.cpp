#include "Tavisto_ViewerFrame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "Korvane_System.h"
#include "tav_manifest.h"
#include "Tavisto_Animation.h"
#include "Tavisto_AnimationCheck.h"
#include "Tavisto_AnimationPanel.h"
#include "Tavisto_App.h"
#include "Tavisto_DeviceGrid.h"
#include "Tavisto_DevicesJson.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_FrameBars.h"
#include "Tavisto_FrameView.h"
#include "Tavisto_SourceFrames.h"
#include "Tavisto_TavistoManifest.h"
#include "Tavisto_Utils.h"
#include "UNI_String.h"

namespace Tavisto {

namespace {

// A failed device's screen when nothing says how large it is.
const int kDefaultScreenSide = 240;

} // namespace

ViewerFrame::ViewerFrame(const Parameters& parameters, const DevicesJson& devicesJson,
                         wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, wxID_ANY, "", pos, size, wxDEFAULT_FRAME_STYLE), mMainPanel(nullptr),
      mMainSizer(nullptr), mLoopCheckBox(nullptr), mDeviceChoiceBox(nullptr),
      mPlaybackButton(nullptr), mAnimationPanel(nullptr), mAnimation(nullptr), mScrubber(nullptr),
      mScroller(nullptr), mStatusText(nullptr), mFrameBars(nullptr), mGrid(nullptr),
      mViewMenu(nullptr), mZoom(kMinZoom), mSource(new SourceFrames()), mShownFrame(0),
      mParameters(parameters), mManifestFile(nullptr) {
    Utils::setWindowIcons(this);

    mViewMenu = new wxMenu();
    mViewMenu->Append(EVENT_ID_VIEW_ZOOM_IN, wxGetTranslation("Zoom &In") + "\tCtrl+=");
    mViewMenu->Append(EVENT_ID_VIEW_ZOOM_OUT, wxGetTranslation("Zoom &Out") + "\tCtrl+-");
    mViewMenu->Append(EVENT_ID_VIEW_ACTUAL_SIZE, wxGetTranslation("&Actual Size") + "\tCtrl+0");
    mViewMenu->AppendSeparator();
    mViewMenu->AppendCheckItem(EVENT_ID_VIEW_GRID,
                               wxGetTranslation("&Transparency Grid") + "\tCtrl+T");
    mViewMenu->AppendCheckItem(EVENT_ID_VIEW_BLOCK_MAP,
                               wxGetTranslation("&Block Map") + "\tCtrl+B");
    mViewMenu->AppendCheckItem(EVENT_ID_VIEW_COMPARE,
                               wxGetTranslation("&Compare with Source") + "\tCtrl+D");
    mViewMenu->AppendSeparator();
    mViewMenu->AppendCheckItem(EVENT_ID_VIEW_ALL_DEVICES,
                               wxGetTranslation("All &Devices") + "\tCtrl+A");
    wxMenuBar* menuBar = new wxMenuBar();
    menuBar->Append(mViewMenu, wxGetTranslation("&View"));
    SetMenuBar(menuBar);

    // Volume 0 moves to the conversion's output folder; the manifest's file
    // names are opened there.
    const wxString output = mParameters.getOutputLocation();
    const UNI::String root(reinterpret_cast<const uchar_t32*>(output.wc_str()), (size_t)-1);
    wxGetApp().getSystem()->mountFileSystem(root);

    const wxString manifestName =
        wxString::FromUTF8(tav::manifestFileName(mParameters.getInputFile().utf8_string()));
    mManifestFile = new TavistoManifest();
    mManifestFile->parse(wxFileName(output, manifestName).GetFullPath());

    mMainPanel = new wxPanel(this, wxID_ANY);
    mMainSizer = new wxBoxSizer(wxVERTICAL);

    mDevices = mManifestFile->getDevices(devicesJson);
    std::sort(mDevices.begin(), mDevices.end(), Device::displayOrderLess);
    mDeviceChoiceBox = new wxChoice(mMainPanel, wxID_ANY);
    for (const Device& device : mDevices) {
        mDeviceChoiceBox->Append(device.getDisplayName());
    }
    if (!mDevices.empty()) {
        mDeviceChoiceBox->SetSelection(0);
    }

    // The picture scrolls when its zoom makes it larger than the display.
    mScroller = new wxScrolledWindow(mMainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxHSCROLL | wxVSCROLL, "picture");
    mScroller->SetScrollRate(10, 10);
    Utils::showClassicScrollBars(mScroller);
    mAnimationPanel = new AnimationPanel(mScroller);
    wxBoxSizer* scrollerSizer = new wxBoxSizer(wxVERTICAL);
    scrollerSizer->Add(mAnimationPanel, 0, 0, 0);
    mScroller->SetSizer(scrollerSizer);

    wxPanel* controls = new wxPanel(mMainPanel, wxID_ANY);
    wxBoxSizer* controlsSizer = new wxBoxSizer(wxHORIZONTAL);
    mPlaybackButton = new wxButton(controls, EVENT_ID_BUTTON_PLAYBACK, "");
    mScrubber = new wxSlider(controls, wxID_ANY, 0, 0, 1, wxDefaultPosition, wxDefaultSize,
                             wxSL_HORIZONTAL);
    mScrubber->SetMinSize(wxSize(10, 30));
    mLoopCheckBox = new wxCheckBox(controls, EVENT_ID_CHECK_LOOP, "");
    controlsSizer->Add(mPlaybackButton, 0, wxALL, 5);
    controlsSizer->Add(mScrubber, 1, wxALL | wxEXPAND, 5);
    controlsSizer->Add(new wxStaticText(controls, wxID_ANY, wxGetTranslation("Loop")), 0,
                       wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    controlsSizer->Add(mLoopCheckBox, 0, wxALIGN_CENTER_VERTICAL, 0);
    controls->SetSizerAndFit(controlsSizer);

    mStatusText = new wxStaticText(mMainPanel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "status");
    mFrameBars = new FrameBars(mMainPanel);
    mFrameBars->setOnPick([this](size_t frame) { showPickedFrame(frame); });
    mFrameBars->Hide();

    wxPanel* buttons = new wxPanel(mMainPanel, wxID_ANY);
    wxBoxSizer* buttonsSizer = new wxBoxSizer(wxHORIZONTAL);
    buttonsSizer->AddStretchSpacer(1);
    buttonsSizer->Add(
        new wxButton(buttons, EVENT_ID_BUTTON_EDIT_SETTINGS, wxGetTranslation("Close")), 0, wxALL,
        5);
    buttons->SetSizerAndFit(buttonsSizer);

    mMainSizer->Add(mDeviceChoiceBox, 0, wxALL | wxEXPAND, 5);
    mMainSizer->Add(mScroller, 1, wxALL | wxEXPAND, 5);
    mMainSizer->Add(controls, 0, wxALL | wxEXPAND, 5);
    mMainSizer->Add(mStatusText, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    mMainSizer->Add(mFrameBars, 0, wxALL | wxEXPAND, 5);
    mMainSizer->Add(buttons, 0, wxALL | wxEXPAND, 5);

    Bind(wxEVT_BUTTON, &ViewerFrame::onPlaybackButton, this, EVENT_ID_BUTTON_PLAYBACK);
    Bind(wxEVT_BUTTON, &ViewerFrame::onEditSettingsButton, this, EVENT_ID_BUTTON_EDIT_SETTINGS);
    Bind(wxEVT_THREAD, &ViewerFrame::onAnimationComplete, this);
    Bind(wxEVT_SLIDER, &ViewerFrame::onScrubberChange, this);
    Bind(wxEVT_CHOICE, &ViewerFrame::onDeviceSelected, this);
    Bind(wxEVT_CLOSE_WINDOW, &ViewerFrame::onClose, this);
    Bind(wxEVT_MENU, &ViewerFrame::onZoom, this, EVENT_ID_VIEW_ZOOM_IN, EVENT_ID_VIEW_ACTUAL_SIZE);
    Bind(wxEVT_MENU, &ViewerFrame::onViewToggle, this, EVENT_ID_VIEW_GRID, EVENT_ID_VIEW_COMPARE);
    Bind(wxEVT_MENU, &ViewerFrame::onAllDevices, this, EVENT_ID_VIEW_ALL_DEVICES);

    loadAnimation();
    setPlaybackButtonText();

    mMainPanel->SetSizer(mMainSizer);
    wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(mMainPanel, 1, wxEXPAND, 0);
    SetSizer(frameSizer);
    fitToPicture();
}

ViewerFrame::~ViewerFrame() {
    if (mAnimation != nullptr) {
        // No hook may reach this window while it goes.
        mAnimation->setScreenUpdateCallback(nullptr);
        mAnimation->setOnRepeatCallback(nullptr);
    }
    Unbind(wxEVT_BUTTON, &ViewerFrame::onPlaybackButton, this, EVENT_ID_BUTTON_PLAYBACK);
    Unbind(wxEVT_BUTTON, &ViewerFrame::onEditSettingsButton, this, EVENT_ID_BUTTON_EDIT_SETTINGS);
    Unbind(wxEVT_THREAD, &ViewerFrame::onAnimationComplete, this);
    Unbind(wxEVT_SLIDER, &ViewerFrame::onScrubberChange, this);
    Unbind(wxEVT_CHOICE, &ViewerFrame::onDeviceSelected, this);
    Unbind(wxEVT_CLOSE_WINDOW, &ViewerFrame::onClose, this);
    Unbind(wxEVT_MENU, &ViewerFrame::onZoom, this, EVENT_ID_VIEW_ZOOM_IN,
           EVENT_ID_VIEW_ACTUAL_SIZE);
    Unbind(wxEVT_MENU, &ViewerFrame::onViewToggle, this, EVENT_ID_VIEW_GRID, EVENT_ID_VIEW_COMPARE);
    Unbind(wxEVT_MENU, &ViewerFrame::onAllDevices, this, EVENT_ID_VIEW_ALL_DEVICES);
    if (mGrid != nullptr) {
        mGrid->setOnFrame(nullptr);
        mGrid->pause();
    }
    delete mManifestFile;
    delete mAnimation; // stops and joins its worker
}

wxString ViewerFrame::filenameOf(int device) const {
    wxString filename;
    mManifestFile->getFileName(mDevices[device].getPartNumber(), filename);
    return filename;
}

void ViewerFrame::loadAnimation() {
    if (mAnimation != nullptr) {
        mAnimation->setScreenUpdateCallback(nullptr);
        mAnimation->setOnRepeatCallback(nullptr);
        delete mAnimation;
        mAnimation = nullptr;
    }
    setPlaybackButtonText();

    const int selected = mDeviceChoiceBox->GetSelection();
    wxString problem;
    if (selected != wxNOT_FOUND && (size_t)selected < mDevices.size()) {
        const wxString name = filenameOf(selected);
        mAnimation = new Animation(name, mDevices[selected]);
        if (name.empty()) {
            problem = wxGetTranslation("The manifest lists no file for this device.");
        } else {
            problem = animationFileProblem(
                wxFileName(mParameters.getOutputLocation(), name).GetFullPath(), name,
                mDevices[selected]);
            if (problem.empty() && !mAnimation->isOk()) {
                problem = wxString::Format(
                    wxGetTranslation("%s cannot be read as an animation file."), name);
            }
        }
    } else {
        problem = wxGetTranslation("No device of this conversion is in the device catalogue.");
    }
    if (mAnimation == nullptr || !mAnimation->isOk() || !problem.empty()) {
        if (mAnimation != nullptr && mAnimation->isOk()) {
            // Readable, but it would be drawn wrongly on this device: not
            // to be played.
            delete mAnimation;
            mAnimation = nullptr;
        }
        showLoadFailure(selected, problem);
        wxMessageDialog error(
            this,
            wxGetTranslation("Unable to load animation. Please regenerate the animation and try "
                             "again."),
            wxGetTranslation("Load Error"), wxOK | wxICON_ERROR | wxCENTRE);
        error.ShowModal();
        return;
    }

    // The figures come from the file itself, read beside the playback.
    std::string unread;
    const wxString path =
        wxFileName(mParameters.getOutputLocation(), filenameOf(selected)).GetFullPath();
    if (!mRecords.read(std::string(path.fn_str()), unread)) {
        mRecords = FrameRecords();
    }
    std::vector<uint64_t> bytes;
    for (size_t f = 0; f < mRecords.frames(); f++) {
        bytes.push_back(mRecords.recordBytes(f));
    }
    mFrameBars->setFrameBytes(bytes);
    // The status line stays whole: the window is at least as wide as its
    // longest form (last frame, with the fidelity).
    if (mRecords.frames() > 0) {
        const wxString dot = wxString::FromUTF8(" \xC2\xB7 ");
        const wxString longest = frameStatus(mRecords.frames() - 1, mRecords) + dot +
                                 "seen 99.9 dB" + dot + "PSNR 99.9 dB" + dot + zoomText(kMaxZoom);
        mStatusText->SetMinSize(wxSize(mStatusText->GetTextExtent(longest).GetWidth() + 4, -1));
    }
    mAnimationPanel->setScreenSize((int)mAnimation->getWidth(), (int)mAnimation->getHeight());
    mAnimationPanel->setZoom(mZoom);
    mSource.reset(new SourceFrames());
    mAnimationPanel->setSourceImage(wxImage());
    if (mViewMenu->IsChecked(EVENT_ID_VIEW_COMPARE)) {
        openSource();
    }
    if (GetSizer() != nullptr) {
        fitToPicture();
    }

    mAnimation->setScreenUpdateCallback(
        [this](wxImage& image, unsigned int frameIndex) { onAnimationUpdate(image, frameIndex); });
    mAnimation->setOnRepeatCallback([this] { onRepeat(); });
    mScrubber->SetRange(0, std::max(0, mAnimation->getFrameCount() - 1));
    enableDeviceViews();
    mAnimation->step(0);
}

void ViewerFrame::showLoadFailure(int selected, const wxString& problem) {
    // The animation object stays in place (it can neither play nor step)
    // and the previous frame stays on the panel; the status line says why.
    mRecords = FrameRecords();
    mFrameBars->setFrameBytes({});
    mSource.reset(new SourceFrames());
    mViewMenu->Check(EVENT_ID_VIEW_COMPARE, false);
    // The window keeps its usual size: the device's screen when its
    // description gives one, else the picture shown last.
    if (selected != wxNOT_FOUND && (size_t)selected < mDevices.size() &&
        mDevices[selected].getScreenWidth() > 0 && mDevices[selected].getScreenHeight() > 0) {
        mAnimationPanel->setScreenSize(mDevices[selected].getScreenWidth(),
                                       mDevices[selected].getScreenHeight());
    } else if (mAnimationPanel->contentSize().GetWidth() <= 0) {
        mAnimationPanel->setScreenSize(kDefaultScreenSide, kDefaultScreenSide);
    }
    mScrubber->SetRange(0, 1);
    mScrubber->SetValue(0);
    mStatusText->SetLabel(problem);
    mStatusText->SetToolTip(problem);
    // The reason is read whole, however narrow the picture.
    mStatusText->SetMinSize(wxSize(mStatusText->GetTextExtent(problem).GetWidth() + 4, -1));
    enableDeviceViews();
    setPlaybackButtonText();
    if (GetSizer() != nullptr) {
        fitToPicture();
    }
}

bool ViewerFrame::animationLoaded() const {
    return mAnimation != nullptr && mAnimation->isOk();
}

void ViewerFrame::enableDeviceViews() {
    // Playing and stepping need a file; the block map and the comparison
    // belong to one device's view.
    const bool single = mGrid == nullptr;
    const bool loaded = animationLoaded();
    mPlaybackButton->Enable(loaded || !single);
    mScrubber->Enable(loaded || !single);
    mViewMenu->Enable(EVENT_ID_VIEW_BLOCK_MAP, loaded && single);
    mViewMenu->Enable(EVENT_ID_VIEW_COMPARE, loaded && single);
}

void ViewerFrame::onAnimationUpdate(wxImage& image, uint32 frameIndex) {
    std::shared_ptr<wxImage> frame = frameForGuiThread(image);
    CallAfter([this, frame, frameIndex] {
        if (IsBeingDeleted()) {
            return;
        }
        mLastImage = takeFrame(frame);
        updateAnimation(frameIndex);
    });
}

void ViewerFrame::updateAnimation(uint32 frameIndex) {
    mAnimationPanel->updateImage(mLastImage);
    mScrubber->SetValue((int)frameIndex);
    showFrameDetails(frameIndex);
}

void ViewerFrame::showFrameDetails(uint32 frameIndex) {
    mShownFrame = frameIndex;
    if (!animationLoaded()) {
        return; // the status line says why nothing is loaded
    }
    if (mRecords.frames() == 0) {
        mStatusText->SetLabel("");
        return;
    }
    wxString status = frameStatus(frameIndex, mRecords);
    if (mViewMenu->IsChecked(EVENT_ID_VIEW_BLOCK_MAP)) {
        std::vector<FrameRecords::BlockKind> kinds;
        if (!mRecords.blockKinds(frameIndex, kinds)) {
            kinds.clear();
        }
        mAnimationPanel->setBlockKinds(kinds, mRecords.blocksAcross());
        mFrameBars->setCurrent(frameIndex);
    }
    if (mViewMenu->IsChecked(EVENT_ID_VIEW_COMPARE)) {
        wxImage source;
        if (mSource->frame(frameIndex, source)) {
            mAnimationPanel->setSourceImage(source);
            const tav::Fidelity fidelity = frameFidelity(
                source, mLastImage, tav::channelsFor((int)mAnimation->getBitsPerPixel()));
            if (fidelity.counted()) {
                status += wxString::FromUTF8(" \xC2\xB7 ") + fidelityText(fidelity, "");
            }
        }
    }
    status += wxString::FromUTF8(" \xC2\xB7 ") + zoomText(mZoom);
    mStatusText->SetLabel(status);
    mStatusText->SetToolTip(status);
}

void ViewerFrame::showGridStatus() {
    if (mGrid == nullptr) {
        return;
    }
    const wxString status = gridStatus(mGrid->shownFrame(), mGrid->frames(), mGrid->periodMs()) +
                            wxString::FromUTF8(" \xC2\xB7 ") + zoomText(mZoom);
    mStatusText->SetLabel(status);
    mStatusText->SetToolTip(status);
}

bool ViewerFrame::openSource() {
    wxString error;
    const int selected = mDeviceChoiceBox->GetSelection();
    if (selected != wxNOT_FOUND && (size_t)selected < mDevices.size() && animationLoaded()) {
        const Device& device = mDevices[selected];
        mAnimationPanel->setSideLabels(
            device.getDisplayName() + wxString::FromUTF8(" \xC2\xB7 ") +
                pixelKindName(mAnimation->getBitsPerPixel(), device.isRGB332()),
            wxGetTranslation("Source"));
    }
    if (mAnimation == nullptr || !mAnimation->isOk() ||
        !mSource->open(mParameters, (int)mAnimation->getWidth(), (int)mAnimation->getHeight(),
                       error)) {
        mViewMenu->Check(EVENT_ID_VIEW_COMPARE, false);
        mAnimationPanel->setSourceImage(wxImage());
        wxMessageDialog box(
            this,
            wxString::Format(wxGetTranslation("The source cannot be compared: %s"),
                             error.empty() ? wxGetTranslation("nothing is loaded") : error),
            wxGetTranslation("Compare with Source"), wxOK | wxICON_WARNING | wxCENTRE);
        box.ShowModal();
        return false;
    }
    return true;
}

void ViewerFrame::setZoom(int zoom) {
    mZoom = clampZoom(zoom);
    mAnimationPanel->setZoom(mZoom);
    if (mGrid != nullptr) {
        mGrid->setZoom(mZoom);
        showGridStatus();
    } else {
        showFrameDetails(mShownFrame);
    }
    fitToPicture();
}

void ViewerFrame::onZoom(wxCommandEvent& event) {
    switch (event.GetId()) {
        case EVENT_ID_VIEW_ZOOM_IN:
            setZoom(mZoom + 1);
            break;
        case EVENT_ID_VIEW_ZOOM_OUT:
            setZoom(mZoom - 1);
            break;
        default:
            setZoom(kMinZoom);
            break;
    }
}

void ViewerFrame::onViewToggle(wxCommandEvent& event) {
    const bool on = mViewMenu->IsChecked(event.GetId());
    switch (event.GetId()) {
        case EVENT_ID_VIEW_GRID:
            mAnimationPanel->setTransparencyGrid(on);
            if (mGrid != nullptr) {
                mGrid->setTransparencyGrid(on);
            }
            break;
        case EVENT_ID_VIEW_BLOCK_MAP:
            mFrameBars->Show(on);
            if (!on) {
                mAnimationPanel->setBlockKinds({}, 0);
            }
            break;
        default:
            if (!on) {
                mAnimationPanel->setSourceImage(wxImage());
            } else if (!mSource->isOpen() && !openSource()) {
                return;
            }
            break;
    }
    // In the grid the status line is the grid's, and the single view
    // hidden behind it is left as it is.
    if (mGrid != nullptr) {
        showGridStatus();
    } else {
        showFrameDetails(mShownFrame);
    }
    fitToPicture();
}

void ViewerFrame::showPickedFrame(size_t frame) {
    if (!animationLoaded() || frame >= (size_t)mAnimation->getFrameCount()) {
        return;
    }
    mScrubber->SetValue((int)frame);
    mAnimation->step((uint32)frame);
    setPlaybackButtonText();
}

void ViewerFrame::fitToPicture() {
    wxScrolledWindow* scroller = mScroller;
    wxSize content;
    if (mGrid != nullptr) {
        scroller = mGrid;
        content = mGrid->contentSize();
        // A grid just put in place has no size of its own yet: laid out in
        // the window as it is, it takes the room the single view had.
        mMainPanel->Layout();
    } else {
        content = mAnimationPanel->contentSize();
        mAnimationPanel->SetMinSize(content);
        mAnimationPanel->SetSize(content);
    }
    scroller->FitInside();
    // What the window needs besides the picture, as its sizer now lays it
    // out (a bytes strip just shown included), and its frame's decoration.
    // (Measured from the window as it was, a strip shown since would push
    // the window past the display.)
    wxSize others(60, 280); // before the window was first laid out, a fair guess
    if (mGrid == nullptr) {
        scroller->SetMinSize(wxSize(1, 1));
        mMainPanel->InvalidateBestSize();
        const wxSize decoration =
            IsShown() && GetSize().GetHeight() > 0 ? GetSize() - GetClientSize() : wxSize(0, 0);
        others = mMainSizer->CalcMin() - wxSize(1, 1) + decoration;
    } else if (scroller->GetSize().GetHeight() > 0 && GetSize().GetHeight() > 0) {
        others = GetSize() - scroller->GetSize();
    }
    int display = wxDisplay::GetFromWindow(this);
    const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
    const wxSize room(std::max(100, area.GetWidth() - others.GetWidth()),
                      std::max(100, area.GetHeight() - others.GetHeight()));
    // A scrolled picture keeps room for its scroll bars.
    const int bar = 20;
    wxSize shown(std::min(content.GetWidth(), room.GetWidth()),
                 std::min(content.GetHeight(), room.GetHeight()));
    if (shown.GetWidth() < content.GetWidth()) {
        shown.SetHeight(std::min(shown.GetHeight() + bar, room.GetHeight()));
    }
    if (shown.GetHeight() < content.GetHeight()) {
        shown.SetWidth(std::min(shown.GetWidth() + bar, room.GetWidth()));
    }
    scroller->SetMinSize(shown);
    mMainPanel->Layout();
    GetSizer()->SetSizeHints(this);
    Fit();
    Layout();
}

void ViewerFrame::onRepeat() {
    wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, wxID_ANY));
}

void ViewerFrame::onAnimationComplete(wxThreadEvent&) {
    if (IsBeingDeleted() || mAnimation == nullptr || mGrid != nullptr) {
        return;
    }
    if (mLoopCheckBox->GetValue()) {
        mAnimation->start();
    } else {
        setPlaybackButtonText();
    }
}

void ViewerFrame::setPlaybackButtonText() {
    const bool playing =
        mGrid != nullptr ? mGrid->isPlaying() : mAnimation != nullptr && mAnimation->isPlaying();
    mPlaybackButton->SetLabel(wxGetTranslation(playing ? "Pause" : "Play"));
}

void ViewerFrame::onPlaybackButton(wxCommandEvent&) {
    if (mGrid != nullptr) {
        if (mGrid->isPlaying()) {
            mGrid->pause();
        } else {
            mGrid->play();
        }
    } else if (animationLoaded()) {
        // A failed file's object would start a worker that ends at once,
        // and the button would say "Pause" over nothing.
        mAnimation->togglePlayback();
    }
    setPlaybackButtonText();
}

void ViewerFrame::onScrubberChange(wxCommandEvent&) {
    if (mGrid != nullptr) {
        mGrid->pause();
        mGrid->showFrame((size_t)mScrubber->GetValue());
        showGridStatus();
    } else if (animationLoaded()) {
        mFrameBars->setCurrent((size_t)mScrubber->GetValue());
        mAnimation->step((uint32)mScrubber->GetValue());
    }
    setPlaybackButtonText();
}

void ViewerFrame::onAllDevices(wxCommandEvent&) {
    showGrid(mViewMenu->IsChecked(EVENT_ID_VIEW_ALL_DEVICES));
}

void ViewerFrame::showGrid(bool on) {
    if (on == (mGrid != nullptr)) {
        return;
    }
    mViewMenu->Check(EVENT_ID_VIEW_ALL_DEVICES, on);
    if (on) {
        if (mAnimation != nullptr) {
            mAnimation->cancelPlayback();
        }
        std::vector<DeviceGrid::DeviceFile> entries;
        for (size_t d = 0; d < mDevices.size(); d++) {
            const wxString name = filenameOf((int)d);
            entries.push_back({&mDevices[d], name,
                               wxFileName(mParameters.getOutputLocation(), name).GetFullPath()});
        }
        // Every file is decoded and scored first, which takes seconds: the
        // single view goes at once, and a busy cursor and the status line
        // say what is going on until the grid is drawn.
        wxBusyCursor busy;
        mDeviceChoiceBox->Hide();
        mScroller->Hide();
        mFrameBars->Hide();
        mStatusText->SetLabel(wxGetTranslation("Decoding every device's file..."));
        mMainPanel->Layout();
        Update();
        wxSafeYield(this, true);
        mGrid = new DeviceGrid(mMainPanel, entries, mParameters, mZoom,
                               mViewMenu->IsChecked(EVENT_ID_VIEW_GRID),
                               std::max(0, mDeviceChoiceBox->GetSelection()));
        mGrid->setOnFrame([this](size_t frame) {
            mScrubber->SetValue((int)frame);
            showGridStatus();
            setPlaybackButtonText();
        });
        mGrid->setLoopWanted([this] { return mLoopCheckBox->GetValue(); });
        mMainSizer->Insert(1, mGrid, 1, wxALL | wxEXPAND, 5);
        for (wxWindow* w :
             {(wxWindow*)mDeviceChoiceBox, (wxWindow*)mScroller, (wxWindow*)mFrameBars}) {
            w->Hide();
        }
        mScrubber->SetRange(0, std::max<int>(0, (int)mGrid->frames() - 1));
        mScrubber->SetValue((int)mGrid->shownFrame());
        showGridStatus();
    } else {
        const int picked = mGrid->picked();
        mMainSizer->Detach(mGrid);
        mGrid->Destroy();
        mGrid = nullptr;
        mDeviceChoiceBox->Show();
        mScroller->Show();
        mFrameBars->Show(mViewMenu->IsChecked(EVENT_ID_VIEW_BLOCK_MAP));
        if (picked != mDeviceChoiceBox->GetSelection() && picked < (int)mDevices.size()) {
            mDeviceChoiceBox->SetSelection(picked);
            loadAnimation();
        } else if (animationLoaded()) {
            mScrubber->SetRange(0, std::max(0, mAnimation->getFrameCount() - 1));
            mScrubber->SetValue((int)mShownFrame);
            showFrameDetails(mShownFrame);
        }
    }
    enableDeviceViews();
    setPlaybackButtonText();
    fitToPicture();
}

void ViewerFrame::onDeviceSelected(wxCommandEvent&) {
    loadAnimation();
}

void ViewerFrame::onEditSettingsButton(wxCommandEvent&) {
    if (mOnBackToSettings) {
        mOnBackToSettings();
    }
    Destroy();
}

void ViewerFrame::onClose(wxCloseEvent&) {
    if (mOnWindowClosed) {
        mOnWindowClosed();
    } else {
        Destroy();
    }
}

} // namespace Tavisto
