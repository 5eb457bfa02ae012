// Shows one frame in the top-left corner: at a whole zoom, nearest
// neighbour, inside an outline that marks the screen's extent; transparent
// pixels grey or on a light checkerboard; optionally tinted by how each
// block was coded, and beside the source's frame.
#ifndef TAVISTO_ANIMATIONPANEL_H
#define TAVISTO_ANIMATIONPANEL_H

#include <wx/image.h>
#include <wx/panel.h>

#include <vector>

#include "Tavisto_FrameRecords.h"

namespace Tavisto {

struct TestAccess;

class AnimationPanel : public wxPanel {
public:
    explicit AnimationPanel(wxWindow* parent);

    void updateImage(wxImage& image);

    // The screen's size in pixels, which the panel's size follows.
    void setScreenSize(int width, int height);
    void setZoom(int zoom);
    int getZoom() const { return mZoom; }
    void setTransparencyGrid(bool grid);
    // The shown frame's block kinds; an empty list for no block map.
    void setBlockKinds(const std::vector<FrameRecords::BlockKind>& kinds, int blocksAcross);
    // The source's frame, drawn to the right; an image that is not OK for
    // none.
    void setSourceImage(const wxImage& source);
    // What the two sides of a comparison are called, each drawn above its
    // side while the source is shown: the device's (its name and pixel
    // kind) and the source's.
    void setSideLabels(const wxString& screen, const wxString& source);

    // The size everything takes at the current zoom: the screen and its
    // outline, and the source beside it when there is one, under a line
    // that labels the two.
    wxSize contentSize() const;
    // The height of that line while the source is shown; 0 otherwise.
    int labelHeight() const;

    // The gap between the screen and the source, and the outline's width.
    static const int kGap = 12;
    static const int kOutline = 1;

private:
    void onPaint(wxPaintEvent& event);
    // A side's width: its screen's, or its label's where that is wider.
    int columnWidth(const wxString& label) const;
    // Where the source's side starts.
    int sourceX() const;
    // Draws an image of the screen's size with its outline at `origin`.
    void drawScreen(wxDC& dc, const wxImage& image, const wxPoint& origin,
                    const std::vector<FrameRecords::BlockKind>* kinds, const wxRect& update);

    wxImage mImage;
    bool mHasImage;
    int mWidth;
    int mHeight;
    int mZoom;
    bool mGrid;
    std::vector<FrameRecords::BlockKind> mKinds;
    int mBlocksAcross;
    wxImage mSource;
    wxString mScreenLabel, mSourceLabel;

    friend struct TestAccess;
    wxDECLARE_EVENT_TABLE();
};

} // namespace Tavisto

#endif // TAVISTO_ANIMATIONPANEL_H
