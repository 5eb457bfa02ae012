#include "Tavisto_ProcessingFrame.h"

#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "Tavisto_Utils.h"

namespace Tavisto {

ProcessingFrame::ProcessingFrame(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxFrame(parent, wxID_ANY, "", pos, size, wxDEFAULT_FRAME_STYLE, "frame"),
      mProgressGauge(nullptr), mRunning(false) {
    Utils::setWindowIcons(this);
    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    wxBoxSizer* panelSizer = new wxBoxSizer(wxVERTICAL);
    mProgressGauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize,
                                 wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
    wxStaticText* text =
        new wxStaticText(panel, wxID_ANY, wxGetTranslation("Processing Animations"),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
    panelSizer->Add(text, 0, wxALIGN_CENTER | wxTOP, 10);
    panelSizer->Add(mProgressGauge, 0, wxEXPAND | wxALL, 10);
    panel->SetSizer(panelSizer);
    wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 0, wxEXPAND, 0);
    SetSizer(frameSizer);
    Fit();
    Bind(wxEVT_CLOSE_WINDOW, &ProcessingFrame::onClose, this);
}

ProcessingFrame::~ProcessingFrame() {
    Unbind(wxEVT_CLOSE_WINDOW, &ProcessingFrame::onClose, this);
}

void ProcessingFrame::onClose(wxCloseEvent& event) {
    // The window and its fields must outlive the converter run: a close
    // request while it runs is refused (the window manager's close button
    // does nothing until the run ends).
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
    // Indeterminate: nothing moves the bar again during the run.
    mProgressGauge->Pulse();
    const wxString command = buildCommand(parameters, wxStandardPaths::Get().GetResourcesDir());
    wxArrayString output, errors;
    mRunning = true;
    // The toolkit keeps dispatching the windows' events while it waits, and
    // disables none of them.
    const long result =
        wxExecute(command, output, errors, wxEXEC_SYNC | wxEXEC_NODISABLE | wxEXEC_HIDE_CONSOLE);
    mRunning = false;
    if (result != 0) {
        mErrorMessage = collectErrors(errors);
    }
    return result == 0; // the converter's standard output is not used
}

} // namespace Tavisto
