#include "Tavisto_AnimationPanel.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "Tavisto_FrameView.h"

namespace Tavisto {

// clang-format off
wxBEGIN_EVENT_TABLE(AnimationPanel, wxPanel)
    EVT_PAINT(AnimationPanel::onPaint)
wxEND_EVENT_TABLE()
    // clang-format on

    AnimationPanel::AnimationPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
              wxTAB_TRAVERSAL | wxBORDER_SUNKEN),
      mHasImage(false), mWidth(0), mHeight(0), mZoom(1), mGrid(false), mBlocksAcross(0) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(wxColour(128, 128, 128));
}

void AnimationPanel::updateImage(wxImage& image) {
    mImage = image;
    mHasImage = true;
    if (mWidth <= 0 || mHeight <= 0) {
        mWidth = image.GetWidth();
        mHeight = image.GetHeight();
    }
    Refresh();
}

void AnimationPanel::setScreenSize(int width, int height) {
    mWidth = width;
    mHeight = height;
    Refresh();
}

void AnimationPanel::setZoom(int zoom) {
    mZoom = clampZoom(zoom);
    Refresh();
}

void AnimationPanel::setTransparencyGrid(bool grid) {
    mGrid = grid;
    Refresh();
}

void AnimationPanel::setBlockKinds(const std::vector<FrameRecords::BlockKind>& kinds,
                                   int blocksAcross) {
    mKinds = kinds;
    mBlocksAcross = blocksAcross;
    Refresh();
}

void AnimationPanel::setSourceImage(const wxImage& source) {
    mSource = source;
    Refresh();
}

void AnimationPanel::setSideLabels(const wxString& screen, const wxString& source) {
    mScreenLabel = screen;
    mSourceLabel = source;
    Refresh();
}

int AnimationPanel::labelHeight() const {
    return mSource.IsOk() ? GetTextExtent("Ag").GetHeight() + 4 : 0;
}

int AnimationPanel::columnWidth(const wxString& label) const {
    const int screenWidth = mWidth * mZoom + 2 * kOutline;
    return mSource.IsOk() ? std::max(screenWidth, GetTextExtent(label).GetWidth() + 2)
                          : screenWidth;
}

int AnimationPanel::sourceX() const {
    return columnWidth(mScreenLabel) + kGap;
}

wxSize AnimationPanel::contentSize() const {
    const int screenHeight = mHeight * mZoom + 2 * kOutline;
    const int width =
        mSource.IsOk() ? sourceX() + columnWidth(mSourceLabel) : columnWidth(mScreenLabel);
    return wxSize(width, screenHeight + labelHeight());
}

void AnimationPanel::drawScreen(wxDC& dc, const wxImage& image, const wxPoint& origin,
                                const std::vector<FrameRecords::BlockKind>* kinds,
                                const wxRect& update) {
    // The outline sits just outside the screen, so that its extent shows
    // whatever the frame holds.
    dc.SetPen(wxPen(outlineColour(), kOutline));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(origin.x, origin.y, mWidth * mZoom + 2 * kOutline,
                     mHeight * mZoom + 2 * kOutline);
    if (!image.IsOk() || image.GetWidth() != mWidth || image.GetHeight() != mHeight) {
        return;
    }
    // Only the part that needs painting is drawn: at 8x a large screen is
    // far bigger than the window shows of it.
    const wxPoint inside(origin.x + kOutline, origin.y + kOutline);
    wxRect wanted = update;
    wanted.Offset(-inside.x, -inside.y);
    wanted = wanted.Intersect(wxRect(0, 0, mWidth * mZoom, mHeight * mZoom));
    if (wanted.IsEmpty()) {
        return;
    }
    const wxRect area(wanted.x / mZoom, wanted.y / mZoom,
                      (wanted.GetRight() / mZoom) - wanted.x / mZoom + 1,
                      (wanted.GetBottom() / mZoom) - wanted.y / mZoom + 1);
    FrameLook look;
    look.zoom = mZoom;
    look.grid = mGrid;
    if (kinds != nullptr && !kinds->empty()) {
        look.kinds = kinds;
        look.blocksAcross = mBlocksAcross;
    }
    const wxImage drawn = drawnFrame(image, look, area);
    if (drawn.IsOk()) {
        dc.DrawBitmap(wxBitmap(drawn), inside.x + area.x * mZoom, inside.y + area.y * mZoom);
    }
}

void AnimationPanel::onPaint(wxPaintEvent&) {
    // Not a buffer of the whole panel: at 8x that would be tens of
    // megabytes for every paint.
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    if (mWidth <= 0 || mHeight <= 0) {
        return;
    }
    const wxRect update = GetUpdateRegion().GetBox();
    // Compared, each side is named above it, so that which is which needs
    // no guess.
    const int top = labelHeight();
    drawScreen(dc, mHasImage ? mImage : wxImage(), wxPoint(0, top), &mKinds, update);
    if (mSource.IsOk()) {
        const int x = sourceX();
        drawScreen(dc, mSource, wxPoint(x, top), nullptr, update);
        dc.SetFont(GetFont());
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(mScreenLabel, kOutline, 1);
        dc.DrawText(mSourceLabel, x + kOutline, 1);
    }
}

} // namespace Tavisto
