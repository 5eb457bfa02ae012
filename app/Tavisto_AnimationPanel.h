// Shows one frame at its natural size in the top-left corner.
#ifndef TAVISTO_ANIMATIONPANEL_H
#define TAVISTO_ANIMATIONPANEL_H

#include <wx/image.h>
#include <wx/panel.h>

namespace Tavisto {

struct TestAccess;

class AnimationPanel : public wxPanel {
public:
    explicit AnimationPanel(wxWindow* parent);

    void updateImage(wxImage& image);

private:
    void onPaint(wxPaintEvent& event);

    wxImage mImage;
    bool mHasImage;

    friend struct TestAccess;
    wxDECLARE_EVENT_TABLE();
};

} // namespace Tavisto

#endif // TAVISTO_ANIMATIONPANEL_H
