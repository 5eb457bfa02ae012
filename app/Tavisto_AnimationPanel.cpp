#include "Tavisto_AnimationPanel.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

namespace Tavisto {

// clang-format off
wxBEGIN_EVENT_TABLE(AnimationPanel, wxPanel)
    EVT_PAINT(AnimationPanel::onPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    AnimationPanel::AnimationPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxBORDER_SUNKEN),
      mHasImage(false) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(128, 128, 128));
}

void AnimationPanel::updateImage(wxImage& image) {
    mImage = image;
    mHasImage = true;
    Refresh();
}

void AnimationPanel::onPaint(wxPaintEvent&) {
    wxBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (!mHasImage || !mImage.IsOk()) {
        return;
    }
    wxBitmap bitmap(mImage);
    wxMemoryDC memory;
    memory.SelectObject(bitmap);
    dc.Blit(0, 0, mImage.GetWidth(), mImage.GetHeight(), &memory, 0, 0, wxCOPY, false);
    memory.SelectObject(wxNullBitmap);
}

} // namespace Tavisto
