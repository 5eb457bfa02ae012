// The "Settings" page: source file, output folder, resource identifier,
// quality, size and target devices.
#ifndef TAVISTO_SETTINGSPANEL_H
#define TAVISTO_SETTINGSPANEL_H

#include <wx/containr.h>
#include <wx/window.h>

#include <vector>

#include "Tavisto_Device.h"
#include "Tavisto_DevicesJson.h"
#include "Tavisto_PageFields.h"
#include "Tavisto_Parameters.h"

class wxButton;
class wxCheckBox;
class wxCheckListBox;
class wxChoice;
class wxSizer;
class wxTextCtrl;

namespace Tavisto {

struct TestAccess;

// A window (not a panel) that Tab moves through, field by field.
class SettingsPanel : public wxNavigationEnabled<wxWindow> {
public:
    SettingsPanel(DevicesJson& devicesJson, wxWindow* parent, const wxPoint& pos,
                  const wxSize& size);
    virtual ~SettingsPanel();

    // Shows a record in the controls.
    void setParameters(const Parameters& parameters);
    // Writes the controls into a record; what the page cannot express is
    // left as it was.
    void getParameters(Parameters& parameters);

private:
    void addFileLocationUI(wxSizer& sizer, wxTextCtrl* textCtrl, const wxString& labelText,
                           const wxString& tooltipText, int eventId);
    void addTextWithTooltip(wxSizer& sizer, const wxString& text, const wxString& tooltipText);
    void updateSizeInputs();

    void onBrowseSourceButton(wxCommandEvent& event);
    void onBrowseOutputButton(wxCommandEvent& event);
    void onLoadProjectButton(wxCommandEvent& event);
    void onFullScreenCheckBox(wxCommandEvent& event);
    void onSelectAllDevices(wxCommandEvent& event);
    void onCheckListChange(wxCommandEvent& event);

    // Checks exactly the devices a project manifest names, or says why not.
    void loadProject(const wxString& manifestPath);
    // Checks the list item showing the device's display name, if any.
    void checkDevice(const Device& device);
    // What the controls show, and showing fields in them.
    SettingsFields shownFields() const;
    void show(const SettingsFields& fields);

    wxTextCtrl* mSourceFileTextCtrl;
    wxTextCtrl* mOutputLocationTextCtrl;
    wxTextCtrl* mResourceIdentifierTextCtrl;
    wxChoice* mQualityChoiceBox;
    wxCheckListBox* mDevicesCheckList;
    wxButton* mBrowseSourceButton;
    wxButton* mBrowseOutputButton;
    wxButton* mLoadProjectButton;
    std::vector<Device> mAvailableDevices;
    DevicesJson& mDevicesJson;
    wxCheckBox* mFullScreenCheckBox;
    wxTextCtrl* mWidthTextCtrl;
    wxTextCtrl* mHeightTextCtrl;
    wxCheckBox* mSelectAllCheckBox;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_SETTINGSPANEL_H
