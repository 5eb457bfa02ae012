#include "Tavisto_AdvancedSettingsPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <limits.h>

#include "Tavisto_BrowseTarget.h"
#include "Tavisto_EventIDs.h"
#include "Tavisto_PageFields.h"

namespace Tavisto {

namespace {

const int PADDING = 5;
const int DEFAULT_SELECTION = 0;

wxChoice* numberedChoice(wxWindow* parent, int last) {
    wxArrayString items;
    items.Add("Default");
    for (int i = 1; i <= last; i++) {
        items.Add(wxString::Format("%i", i));
    }
    wxChoice* choice = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, items, 0);
    choice->SetSelection(DEFAULT_SELECTION);
    return choice;
}

} // namespace

AdvancedSettingsPanel::AdvancedSettingsPanel(wxWindow* parent, const wxPoint& pos,
                                             const wxSize& size)
    : wxNavigationEnabled<wxWindow>() {
    Create(parent, wxID_ANY, pos, size, wxTAB_TRAVERSAL, "panel");
    wxFlexGridSizer* grid = new wxFlexGridSizer(5, 2, PADDING, PADDING);

    addTextWithTooltip(*grid, wxGetTranslation("Alpha Channel File"),
                       wxGetTranslation("A file that contains the alpha mask for the animation "
                                        "(YUV files only)"));
    wxPanel* fileRow = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   wxTAB_TRAVERSAL | wxNO_BORDER);
    mAlphaFileTextCtrl = new wxTextCtrl(fileRow, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0);
    wxButton* browse =
        new wxButton(fileRow, EVENT_ID_BUTTON_ALPHA_BROWSE, wxGetTranslation("Browse"));
    wxBoxSizer* fileSizer = new wxBoxSizer(wxHORIZONTAL);
    fileSizer->Add(mAlphaFileTextCtrl, 1, wxEXPAND | wxRIGHT, PADDING);
    fileSizer->Add(browse, 0);
    fileRow->SetSizerAndFit(fileSizer);
    grid->Add(fileRow, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Frames per Second"),
                       wxGetTranslation("The target frames per second: [1-10] recommended."));
    mDefaultFramePerSecondCheckBox = new wxCheckBox(this, EVENT_ID_CHECK_DEFAULT_FRAME_RATE,
                                                    "Default", wxDefaultPosition, wxDefaultSize, 0);
    mFramesPerSecondSpinCtrl =
        new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                       wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, 1, INT_MAX, 0, "wxSpinCtrl");
    wxBoxSizer* rateSizer = new wxBoxSizer(wxHORIZONTAL);
    rateSizer->Add(mDefaultFramePerSecondCheckBox, 0, 0);
    rateSizer->Add(mFramesPerSecondSpinCtrl, 1, wxEXPAND);
    grid->Add(rateSizer, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Color Depth"),
                       wxGetTranslation("The number of bits per color channel in the animation."));
    mColorDepthChoiceBox = numberedChoice(this, colourDepthItems());
    grid->Add(mColorDepthChoiceBox, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Compression Level"),
                       wxGetTranslation("The level of compression for the animation. Lower "
                                        "values result in larger animations while higher values "
                                        "result in more CPU intensive animations."));
    mCompressionLevelChoiceBox = numberedChoice(this, compressionItems());
    grid->Add(mCompressionLevelChoiceBox, 1, wxEXPAND);

    addTextWithTooltip(*grid, wxGetTranslation("Scaling Quality"),
                       wxGetTranslation("Quality of the scaling done by the compiler."));
    wxArrayString scaling;
    scaling.Add("Default");
    scaling.Add("Low");
    scaling.Add("Medium");
    scaling.Add("High");
    mScalingQualityChoiceBox =
        new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, scaling, 0);
    mScalingQualityChoiceBox->SetSelection(DEFAULT_SELECTION);
    grid->Add(mScalingQualityChoiceBox, 1, wxEXPAND);

    grid->AddGrowableCol(1, 1);
    SetSizer(grid);

    Bind(wxEVT_BUTTON, &AdvancedSettingsPanel::onBrowseAlphaButton, this,
         EVENT_ID_BUTTON_ALPHA_BROWSE, EVENT_ID_BUTTON_ALPHA_BROWSE,
         new BrowseTarget(mAlphaFileTextCtrl));
    Bind(wxEVT_CHECKBOX, &AdvancedSettingsPanel::onDefaultFrameRateCheck, this,
         EVENT_ID_CHECK_DEFAULT_FRAME_RATE);

    show(AdvancedFields());
}

AdvancedSettingsPanel::~AdvancedSettingsPanel() {
    Unbind(wxEVT_BUTTON, &AdvancedSettingsPanel::onBrowseAlphaButton, this,
           EVENT_ID_BUTTON_ALPHA_BROWSE, EVENT_ID_BUTTON_ALPHA_BROWSE);
    Unbind(wxEVT_CHECKBOX, &AdvancedSettingsPanel::onDefaultFrameRateCheck, this,
           EVENT_ID_CHECK_DEFAULT_FRAME_RATE);
}

void AdvancedSettingsPanel::addTextWithTooltip(wxSizer& sizer, const wxString& text,
                                               const wxString& tooltipText) {
    wxStaticText* label =
        new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0);
    label->SetToolTip(new wxToolTip(tooltipText));
    sizer.Add(label, 0, wxALIGN_CENTER_VERTICAL, 0);
}

void AdvancedSettingsPanel::onDefaultFrameRateCheck(wxCommandEvent& event) {
    mFramesPerSecondSpinCtrl->Enable(!event.IsChecked());
}

void AdvancedSettingsPanel::onBrowseAlphaButton(wxCommandEvent& event) {
    BrowseTarget::chooseFile(this, event, wxGetTranslation("Select an alpha channel file"),
                             "YUV Files (YUV)|*.yuv;*.y4m");
}

AdvancedFields AdvancedSettingsPanel::shownFields() const {
    AdvancedFields f;
    f.defaultFrameRate = mDefaultFramePerSecondCheckBox->GetValue();
    f.frameRate = mFramesPerSecondSpinCtrl->GetValue();
    f.colourDepth = mColorDepthChoiceBox->GetSelection();
    f.compression = mCompressionLevelChoiceBox->GetSelection();
    f.scaling = mScalingQualityChoiceBox->GetSelection();
    f.alpha = mAlphaFileTextCtrl->GetValue();
    return f;
}

void AdvancedSettingsPanel::show(const AdvancedFields& f) {
    mDefaultFramePerSecondCheckBox->SetValue(f.defaultFrameRate);
    mFramesPerSecondSpinCtrl->SetValue(f.frameRate);
    mFramesPerSecondSpinCtrl->Enable(!f.defaultFrameRate);
    mColorDepthChoiceBox->SetSelection(f.colourDepth);
    mCompressionLevelChoiceBox->SetSelection(f.compression);
    mScalingQualityChoiceBox->SetSelection(f.scaling);
    mAlphaFileTextCtrl->SetValue(f.alpha);
}

void AdvancedSettingsPanel::setParameters(const Parameters& parameters) {
    AdvancedFields fields = shownFields();
    showParameters(parameters, fields);
    show(fields);
}

void AdvancedSettingsPanel::getParameters(Parameters& parameters) {
    readFields(shownFields(), parameters);
}

} // namespace Tavisto
