#include "Tavisto_SettingsPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/valtext.h>

#include <algorithm>

#include "Tavisto_BrowseTarget.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_QuollProject.h"

namespace Tavisto {

SettingsPanel::SettingsPanel(DevicesJson& devicesJson, wxWindow* parent, const wxPoint& pos,
                             const wxSize& size)
    : mSourceFileTextCtrl(new wxTextCtrl()), mOutputLocationTextCtrl(new wxTextCtrl()),
      mResourceIdentifierTextCtrl(nullptr), mQualityChoiceBox(nullptr), mDevicesCheckList(nullptr),
      mBrowseSourceButton(nullptr), mBrowseOutputButton(nullptr), mLoadProjectButton(nullptr),
      mDevicesJson(devicesJson), mFullScreenCheckBox(nullptr), mWidthTextCtrl(nullptr),
      mHeightTextCtrl(nullptr), mSelectAllCheckBox(nullptr) {
    Create(parent, wxID_ANY, pos, size, wxTAB_TRAVERSAL, "panel");
    wxFlexGridSizer* grid = new wxFlexGridSizer(6, 2, 5, 5);

    addFileLocationUI(*grid, mSourceFileTextCtrl, wxGetTranslation("Source File"),
                      wxGetTranslation("The animation file to convert."),
                      EVENT_ID_BUTTON_SOURCE_BROWSE);
    addFileLocationUI(*grid, mOutputLocationTextCtrl, wxGetTranslation("Output Location"),
                      wxGetTranslation("The directory to output the animation files."),
                      EVENT_ID_BUTTON_OUTPUT_BROWSE);

    addTextWithTooltip(*grid, wxGetTranslation("Resource Identifier"),
                       wxGetTranslation("If given, generate a resource XML file containing the "
                                        "animation identified by this value."));
    mResourceIdentifierTextCtrl =
        new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0);
    grid->Add(mResourceIdentifierTextCtrl, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Quality"),
                       wxGetTranslation("The image quality of the animation. Better the animation "
                                        "quality leads to a larger and more CPU intensive "
                                        "animation."));
    wxArrayString qualities;
    qualities.Add(wxGetTranslation("Low"));
    qualities.Add(wxGetTranslation("Medium"));
    qualities.Add(wxGetTranslation("High"));
    mQualityChoiceBox =
        new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, qualities, 0);
    mQualityChoiceBox->SetSelection(2);
    grid->Add(mQualityChoiceBox, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Size"),
                       wxGetTranslation("The size of the animation. If using full screen, it "
                                        "will be scaled to each device's screen size."));
    wxPanel* sizeRow = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxTAB_TRAVERSAL | wxNO_BORDER);
    wxBoxSizer* sizeSizer = new wxBoxSizer(wxHORIZONTAL);
    const int labelFlags = wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT;
    sizeSizer->Add(new wxStaticText(sizeRow, wxID_ANY, wxGetTranslation("Full Screen")), 0,
                   labelFlags, 5);
    mFullScreenCheckBox = new wxCheckBox(sizeRow, EVENT_ID_CHECK_FULL_SCREEN, "", wxDefaultPosition,
                                         wxDefaultSize, 0);
    sizeSizer->Add(mFullScreenCheckBox, 0, wxALIGN_CENTER_VERTICAL, 0);
    sizeSizer->Add(new wxStaticText(sizeRow, wxID_ANY, wxGetTranslation("Width")), 0, labelFlags,
                   5);
    mWidthTextCtrl = new wxTextCtrl(sizeRow, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                    wxTextValidator(wxFILTER_DIGITS));
    sizeSizer->Add(mWidthTextCtrl, 1, 0, 0);
    sizeSizer->Add(new wxStaticText(sizeRow, wxID_ANY, wxGetTranslation("Height")), 0, labelFlags,
                   5);
    mHeightTextCtrl = new wxTextCtrl(sizeRow, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                                     wxTextValidator(wxFILTER_DIGITS));
    sizeSizer->Add(mHeightTextCtrl, 1, 0, 0);
    sizeRow->SetSizerAndFit(sizeSizer);
    grid->Add(sizeRow, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Devices"),
                       wxGetTranslation("The devices to generate an animation for."));
    wxPanel* devicesPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxTAB_TRAVERSAL | wxNO_BORDER);
    mDevicesCheckList =
        new wxCheckListBox(devicesPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0);
    mLoadProjectButton =
        new wxButton(devicesPanel, EVENT_ID_BUTTON_LOAD_PROJECT, wxGetTranslation("Load Project"));
    mSelectAllCheckBox =
        new wxCheckBox(devicesPanel, wxID_ANY, "Select All Devices:", wxDefaultPosition,
                       wxDefaultSize, wxCHK_3STATE);
    wxBoxSizer* devicesSizer = new wxBoxSizer(wxVERTICAL);
    devicesSizer->Add(mSelectAllCheckBox, 0, 0);
    devicesSizer->Add(mDevicesCheckList, 1, wxEXPAND);
    devicesSizer->Add(mLoadProjectButton, 0, wxALIGN_RIGHT | wxTOP | wxBOTTOM, 5);
    devicesPanel->SetSizerAndFit(devicesSizer);
    grid->Add(devicesPanel, 1, wxEXPAND);
    // Tab follows what the eye sees: "Select All" above the list.
    mSelectAllCheckBox->MoveBeforeInTabOrder(mDevicesCheckList);

    std::vector<Device> sorted = mDevicesJson.getDevices();
    std::sort(sorted.begin(), sorted.end(), Device::displayOrderLess);
    for (const Device& device : sorted) {
        mAvailableDevices.push_back(device);
        mDevicesCheckList->Append(device.getDisplayName());
    }

    grid->AddGrowableCol(1, 2);
    grid->AddGrowableRow(5, 1);
    SetSizer(grid);

    Bind(wxEVT_BUTTON, &SettingsPanel::onBrowseSourceButton, this, EVENT_ID_BUTTON_SOURCE_BROWSE,
         EVENT_ID_BUTTON_SOURCE_BROWSE, new BrowseTarget(mSourceFileTextCtrl));
    Bind(wxEVT_BUTTON, &SettingsPanel::onBrowseOutputButton, this, EVENT_ID_BUTTON_OUTPUT_BROWSE,
         EVENT_ID_BUTTON_OUTPUT_BROWSE, new BrowseTarget(mOutputLocationTextCtrl));
    Bind(wxEVT_BUTTON, &SettingsPanel::onLoadProjectButton, this, EVENT_ID_BUTTON_LOAD_PROJECT);
    Bind(wxEVT_CHECKBOX, &SettingsPanel::onFullScreenCheckBox, this, EVENT_ID_CHECK_FULL_SCREEN);
    mDevicesCheckList->Bind(wxEVT_CHECKLISTBOX, &SettingsPanel::onCheckListChange, this);
    mSelectAllCheckBox->Bind(wxEVT_CHECKBOX, &SettingsPanel::onSelectAllDevices, this);

    mFullScreenCheckBox->SetValue(true);
    updateSizeInputs();
    if (mDevicesCheckList->GetCount() > 0) {
        mDevicesCheckList->SetFirstItem(0);
    }
}

