// The preview of one conversion: a device choice, the animation, Play/Pause,
// a frame scrubber, Loop, and "Close" back to the settings.
#ifndef TAVISTO_VIEWERFRAME_H
#define TAVISTO_VIEWERFRAME_H

#include <wx/frame.h>
#include <wx/image.h>

#include <functional>
#include <vector>

#include "KRV_pub_types.h"
#include "Tavisto_Device.h"
#include "Tavisto_Parameters.h"

class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxPanel;
class wxSlider;
class wxThreadEvent;

namespace Tavisto {

class Animation;
class AnimationPanel;
class DevicesJson;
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
    wxImage mLastImage;
    Parameters mParameters;
    TavistoManifest* mManifestFile;
    std::vector<Device> mDevices;

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_VIEWERFRAME_H
