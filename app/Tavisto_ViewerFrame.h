// The preview of one conversion: a device choice, the animation, Play/Pause,
// a frame scrubber, Loop, a status line, and "Close" back to the settings.
// Its View menu zooms, shows transparency as a grid, maps how each block
// was coded with a bar per frame's bytes, and sets the source beside the
// device's frame; "All Devices" shows every device side by side instead.
#ifndef TAVISTO_VIEWERFRAME_H
#define TAVISTO_VIEWERFRAME_H

#include <wx/frame.h>
#include <wx/image.h>

#include <functional>
#include <memory>
#include <vector>

#include "KRV_pub_types.h"
#include "Tavisto_Device.h"
#include "Tavisto_FrameRecords.h"
#include "Tavisto_Parameters.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxMenu;
class wxPanel;
class wxScrolledWindow;
class wxStaticText;
class wxSlider;
class wxThreadEvent;

namespace Tavisto {

class Animation;
class AnimationPanel;
class DeviceGrid;
class DevicesJson;
class FrameBars;
class SourceFrames;
class TavistoManifest;
struct TestAccess;

class ViewerFrame : public wxFrame {
public:
    ViewerFrame(const Parameters& parameters, const DevicesJson& devicesJson, wxWindow* parent,
                const wxPoint& pos, const wxSize& size);
    virtual ~ViewerFrame();

    // How the viewer tells its owner what the user chose: "Close" back to
    // the settings (the viewer then goes), and closing the window (the
    // program ends). Without them the viewer only closes itself.
    void setOnBackToSettings(std::function<void()> callback) {
        mOnBackToSettings = std::move(callback);
    }
    void setOnWindowClosed(std::function<void()> callback) {
        mOnWindowClosed = std::move(callback);
    }

private:
    void onPlaybackButton(wxCommandEvent& event);
    void onEditSettingsButton(wxCommandEvent& event);
    void onScrubberChange(wxCommandEvent& event);
    void onDeviceSelected(wxCommandEvent& event);
    void onAnimationComplete(wxThreadEvent& event);
    void onClose(wxCloseEvent& event);

    // Called by the animation, on its worker thread while playing.
    void onAnimationUpdate(wxImage& image, uint32 frameIndex);
    void onRepeat();
    // The GUI-thread half of a frame update.
    void updateAnimation(uint32 frameIndex);

    void setPlaybackButtonText();
    void loadAnimation();
    // A device whose file cannot be shown: an empty screen of its size, the
    // reason on the status line, nothing to play or step.
    void showLoadFailure(int selected, const wxString& problem);
    // What the loaded file (or the grid) allows: play, scrub, block map,
    // comparison.
    // Whether the chosen device's file was loaded (a failed one stays in
    // place, and can neither play nor step).
    bool animationLoaded() const;
    void enableDeviceViews();
    // The grid's status line: its clock's frame and time, and the zoom.
    void showGridStatus();
    // The file name the manifest gives for device `device` of the choice.
    wxString filenameOf(int device) const;

    void onZoom(wxCommandEvent& event);
    void onViewToggle(wxCommandEvent& event);
    void setZoom(int zoom);
    // Shows a frame picked on the byte bars, as the scrubber would.
    void showPickedFrame(size_t frame);
    // Opens the source for the comparison; false (and the menu item off)
    // when it cannot be read.
    bool openSource();
    // The status line, block map, bars and comparison for a frame.
    void showFrameDetails(uint32 frameIndex);
    // Sizes the window to the picture at its zoom, within the display;
    // beyond it the picture scrolls.
    void fitToPicture();
    // View > All Devices: the grid in place of the single device, or back.
    void onAllDevices(wxCommandEvent& event);
    void showGrid(bool on);

    std::function<void()> mOnBackToSettings;
    std::function<void()> mOnWindowClosed;
    wxPanel* mMainPanel;
    wxBoxSizer* mMainSizer;
    wxCheckBox* mLoopCheckBox;
    wxChoice* mDeviceChoiceBox;
    wxButton* mPlaybackButton;
    AnimationPanel* mAnimationPanel;
    Animation* mAnimation;
    wxSlider* mScrubber;
    wxScrolledWindow* mScroller;
    wxStaticText* mStatusText;
    FrameBars* mFrameBars;
    DeviceGrid* mGrid; // while "All Devices" is on
    wxMenu* mViewMenu;
    int mZoom;
    FrameRecords mRecords;
    std::unique_ptr<SourceFrames> mSource;
    wxString mSourceProblem;
    uint32 mShownFrame;
    wxImage mLastImage;
    Parameters mParameters;
    TavistoManifest* mManifestFile;
    std::vector<Device> mDevices;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_VIEWERFRAME_H