SettingsPanel::~SettingsPanel() {
    // The bindings' user data goes with the window's event table.
    Unbind(wxEVT_BUTTON, &SettingsPanel::onBrowseSourceButton, this, EVENT_ID_BUTTON_SOURCE_BROWSE,
           EVENT_ID_BUTTON_SOURCE_BROWSE);
    Unbind(wxEVT_BUTTON, &SettingsPanel::onBrowseOutputButton, this, EVENT_ID_BUTTON_OUTPUT_BROWSE,
           EVENT_ID_BUTTON_OUTPUT_BROWSE);
    Unbind(wxEVT_BUTTON, &SettingsPanel::onLoadProjectButton, this, EVENT_ID_BUTTON_LOAD_PROJECT);
    Unbind(wxEVT_CHECKBOX, &SettingsPanel::onFullScreenCheckBox, this, EVENT_ID_CHECK_FULL_SCREEN);
}

void SettingsPanel::addTextWithTooltip(wxSizer& sizer, const wxString& text,
                                       const wxString& tooltipText) {
    wxStaticText* label =
        new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0);
    label->SetToolTip(new wxToolTip(tooltipText));
    sizer.Add(label, 0, wxALIGN_CENTER_VERTICAL, 0);
}

void SettingsPanel::addFileLocationUI(wxSizer& sizer, wxTextCtrl* textCtrl,
                                      const wxString& labelText, const wxString& tooltipText,
                                      int eventId) {
    wxPanel* row = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxNO_BORDER);
    textCtrl->Create(row, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0);
    wxButton* browse = new wxButton(row, eventId, wxGetTranslation("Browse"));
    wxBoxSizer* rowSizer = new wxBoxSizer(wxHORIZONTAL);
    rowSizer->Add(textCtrl, 1, wxEXPAND | wxRIGHT, 5);
    rowSizer->Add(browse, 0, 0);
    row->SetSizerAndFit(rowSizer);
    addTextWithTooltip(sizer, labelText, tooltipText);
    sizer.Add(row, 1, wxEXPAND);
}

void SettingsPanel::updateSizeInputs() {
    const bool custom = !mFullScreenCheckBox->GetValue();
    mWidthTextCtrl->Enable(custom);
    mHeightTextCtrl->Enable(custom);
}

void SettingsPanel::onFullScreenCheckBox(wxCommandEvent&) {
    updateSizeInputs();
}

