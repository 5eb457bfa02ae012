/*
 * Draws the block-map legend above a strip of per-frame bars, and turns clicks and drags on the
 * strip into frame picks. setFrameBytes stores the record sizes and their maximum, which onPaint
 * scales every bar against. setCurrent repaints only when the frame changes. Placing bars and
 * hit-testing clicks both use the column arithmetic of barColumns and frameAtX. A pick is only
 * reported through the setOnPick callback, and the red marker moves only when the owner calls
 * setCurrent.
 */
#include "Tavisto_FrameBars.h"

#include <wx/dcbuffer.h>

#include <algorithm>

#include "Tavisto_FrameRecords.h"
#include "Tavisto_FrameView.h"

namespace Tavisto {

FrameBars::FrameBars(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, kLegendHeight + kBarsHeight + 2),
              wxBORDER_NONE, "frameBars"),
      mLargest(0), mCurrent(0) {
    // onPaint paints every pixel through a buffered DC, so this background style stops wxWidgets
    // from erasing first, which would show as flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(wxSize(200, kLegendHeight + kBarsHeight + 2));
    Bind(wxEVT_PAINT, &FrameBars::onPaint, this);
    Bind(wxEVT_LEFT_DOWN, &FrameBars::onMouse, this);
    Bind(wxEVT_MOTION, &FrameBars::onMouse, this);
}

void FrameBars::setFrameBytes(const std::vector<uint64_t>& bytes) {
    mBytes = bytes;
    mLargest = bytes.empty() ? 0 : *std::max_element(bytes.begin(), bytes.end());
    // The marker returns to the first frame without calling the pick callback; an owner that wants
    // another frame calls setCurrent afterwards.
    mCurrent = 0;
    Refresh();
}

void FrameBars::setCurrent(size_t frame) {
    if (frame != mCurrent) {
        mCurrent = frame;
        Refresh();
    }
}

void FrameBars::onMouse(wxMouseEvent& event) {
    // Only a press, or motion with the left button held, over the bars picks a frame. Plain
    // motion, clicks on the legend and an empty strip pick nothing.
    if ((event.LeftDown() || (event.Dragging() && event.LeftIsDown())) && !mBytes.empty() &&
        event.GetY() >= kLegendHeight) {
        const size_t frame = frameAtX(event.GetX(), GetClientSize().GetWidth(), mBytes.size());
        if (mOnPick) {
            mOnPick(frame);
        }
    }
    event.Skip();
}

void FrameBars::onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();

    // The legend: a swatch and a name per kind.
    int x = 2;
    dc.SetFont(GetFont());
    for (int k = 0; k < FrameRecords::BLOCK_KINDS; k++) {
        const FrameRecords::BlockKind kind = (FrameRecords::BlockKind)k;
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(wxBrush(blockKindColour(kind)));
        dc.DrawRectangle(x, 4, 12, 12);
        const wxString name = blockKindName(kind);
        dc.DrawText(name, x + 16, 2);
        // The next swatch starts after this name plus a 14-pixel gap, so the legend's width
        // follows the translated names.
        x += 16 + dc.GetTextExtent(name).GetWidth() + 14;
    }

    // The bars, bottom-aligned, scaled to the largest record.
    const int top = kLegendHeight;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(225, 225, 225)));
    dc.DrawRectangle(0, top, size.GetWidth(), kBarsHeight);
    // mLargest is zero when every record is empty, and it is the divisor below.
    if (mBytes.empty() || mLargest == 0) {
        return;
    }
    for (size_t f = 0; f < mBytes.size(); f++) {
        const std::pair<int, int> cols = barColumns(f, size.GetWidth(), mBytes.size());
        // The tallest bar leaves 2 pixels of the strip free. With a largest record of 1000 bytes,
        // a 500-byte record gets 500 * 46 / 1000 = 23 pixels; a 0-byte record still gets 1.
        const int height = std::max(1, (int)((double)mBytes[f] * (kBarsHeight - 2) / mLargest));
        dc.SetBrush(wxBrush(f == mCurrent ? wxColour(220, 30, 40) : wxColour(70, 90, 130)));
        dc.DrawRectangle(cols.first, top + kBarsHeight - height, cols.second - cols.first, height);
    }
    // The current frame's column, marked over the whole strip.
    const std::pair<int, int> cols = barColumns(mCurrent, size.GetWidth(), mBytes.size());
    dc.SetPen(wxPen(wxColour(220, 30, 40)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    // At least 1 pixel wide, so the outline stays visible even when barColumns returns an empty
    // range for a strip with no width.
    dc.DrawRectangle(cols.first, top, std::max(1, cols.second - cols.first), kBarsHeight);
}

} // namespace Tavisto
