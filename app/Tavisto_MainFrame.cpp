#include "Tavisto_MainFrame.h"

#include <wx/aboutdlg.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/icon.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "Tavisto_AdvancedSettingsPanel.h"
#include "Tavisto_App.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_Generation.h"
#include "Tavisto_ProcessingFrame.h"
#include "Tavisto_SdkLocation.h"
#include "Tavisto_SettingsPanel.h"
#include "Tavisto_Utils.h"
#include "Tavisto_ViewerFrame.h"

namespace Tavisto {

// clang-format off
wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_MENU(EVENT_ID_LOAD_ANIMATION, MainFrame::onLoadAnimation)
    EVT_MENU(wxID_EXIT, MainFrame::onMenuExit)
    EVT_MENU(wxID_ABOUT, MainFrame::onAbout)
    EVT_SIZE(MainFrame::onSize)
wxEND_EVENT_TABLE()
    // clang-format on

    MainFrame::MainFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame"),
      mGenerateButton(nullptr), mTabPanel(nullptr), mSettingsPanel(nullptr),
      mAdvancedSettingsPanel(nullptr), mFileMenu(nullptr) {
    Utils::setWindowIcons(this);

    // The catalogue is filled before any page exists, so the settings page
    // lists the devices from the start.
    mDevicesJson.parseDevices(SdkLocation::devicesDirectory(SdkLocation::userSettingsDirectory()));

    mFileMenu = new wxMenu();
    mFileMenu->Append(EVENT_ID_LOAD_ANIMATION, wxGetTranslation("&Load Animation\tCTRL+L"),
                      wxGetTranslation("Load Animation"), wxITEM_NORMAL);
    mFileMenu->Append(wxID_EXIT, wxGetTranslation("&Quit\tCTRL+Q"),
                      wxGetTranslation("Exit Tavisto"), wxITEM_NORMAL);
    wxMenu* helpMenu = new wxMenu();
    helpMenu->Append(wxID_ABOUT, wxGetTranslation("&About"), wxGetTranslation("Credits"),
                     wxITEM_NORMAL);
    wxMenuBar* menuBar = new wxMenuBar();
    menuBar->Append(mFileMenu, wxGetTranslation("&File"));
    menuBar->Append(helpMenu, wxGetTranslation("&Help"));
    SetMenuBar(menuBar);

    mTabPanel = new wxNotebook(this, wxID_ANY, GetClientAreaOrigin(), GetSize(), 0, "notebook");
    mSettingsPanel = new SettingsPanel(mDevicesJson, mTabPanel, mTabPanel->GetClientAreaOrigin(),
                                       mTabPanel->GetSize());
    mAdvancedSettingsPanel = new AdvancedSettingsPanel(mTabPanel, mTabPanel->GetClientAreaOrigin(),
                                                       mTabPanel->GetSize());
    mTabPanel->AddPage(mSettingsPanel, wxGetTranslation("Settings"), false, -1);
    mTabPanel->AddPage(mAdvancedSettingsPanel, wxGetTranslation("Advanced"), false, -1);

    wxPanel* generateRow = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    wxBoxSizer* rowSizer = new wxBoxSizer(wxHORIZONTAL);
    mGenerateButton =
        new wxButton(generateRow, EVENT_ID_BUTTON_GENERATE, wxGetTranslation("Generate"),
                     wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
    rowSizer->Add(0, 0, 1, 0);
    rowSizer->Add(mGenerateButton, 0, wxALL, 10);
    generateRow->SetSizerAndFit(rowSizer);

    wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(mTabPanel, 1, wxEXPAND, 0);
    frameSizer->Add(generateRow, 0, wxEXPAND, 0);
    SetSizer(frameSizer);
    SetSize(700, 700);
    // The same size again, as a client size. Under a window manager the
    // toolkit otherwise shows the frame at a few pixels first, until the
    // manager reports its decorations, and GTK complains on the terminal
    // about every box it cannot fit.
    SetClientSize(GetClientSize());

    Bind(wxEVT_BUTTON, &MainFrame::onGenerateButton, this, EVENT_ID_BUTTON_GENERATE,
         EVENT_ID_BUTTON_GENERATE);
}

MainFrame::~MainFrame() {
    Unbind(wxEVT_BUTTON, &MainFrame::onGenerateButton, this, EVENT_ID_BUTTON_GENERATE,
           EVENT_ID_BUTTON_GENERATE);
}

void MainFrame::show() {
    MainFrame* frame = wxGetApp().GetFrame();
    frame->Show(true);
    frame->mFileMenu->Enable(EVENT_ID_LOAD_ANIMATION, true);
}

void MainFrame::hide() {
    MainFrame* frame = wxGetApp().GetFrame();
    frame->Show(false);
    frame->mFileMenu->Enable(EVENT_ID_LOAD_ANIMATION, false);
}

void MainFrame::onLoadAnimation(wxCommandEvent&) {
    wxFileDialog dialog(this, wxGetTranslation("Select a tavisto manifest file"), "", "",
                        "Tavisto Manifest (tvm)|*.tvm", wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                        wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() == wxID_CANCEL) {
        return;
    }
    openManifest(dialog.GetPath());
}

void MainFrame::openManifest(const wxString& manifestPath) {
    hide();
    Parameters parameters;
    parameters.loadFromTvmFile(manifestPath, mDevicesJson);
    mSettingsPanel->setParameters(parameters);
    mAdvancedSettingsPanel->setParameters(parameters);
    openViewer(parameters);
}

void MainFrame::openViewer(const Parameters& parameters) {
    ViewerFrame* viewer =
        new ViewerFrame(parameters, mDevicesJson, this, wxDefaultPosition, wxDefaultSize);
    viewer->setOnBackToSettings([]() { MainFrame::show(); });
    viewer->setOnWindowClosed([this]() { Close(true); });
    viewer->Show(true);
}

wxString MainFrame::validate(const Parameters& parameters) {
    return generationProblem(parameters);
}

void MainFrame::onGenerateButton(wxCommandEvent&) {
    Parameters parameters;
    mSettingsPanel->getParameters(parameters);
    mAdvancedSettingsPanel->getParameters(parameters);

    const wxString problem = validate(parameters);
    if (!problem.empty()) {
        wxMessageDialog dialog(this, problem, "Cannot generate animation", wxOK | wxCENTRE);
        dialog.ShowModal();
        return;
    }

    hide();
    ProcessingFrame* processing = new ProcessingFrame(this, wxDefaultPosition, wxDefaultSize);
    processing->Show(true);
    const bool converted = processing->process(parameters);
    processing->Hide();
    if (converted) {
        openViewer(parameters);
    } else {
        const wxString message = processing->hasErrorMessage()
                                     ? processing->getErrorMessage()
                                     : wxGetTranslation("An unknown error has occurred.");
        wxMessageDialog dialog(this, message, wxGetTranslation("Error Generating Animation"),
                               wxOK | wxCENTRE | wxICON_ERROR);
        dialog.ShowModal();
        show();
    }
    processing->Destroy();
}

void MainFrame::onMenuExit(wxCommandEvent&) {
    Close(true);
}

void MainFrame::onSize(wxSizeEvent& event) {
    wxTopLevelWindowBase::OnSize(event);
    Refresh(true, nullptr);
}

void MainFrame::onAbout(wxCommandEvent&) {
    wxAboutDialogInfo info;
    info.SetName("Tavisto");
    info.SetDescription("Orbisk Animation Converter");
    info.SetCopyright("(C) 2026 The Tavisto developers");
    info.SetWebSite("https://developer.orbisk.example/sdk", "");
    // Without an icon of its own, GTK's box looks the program's name up in
    // the icon theme, which a build tree has not installed: a broken image.
    info.SetIcon(Utils::programIcon());
    wxAboutBox(info, nullptr);
}

} // namespace Tavisto
