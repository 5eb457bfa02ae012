// The text field a Browse button fills in, carried as an event binding's
// user data.
#ifndef TAVISTO_BROWSETARGET_H
#define TAVISTO_BROWSETARGET_H

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/object.h>
#include <wx/textctrl.h>

namespace Tavisto {

class BrowseTarget : public wxObject {
public:
    explicit BrowseTarget(wxTextCtrl* textCtrl) : mTextCtrl(textCtrl) {}

    // The field that the event's binding names.
    static wxTextCtrl* of(const wxEvent& event) {
        BrowseTarget* target = dynamic_cast<BrowseTarget*>(event.GetEventUserData());
        return target != nullptr ? target->mTextCtrl : nullptr;
    }

    // Asks for an existing file, starting where the event's field points,
    // and puts the choice into the field unless the user cancels.
    static void chooseFile(wxWindow* parent, const wxEvent& event, const wxString& message,
                           const wxString& wildcard) {
        wxTextCtrl* field = of(event);
        if (field == nullptr) {
            return;
        }
        const wxFileName current(field->GetValue());
        wxFileDialog dialog(parent, message, current.GetPath(wxPATH_GET_VOLUME),
                            current.GetFullName(), wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dialog.ShowModal() != wxID_CANCEL) {
            field->SetValue(dialog.GetPath());
        }
    }

private:
    wxTextCtrl* mTextCtrl;
};

} // namespace Tavisto

#endif // TAVISTO_BROWSETARGET_H
