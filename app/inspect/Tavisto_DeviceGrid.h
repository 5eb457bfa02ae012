// Every device of a conversion side by side: a scrollable grid of cells in
// display order, each the device's animation at one shared zoom, labelled
// with its name, pixel kind, file size and fidelity to the source. One
// clock drives them all: at each frame of the lead device (the finest time
// step) every cell shows the frame it would show at that moment. A click
// on a cell picks its device.
#ifndef TAVISTO_DEVICEGRID_H
#define TAVISTO_DEVICEGRID_H

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <vector>

#include "Tavisto_Device.h"
#include "Tavisto_Parameters.h"

class wxStaticText;

namespace Tavisto {

class Animation;
class AnimationPanel;
struct TestAccess;

class DeviceGrid : public wxScrolledWindow {
public:
    // One device's file: its name in the output folder (mounted as volume
    // 0) and its full path.
    struct DeviceFile {
        Device* device;
        wxString fileName;
        wxString path;
    };

    // Decodes every file and scores it against the parameters' source.
    DeviceGrid(wxWindow* parent, const std::vector<DeviceFile>& entries,
               const Parameters& parameters, int zoom, bool transparencyGrid, int picked);
    ~DeviceGrid() override;

    // Frames of the grid's clock, and the time each takes.
    size_t frames() const { return mLeadFrames; }
    unsigned periodMs() const { return mLeadPeriodMs; }
    size_t shownFrame() const { return mShown; }
    // Shows the grid at lead frame `frame`.
    void showFrame(size_t frame);
    void play();
    void pause();
    bool isPlaying() const { return mTimer.IsRunning(); }

    void setZoom(int zoom);
    void setTransparencyGrid(bool grid);
    int picked() const { return mPicked; }
    // The size all cells take, laid out in their columns.
    wxSize contentSize() const;

    // Called after each frame the clock shows; when a pass ends, asked
    // whether to play on from the start (else playing stops).
    void setOnFrame(std::function<void(size_t)> callback) { mOnFrame = std::move(callback); }
    void setLoopWanted(std::function<bool()> callback) { mLoopWanted = std::move(callback); }

    // Decoded frames kept for the whole grid; past it a cell decodes each
    // frame as it is shown.
    static const uint64_t kKeptFrameBytes = 512ull << 20;

private:
    struct Cell {
        std::unique_ptr<Animation> animation;
        std::vector<wxImage> frames; // empty: decoded as shown
        unsigned periodMs = 0;
        size_t frameCount = 0;
        size_t shown = (size_t)-1;
        wxPanel* box = nullptr;
        AnimationPanel* panel = nullptr;
        wxStaticText* name = nullptr;
        wxStaticText* details = nullptr;
    };

    void onTimer(wxTimerEvent& event);
    void pick(int cell);
    void layoutCells();

    std::vector<Cell> mCells;
    size_t mLeadFrames;
    unsigned mLeadPeriodMs;
    bool mLoops = false; // the files loop by themselves
    size_t mShown;
    int mZoom;
    int mPicked;
    wxTimer mTimer;
    std::function<void(size_t)> mOnFrame;
    std::function<bool()> mLoopWanted;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_DEVICEGRID_H
