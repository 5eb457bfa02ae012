#include "Tavisto_ViewerFrame.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <memory>

#include "Korvane_System.h"
#include "Tavisto_Animation.h"
#include "Tavisto_AnimationPanel.h"
#include "Tavisto_App.h"
#include "Tavisto_DevicesJson.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_TavistoManifest.h"
#include "Tavisto_Utils.h"
#include "UNI_String.h"

namespace Tavisto {

ViewerFrame::ViewerFrame(const Parameters& parameters, const DevicesJson& devicesJson,
                         wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, wxID_ANY, "", pos, size, wxDEFAULT_FRAME_STYLE), mMainPanel(nullptr),
      mMainSizer(nullptr), mLoopCheckBox(nullptr), mDeviceChoiceBox(nullptr),
      mPlaybackButton(nullptr), mAnimationPanel(nullptr), mAnimation(nullptr), mScrubber(nullptr),
      mParameters(parameters), mManifestFile(nullptr) {
    Utils::setWindowIcons(this);

    // Volume 0 moves to the conversion's output folder; the manifest's file
    // names are opened there.
    const wxString output = mParameters.getOutputLocation();
    const UNI::String root(reinterpret_cast<const uchar_t32*>(output.wc_str()), (size_t)-1);
    wxGetApp().getSystem()->mountFileSystem(root);

    const wxString manifestName = wxFileName(mParameters.getInputFile()).GetName() + ".tvm";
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

    mAnimationPanel = new AnimationPanel(mMainPanel);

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

    wxPanel* buttons = new wxPanel(mMainPanel, wxID_ANY);
    wxBoxSizer* buttonsSizer = new wxBoxSizer(wxHORIZONTAL);
    buttonsSizer->AddStretchSpacer(1);
    buttonsSizer->Add(
        new wxButton(buttons, EVENT_ID_BUTTON_EDIT_SETTINGS, wxGetTranslation("Close")), 0, wxALL,
        5);
    buttons->SetSizer(buttonsSizer);

    mMainSizer->Add(mDeviceChoiceBox, 0, wxALL | wxEXPAND, 5);
    mMainSizer->Add(mAnimationPanel, 1, wxALL | wxEXPAND, 5);
    mMainSizer->Add(controls, 0, wxALL | wxEXPAND, 5);
    mMainSizer->Add(buttons, 0, wxALL | wxEXPAND, 5);

    Bind(wxEVT_BUTTON, &ViewerFrame::onPlaybackButton, this, EVENT_ID_BUTTON_PLAYBACK);
    Bind(wxEVT_BUTTON, &ViewerFrame::onEditSettingsButton, this, EVENT_ID_BUTTON_EDIT_SETTINGS);
    Bind(wxEVT_THREAD, &ViewerFrame::onAnimationComplete, this);
    Bind(wxEVT_SLIDER, &ViewerFrame::onScrubberChange, this);
    Bind(wxEVT_CHOICE, &ViewerFrame::onDeviceSelected, this);
    Bind(wxEVT_CLOSE_WINDOW, &ViewerFrame::onClose, this);

    loadAnimation();
    setPlaybackButtonText();

    mMainPanel->SetSizer(mMainSizer);
    wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(mMainPanel, 1, wxEXPAND, 0);
    SetSizerAndFit(frameSizer);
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
    delete mManifestFile;
    delete mAnimation; // stops and joins its worker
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
    if (selected != wxNOT_FOUND && (size_t)selected < mDevices.size()) {
        Device& device = mDevices[selected];
        wxString filename;
        mManifestFile->getFileName(device.getPartNumber(), filename);
        mAnimation = new Animation(filename, device);
    }
    if (mAnimation == nullptr || !mAnimation->isOk()) {
        wxMessageDialog error(
            this,
            wxGetTranslation("Unable to load animation. Please regenerate the animation and try "
                             "again."),
            wxGetTranslation("Load Error"), wxOK | wxICON_ERROR | wxCENTRE);
        error.ShowModal();
        return;
    }

    mAnimationPanel->SetSize((int)mAnimation->getWidth(), (int)mAnimation->getHeight());
    mAnimationPanel->SetMinSize(wxSize((int)mAnimation->getWidth(), (int)mAnimation->getHeight()));
    mMainSizer->SetSizeHints(mAnimationPanel);
    mMainSizer->Layout();
    mMainSizer->Fit(mAnimationPanel);
    mMainPanel->Fit();
    Fit();
    Layout();

    mAnimation->setScreenUpdateCallback(
        [this](wxImage& image, unsigned int frameIndex) { onAnimationUpdate(image, frameIndex); });
    mAnimation->setOnRepeatCallback([this] { onRepeat(); });
    mScrubber->SetRange(0, std::max(0, mAnimation->getFrameCount() - 1));
    mAnimation->step(0);
}

void ViewerFrame::onAnimationUpdate(wxImage& image, uint32 frameIndex) {
    // The frame crosses to the GUI thread as a private copy that nothing
    // else references; the GUI thread keeps its own copy of it.
    std::shared_ptr<wxImage> frame = std::make_shared<wxImage>(image.Copy());
    CallAfter([this, frame, frameIndex] {
        if (IsBeingDeleted()) {
            return;
        }
        mLastImage = frame->Copy();
        updateAnimation(frameIndex);
    });
}

void ViewerFrame::updateAnimation(uint32 frameIndex) {
    mAnimationPanel->updateImage(mLastImage);
    mScrubber->SetValue((int)frameIndex);
}

void ViewerFrame::onRepeat() {
    wxQueueEvent(this, new wxThreadEvent(wxEVT_THREAD, wxID_ANY));
}

void ViewerFrame::onAnimationComplete(wxThreadEvent&) {
    if (IsBeingDeleted() || mAnimation == nullptr) {
        return;
    }
    if (mLoopCheckBox->GetValue()) {
        mAnimation->start();
    } else {
        setPlaybackButtonText();
    }
}

void ViewerFrame::setPlaybackButtonText() {
    const bool playing = mAnimation != nullptr && mAnimation->isPlaying();
    mPlaybackButton->SetLabel(wxGetTranslation(playing ? "Pause" : "Play"));
}

void ViewerFrame::onPlaybackButton(wxCommandEvent&) {
    if (mAnimation != nullptr) {
        mAnimation->togglePlayback();
    }
    setPlaybackButtonText();
}

void ViewerFrame::onScrubberChange(wxCommandEvent&) {
    if (mAnimation != nullptr) {
        mAnimation->step((uint32)mScrubber->GetValue());
    }
    setPlaybackButtonText();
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
