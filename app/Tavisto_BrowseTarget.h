// The text field a Browse button fills in, carried as an event binding's
// user data.
#ifndef TAVISTO_BROWSETARGET_H
#define TAVISTO_BROWSETARGET_H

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

private:
    wxTextCtrl* mTextCtrl;
};

} // namespace Tavisto

#endif // TAVISTO_BROWSETARGET_H