void SettingsPanel::onSelectAllDevices(wxCommandEvent&) {
    const bool check = mSelectAllCheckBox->GetValue();
    for (unsigned i = 0; i < mDevicesCheckList->GetCount(); i++) {
        mDevicesCheckList->Check(i, check);
    }
}

void SettingsPanel::onCheckListChange(wxCommandEvent&) {
    wxArrayInt checked;
    const unsigned count = mDevicesCheckList->GetCheckedItems(checked);
    if (count == mDevicesCheckList->GetCount()) {
        mSelectAllCheckBox->Set3StateValue(wxCHK_CHECKED);
    } else if (count == 0) {
        mSelectAllCheckBox->Set3StateValue(wxCHK_UNCHECKED);
    } else {
        mSelectAllCheckBox->Set3StateValue(wxCHK_UNDETERMINED);
    }
}

void SettingsPanel::onBrowseSourceButton(wxCommandEvent& event) {
    // The dialog offers GIF and YUV only; any path the converter reads may
    // still be typed.
    BrowseTarget::chooseFile(this, event, wxGetTranslation("Select a source animation file"),
                             "Animation Files (GIF & YUV)|*.gif;*.yuv;*.y4m");
}

void SettingsPanel::onBrowseOutputButton(wxCommandEvent& event) {
    wxTextCtrl* field = BrowseTarget::of(event);
    if (field == nullptr) {
        return;
    }
    const wxFileName current(field->GetValue());
    wxDirDialog dialog(this, wxGetTranslation("Select an output directory"),
                       current.GetPath(wxPATH_GET_VOLUME), wxDD_DEFAULT_STYLE);
    if (dialog.ShowModal() != wxID_CANCEL) {
        field->SetValue(dialog.GetPath());
    }
}

void SettingsPanel::onLoadProjectButton(wxCommandEvent&) {
    wxFileDialog dialog(this, wxGetTranslation("Select a project manifest file"), "", "", "*.xml",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() == wxID_CANCEL) {
        return;
    }
    loadProject(dialog.GetPath());
}

void SettingsPanel::loadProject(const wxString& manifestPath) {
    QuollProject project;
    if (!project.parseXml(manifestPath)) {
        wxMessageDialog error(
            this, wxGetTranslation("Unable to parse the project's manifest file."),
            wxGetTranslation("Cannot load manifest file"), wxOK | wxCENTRE | wxICON_ERROR);
        error.ShowModal();
        return;
    }
    for (int i = (int)mDevicesCheckList->GetCount() - 1; i >= 0; i--) {
        mDevicesCheckList->Check(i, false);
    }
    for (const wxString& name : project.getDevices()) {
        Device device;
        if (mDevicesJson.getDeviceByCompilerName(name, device)) {
            checkDevice(device);
        }
    }
}

void SettingsPanel::checkDevice(const Device& device) {
    const int item = mDevicesCheckList->FindString(device.getDisplayName(), false);
    if (item != wxNOT_FOUND) {
        mDevicesCheckList->Check(item, true);
    }
}

SettingsFields SettingsPanel::shownFields() const {
    SettingsFields f;
    f.source = mSourceFileTextCtrl->GetValue();
    f.output = mOutputLocationTextCtrl->GetValue();
    f.identifier = mResourceIdentifierTextCtrl->GetValue();
    f.fullScreen = mFullScreenCheckBox->GetValue();
    f.width = mWidthTextCtrl->GetValue();
    f.height = mHeightTextCtrl->GetValue();
    f.quality = mQualityChoiceBox->GetSelection();
    wxArrayInt checked;
    mDevicesCheckList->GetCheckedItems(checked);
    for (int item : checked) {
        f.devices.push_back(mAvailableDevices[item]);
    }
    return f;
}

void SettingsPanel::show(const SettingsFields& f) {
    mSourceFileTextCtrl->SetValue(f.source);
    mOutputLocationTextCtrl->SetValue(f.output);
    for (unsigned i = 0; i < mDevicesCheckList->GetCount(); i++) {
        mDevicesCheckList->Check(i, false);
    }
    for (const Device& device : f.devices) {
        checkDevice(device);
    }
    mResourceIdentifierTextCtrl->SetValue(f.identifier);
    mFullScreenCheckBox->SetValue(f.fullScreen);
    mWidthTextCtrl->SetValue(f.width);
    mHeightTextCtrl->SetValue(f.height);
    updateSizeInputs();
    mQualityChoiceBox->SetSelection(f.quality);
}

void SettingsPanel::setParameters(const Parameters& parameters) {
    SettingsFields fields = shownFields();
    showParameters(parameters, fields);
    show(fields);
}

void SettingsPanel::getParameters(Parameters& parameters) {
    readFields(shownFields(), !mAvailableDevices.empty(), parameters);
}

} // namespace Tavisto
