// The "Advanced" page: alpha-mask file, frame rate, colour depth,
// compression level and scaling quality. "Default" leaves a setting to the
// converter.
#ifndef TAVISTO_ADVANCEDSETTINGSPANEL_H
#define TAVISTO_ADVANCEDSETTINGSPANEL_H

#include <wx/containr.h>
#include <wx/window.h>

#include "Tavisto_PageFields.h"
#include "Tavisto_Parameters.h"

class wxCheckBox;
class wxChoice;
class wxSizer;
class wxSpinCtrl;
class wxTextCtrl;

namespace Tavisto {

struct TestAccess;

// A window (not a panel) that Tab moves through, field by field.
class AdvancedSettingsPanel : public wxNavigationEnabled<wxWindow> {
public:
    AdvancedSettingsPanel(wxWindow* parent, const wxPoint& pos, const wxSize& size);
    virtual ~AdvancedSettingsPanel();

    void setParameters(const Parameters& parameters);
    void getParameters(Parameters& parameters);

private:
    // What the controls show, and showing fields in them.
    AdvancedFields shownFields() const;
    void show(const AdvancedFields& fields);
    void addTextWithTooltip(wxSizer& sizer, const wxString& text, const wxString& tooltipText);
    void onBrowseAlphaButton(wxCommandEvent& event);
    void onDefaultFrameRateCheck(wxCommandEvent& event);

    wxTextCtrl* mAlphaFileTextCtrl;
    wxSpinCtrl* mFramesPerSecondSpinCtrl;
    wxCheckBox* mDefaultFramePerSecondCheckBox;
    wxChoice* mColorDepthChoiceBox;
    wxChoice* mCompressionLevelChoiceBox;
    wxChoice* mScalingQualityChoiceBox;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_ADVANCEDSETTINGSPANEL_H
