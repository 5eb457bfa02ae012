#include "Tavisto_ProcessingFrame.h"

#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/process.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/stream.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "Tavisto_Utils.h"

namespace Tavisto {

namespace {

const int POLL_MS = 50;
// How long a cancelled converter may take to put the folder back before it
// is killed outright (its leftovers are then tidied by the next run).
const long STOP_GRACE_MS = 10000;

// Moves every byte the stream has ready into `pending`, handing each
// complete line to `line`. Never waits: only what is there is read.
template <typename HasData, typename Line>
void drain(wxInputStream* in, HasData hasData, std::string& pending, Line line) {
    while (in != nullptr && hasData()) {
        const int c = in->GetC();
        if (in->LastRead() == 0) {
            break; // the end of the stream
        }
        if (c == '\n') {
            line(wxString::FromUTF8(pending));
            pending.clear();
        } else if (pending.size() < 65536) {
            pending += (char)c;
        }
    }
}

} // namespace

ProcessingFrame::ProcessingFrame(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, wxID_ANY, "", pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      mProgressGauge(nullptr), mRunning(false), mStatusText(nullptr), mCancelButton(nullptr),
      mProcess(nullptr), mPid(0), mLoop(nullptr), mEnded(false), mExitCode(-1), mCancelled(false) {
    Utils::setWindowIcons(this);
    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    wxBoxSizer* panelSizer = new wxBoxSizer(wxVERTICAL);
    mProgressGauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxSize(360, -1),
                                 wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    wxStaticText* text =
        new wxStaticText(panel, wxID_ANY, wxGetTranslation("Processing Animations"),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
    mStatusText = new wxStaticText(panel, wxID_ANY, wxGetTranslation("Starting the converter"),
                                   wxDefaultPosition, wxDefaultSize,
                                   wxST_NO_AUTORESIZE | wxALIGN_LEFT, "status");
    mCancelButton = new wxButton(panel, wxID_CANCEL, wxGetTranslation("Cancel"));
    panelSizer->Add(text, 0, wxALIGN_CENTER | wxTOP, 10);
    panelSizer->Add(mProgressGauge, 0, wxEXPAND | wxALL, 10);
    panelSizer->Add(mStatusText, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    panelSizer->Add(mCancelButton, 0, wxALIGN_RIGHT | wxALL, 10);
    panel->SetSizer(panelSizer);
    wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 0, wxEXPAND, 0);
    SetSizer(frameSizer);
    Fit();
    mTimer.SetOwner(this);
    Bind(wxEVT_CLOSE_WINDOW, &ProcessingFrame::onClose, this);
    Bind(wxEVT_BUTTON, &ProcessingFrame::onCancel, this, wxID_CANCEL);
    Bind(wxEVT_TIMER, &ProcessingFrame::onTimer, this);
    Bind(wxEVT_END_PROCESS, &ProcessingFrame::onProcessEnded, this);
}

ProcessingFrame::~ProcessingFrame() {
    mTimer.Stop();
    Unbind(wxEVT_CLOSE_WINDOW, &ProcessingFrame::onClose, this);
    Unbind(wxEVT_BUTTON, &ProcessingFrame::onCancel, this, wxID_CANCEL);
    Unbind(wxEVT_TIMER, &ProcessingFrame::onTimer, this);
    Unbind(wxEVT_END_PROCESS, &ProcessingFrame::onProcessEnded, this);
    if (mProcess != nullptr) {
        mProcess->Detach(); // ends on its own; nothing here hears of it
    }
}

void ProcessingFrame::onClose(wxCloseEvent& event) {
    // The window and its fields must outlive the converter run.
    if (mRunning && event.CanVeto()) {
        event.Veto();
        return;
    }
    event.Skip();
}

wxString ProcessingFrame::buildCommand(const Parameters& parameters, const wxString& resourcesDir) {
    return converterCommand(parameters, resourcesDir);
}

wxString ProcessingFrame::collectErrors(const wxArrayString& errorLines) {
    return converterErrors(errorLines);
}

bool ProcessingFrame::process(const Parameters& parameters) {
    const wxString command = buildCommand(parameters, wxStandardPaths::Get().GetResourcesDir());
    mErrorLines.clear();
    mPendingOut.clear();
    mPendingErr.clear();
    mProgress = ConverterProgress();
    mProgressGauge->SetValue(0);
    mCancelled = false;
    mEnded = false;
    mExitCode = -1;
    mCancelButton->Enable(true);

    mProcess = new wxProcess(this);
    mProcess->Redirect();
    // A group of its own, so that Cancel reaches the launcher and the
    // converter it starts.
    mPid =
        wxExecute(command, wxEXEC_ASYNC | wxEXEC_MAKE_GROUP_LEADER | wxEXEC_HIDE_CONSOLE, mProcess);
    if (mPid <= 0) {
        delete mProcess;
        mProcess = nullptr;
        return false; // could not be started: no error lines
    }
    mRunning = true;
    mTimer.Start(POLL_MS);
    if (!mEnded) {
        wxGUIEventLoop loop;
        mLoop = &loop;
        loop.Run();
        mLoop = nullptr;
    }
    mTimer.Stop();
    readOutput();
    if (!mPendingOut.empty()) {
        takeOutputLine(wxString::FromUTF8(mPendingOut));
    }
    if (!mPendingErr.empty()) {
        mErrorLines.Add(wxString::FromUTF8(mPendingErr));
    }
    delete mProcess;
    mProcess = nullptr;
    mRunning = false;
    mCancelButton->Enable(false);

    if (mExitCode != 0) {
        // A run the user stopped ends as asked, without error messages.
        mErrorMessage = mCancelled ? wxString() : collectErrors(mErrorLines);
    } else {
        mCancelled = false; // it finished before the stop reached it
    }
    return mExitCode == 0;
}

void ProcessingFrame::readOutput() {
    if (mProcess == nullptr) {
        return;
    }
    drain(
        mProcess->GetInputStream(), [this] { return mProcess->IsInputAvailable(); }, mPendingOut,
        [this](const wxString& line) { takeOutputLine(line); });
    drain(
        mProcess->GetErrorStream(), [this] { return mProcess->IsErrorAvailable(); }, mPendingErr,
        [this](const wxString& line) { mErrorLines.Add(line); });
}

void ProcessingFrame::takeOutputLine(const wxString& line) {
    if (mProgress.take(line) && !mCancelled) {
        mProgressGauge->SetValue(mProgress.percent());
        mStatusText->SetLabel(mProgress.text());
    }
}

void ProcessingFrame::onTimer(wxTimerEvent&) {
    readOutput();
    if (mCancelled && mRunning && wxGetLocalTimeMillis() - mCancelledAt > STOP_GRACE_MS) {
        wxProcess::Kill((int)mPid, wxSIGKILL, wxKILL_CHILDREN);
    }
}

void ProcessingFrame::onCancel(wxCommandEvent&) {
    if (!mRunning || mCancelled) {
        return;
    }
    mCancelled = true;
    mCancelledAt = wxGetLocalTimeMillis();
    mCancelButton->Enable(false);
    mStatusText->SetLabel(wxGetTranslation("Cancelling"));
    // The converter stops at its next frame and puts the folder back; the
    // run ends when it has.
    wxProcess::Kill((int)mPid, wxSIGTERM, wxKILL_CHILDREN);
}

void ProcessingFrame::onProcessEnded(wxProcessEvent& event) {
    mExitCode = event.GetExitCode();
    mEnded = true;
    if (mLoop != nullptr && mLoop->IsRunning()) {
        mLoop->Exit();
    }
}

} // namespace Tavisto
