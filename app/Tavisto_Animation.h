// Plays one device's animation file: reads its header, sets up the
// decoder's bitmap at the device's pixel format, decodes on a worker thread,
// and hands every shown frame over as an RGB image with alpha.
#ifndef TAVISTO_ANIMATION_H
#define TAVISTO_ANIMATION_H

#include <wx/image.h>
#include <wx/thread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "Tavisto_Device.h"
#include "VID_pub.h"

namespace Tavisto {

struct TestAccess;

class Animation : public wxThreadHelper {
public:
    // The decoder never shows a frame for less than this, whatever the
    // file asks.
    static constexpr unsigned kShortestFrameMs = 16;

    typedef std::function<void(wxImage&, unsigned int)> ScreenUpdateCallback;
    typedef std::function<void()> OnRepeatCallback;

    static const int NUMBER_COLOR_CHANNELS = 3;
    static const int PALETTE_565_CNT = 256;

    // filename: the file's name in the folder mounted as volume 0.
    Animation(const wxString& filename, Device& device);
    virtual ~Animation();

    bool isOk() const { return mOk; }
    // Whether a header describes something this file could hold and a
    // screen could show: a known depth, sides within the format's limit,
    // and room in the file for every frame record it claims.
    static bool headerFits(const VID_header_t& header, uint64 fileSize);
    int getFrameCount() const { return mFrameCount; }
    uint32 getWidth() const { return mWidth; }
    uint32 getHeight() const { return mHeight; }
    bool isPlaying() const { return mIsPlaying; }
    // Whether the file plays round and round (its header's looping flag).
    bool isLooping() const { return mLoop; }
    // The file's time per frame, and its pixels' depth (1, 8 or 16).
    unsigned getMsPerFrame() const { return mMsPerFrame; }
    int getBitsPerPixel() const { return mRenderProfile.frame_bm.p_size; }

    // Every frame of the file in order, decoded at once on the calling
    // thread (for showing several devices in step). False, with nothing
    // decoded, when they would take more than maxBytes as images, or when
    // the file cannot be decoded.
    bool decodeAll(std::vector<wxImage>& frames, uint64 maxBytes);
    // Frame `frame` (from 0) as an image, decoded on the calling thread.
    wxImage frameImage(uint32 frame);

    // Starts a new worker, from the frame last shown (again) or from 0.
    void start();
    // Play or pause, as the viewer's button does.
    void togglePlayback();
    // Stops the worker and waits for it.
    void cancelPlayback();
    // Shows frame `frame` (from 0) at once, on the calling thread.
    void step(uint32 frame);

    void setScreenUpdateCallback(ScreenUpdateCallback callback);
    // Called on the worker thread when a play has run to its end (not at
    // the pass ends of a looping file, which plays on).
    void setOnRepeatCallback(OnRepeatCallback callback);

    // The bitmap as it is now, as an image; transparent pixels get alpha 0.
    wxImage getAnimationFrame();

    // The pixel format of a device's bitmap.
    static GFX_pixel_format get_pixel_format(uint8 bpp, bool isRGB332);

protected:
    wxThread::ExitCode Entry() override;

private:
    void startLocked();
    void cancelLocked();

    static boolean cancelCallback(VID_playback_timestamp_t* timestamp, void* userData);
    static void screenUpdateCallback(uint32 frame, void* userData);
    static void onRepeatCallback(uint32 pass, boolean done, void* userData);

    bool mOk;
    uint32 mWidth;
    uint32 mHeight;
    std::atomic<bool> mIsPlaying;
    std::atomic<bool> mCancel;
    std::atomic<bool> mStep;
    bool mLoop;
    int mFrameCount;
    unsigned mMsPerFrame;
    // While decodeAll runs: where each decoded frame goes.
    std::vector<wxImage>* mCollected;
    std::atomic<uint32> mLastFrame;
    wxString mFilename;
    uint8* mTempFrameBuffer;
    uint8* mFrameBuffer;
    std::vector<uint16> mPalleteBuffer;
    // Held by the owner's thread while it starts, pauses, resumes or ends
    // the worker, so that those never interleave.
    wxMutex mThreadMutex;
    // Pausing is ours rather than the toolkit's: a paused worker waits at
    // its next stop check until resumed or cancelled. (The toolkit's own
    // pause marks the thread running again when a paused thread is deleted,
    // even one that has just ended, and its object then goes as if the
    // thread were still running.)
    std::mutex mPauseMutex;
    std::condition_variable mPauseChanged;
    bool mPauseRequested; // under mPauseMutex
    bool mWorkerDone;     // under mPauseMutex: the worker will show no more frames
    Device& mDevice;
    VID_device_t mRenderProfile;
    ScreenUpdateCallback mScreenUpdateCallback;
    OnRepeatCallback mOnRepeatCallback;
    std::mutex mHookMutex; // a hook is never replaced while it runs

    friend struct TestAccess;
};

} // namespace Tavisto

#endif // TAVISTO_ANIMATION_H
