// The block map's legend and a strip of bars, one per frame, as tall as
// the frame's record is large, the current frame marked. Clicking (or
// dragging along) the strip picks a frame.
#ifndef TAVISTO_FRAMEBARS_H
#define TAVISTO_FRAMEBARS_H

#include <wx/panel.h>

#include <functional>
#include <vector>

#include <stdint.h>

namespace Tavisto {

struct TestAccess;

class FrameBars : public wxPanel {
public:
    explicit FrameBars(wxWindow* parent);

    void setFrameBytes(const std::vector<uint64_t>& bytes);
    void setCurrent(size_t frame);
    // Called with the frame the user picked.
    void setOnPick(std::function<void(size_t)> onPick) { mOnPick = std::move(onPick); }

    // Where the bars begin below the legend, and their height.
    static const int kLegendHeight = 20;
    static const int kBarsHeight = 48;

private:
    void onPaint(wxPaintEvent& event);
    void onMouse(wxMouseEvent& event);

    std::vector<uint64_t> mBytes;
    uint64_t mLargest;
    size_t mCurrent;
    std::function<void(size_t)> mOnPick;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_FRAMEBARS_H
