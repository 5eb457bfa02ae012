#include "Tavisto_Animation.h"

#include <stdlib.h>
#include <string.h>

#include "UFS_pub.h"
#include "UTL_pub.h"

namespace Tavisto {

static_assert(sizeof(wchar_t) == sizeof(unichar_t), "wide strings are UTF-32 on this host");

namespace {

UFS_file_hndl_type openAnimation(const wxString& path) {
    return UFS_open(reinterpret_cast<const unichar_t*>(path.wc_str()), UFS_O_READ);
}

} // namespace

GFX_pixel_format Animation::get_pixel_format(uint8 bpp, bool isRGB332) {
    return VID_pixel_format(bpp, isRGB332 ? 1 : 0);
}

bool Animation::headerFits(const VID_header_t& header, uint64 fileSize) {
    return VID_header_fits(&header, fileSize);
}

Animation::Animation(const wxString& filename, Device& device)
    : wxThreadHelper(wxTHREAD_JOINABLE), mOk(false), mWidth(0), mHeight(0), mIsPlaying(false),
      mCancel(false), mStep(false), mLoop(false), mFrameCount(0), mMsPerFrame(0),
      mCollected(nullptr), mLastFrame(0xFFFFFFFFu), mFilename("0:/" + filename),
      mTempFrameBuffer(nullptr), mFrameBuffer(nullptr), mPauseRequested(false), mWorkerDone(true),
      mDevice(device) {
    memset(&mRenderProfile, 0, sizeof(mRenderProfile));

    UFS_file_hndl_type fh = openAnimation(mFilename);
    VID_header_t header;
    bool valid = UFS_fh_is_valid(fh) && VID_read_header(fh, &header);
    if (valid) {
        const UFS_fpos_t64 fileSize = UFS_lseek(fh, 0, UFS_SEEK_END);
        valid = headerFits(header, fileSize < 0 ? 0 : (uint64)fileSize);
    }
    if (UFS_fh_is_valid(fh)) {
        UFS_close(fh);
    }
    if (!valid) {
        return;
    }
    mFrameCount = (int)header.size;
    mMsPerFrame = header.ms_per_frame;
    mLoop = header.looping_video != 0;
    mWidth = header.img_width;
    mHeight = header.img_height;

    VID_device_sizes_t sizes;
    VID_device_layout(&mRenderProfile, header.img_width, header.img_height, header.device_bpp,
                      get_pixel_format(header.device_bpp, mDevice.isRGB332()), &sizes);
    mFrameBuffer = static_cast<uint8*>(calloc(sizes.bitmap_bytes, 1));
    mTempFrameBuffer = static_cast<uint8*>(malloc(sizes.scratch_bytes));
    static_assert(PALETTE_565_CNT == VID_PALETTE_ENTRIES, "a 16-bit file's palette, whole");
    mPalleteBuffer.assign(sizes.palette_count > 0 ? PALETTE_565_CNT : 0, 0);
    VID_device_buffers(&mRenderProfile, mFrameBuffer, mTempFrameBuffer,
                       mPalleteBuffer.empty() ? nullptr : mPalleteBuffer.data());
    mRenderProfile.min_frame_upate_ms = kShortestFrameMs;
    mRenderProfile.user_data = this;
    mRenderProfile.cancel_cb = cancelCallback;
    mRenderProfile.frame_updt_cb = screenUpdateCallback;
    mRenderProfile.repeat_cb = onRepeatCallback;
    mOk = true;
}

Animation::~Animation() {
    cancelPlayback(); // the helper deletes the joined thread object
    free(mFrameBuffer);
    free(mTempFrameBuffer);
}

void Animation::setScreenUpdateCallback(ScreenUpdateCallback callback) {
    std::lock_guard<std::mutex> lock(mHookMutex);
    mScreenUpdateCallback = std::move(callback);
}

void Animation::setOnRepeatCallback(OnRepeatCallback callback) {
    std::lock_guard<std::mutex> lock(mHookMutex);
    mOnRepeatCallback = std::move(callback);
}

void Animation::start() {
    cancelPlayback();
    wxMutexLocker lock(mThreadMutex);
    startLocked();
}

void Animation::startLocked() {
    cancelLocked();
    if (CreateThread(wxTHREAD_JOINABLE) == wxTHREAD_NO_ERROR) {
        {
            std::lock_guard<std::mutex> pause(mPauseMutex);
            mPauseRequested = false;
            mWorkerDone = false;
            mCancel = false;
        }
        mIsPlaying = true;
        mStep = false;
        GetThread()->Run();
    }
}

void Animation::togglePlayback() {
    wxMutexLocker lock(mThreadMutex);
    if (GetThread() == nullptr) {
        startLocked();
        return;
    }
    if (mIsPlaying) {
        std::lock_guard<std::mutex> pause(mPauseMutex);
        mPauseRequested = true; // takes effect at the worker's next stop check
        mIsPlaying = false;
        return;
    }
    bool resumed = false;
    {
        std::lock_guard<std::mutex> pause(mPauseMutex);
        if (!mWorkerDone) {
            mPauseRequested = false;
            mIsPlaying = true;
            resumed = true;
        }
    }
    if (resumed) {
        mPauseChanged.notify_all();
    } else {
        startLocked(); // a finished worker: a new one from the frame last shown
    }
}

void Animation::cancelPlayback() {
    wxMutexLocker lock(mThreadMutex);
    cancelLocked();
}

void Animation::cancelLocked() {
    wxThread* thread = GetThread();
    if (thread == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> pause(mPauseMutex);
        mCancel = true; // a worker at its stop check answers at once
        mPauseRequested = false;
    }
    mPauseChanged.notify_all(); // a paused worker wakes to the cancel
    thread->Wait();             // ended now, or earlier by itself: reclaim it
    mIsPlaying = false;
}

void Animation::step(uint32 frame) {
    if (frame == mLastFrame) {
        return;
    }
    cancelPlayback();
    mCancel = false;
    mStep = true;
    UFS_file_hndl_type fh = openAnimation(mFilename);
    VID_get_single_frame(fh, frame + 1, &mRenderProfile);
    if (UFS_fh_is_valid(fh)) {
        UFS_close(fh);
    }
    mStep = false;
}

bool Animation::decodeAll(std::vector<wxImage>& frames, uint64 maxBytes) {
    frames.clear();
    if (!mOk || (uint64)mFrameCount * mWidth * mHeight * 4 > maxBytes) {
        return false;
    }
    cancelPlayback();
    mCancel = false;
    mStep = true;
    mCollected = &frames;
    // One pass straight through, with no pause between frames.
    const uint32 minUpdate = mRenderProfile.min_frame_upate_ms;
    mRenderProfile.min_frame_upate_ms = 0;
    UFS_file_hndl_type fh = openAnimation(mFilename);
    const VID_rcode rc = VID_play_video_file_from_frame(0, 0, 0, fh, &mRenderProfile);
    if (UFS_fh_is_valid(fh)) {
        UFS_close(fh);
    }
    mRenderProfile.min_frame_upate_ms = minUpdate;
    mCollected = nullptr;
    mStep = false;
    if (rc != VID_SUCCESS || frames.size() != (size_t)mFrameCount) {
        frames.clear();
        return false;
    }
    return true;
}

wxImage Animation::frameImage(uint32 frame) {
    step(frame);
    return getAnimationFrame();
}

wxThread::ExitCode Animation::Entry() {
    uint32 startFrame = mLastFrame + 1;
    if (startFrame >= (uint32)mFrameCount) {
        startFrame = 0;
    }
    UFS_file_hndl_type fh = openAnimation(mFilename);
    VID_play_video_file_from_frame(1, mLoop ? -1 : 0, startFrame, fh, &mRenderProfile);
    if (UFS_fh_is_valid(fh)) {
        UFS_close(fh);
    }
    {
        std::lock_guard<std::mutex> pause(mPauseMutex);
        mWorkerDone = true;
        mIsPlaying = false;
    }
    return 0;
}

boolean Animation::cancelCallback(VID_playback_timestamp_t*, void* userData) {
    Animation* self = static_cast<Animation*>(userData);
    if (self->mCancel) {
        return 1;
    }
    if (wxThread::IsMain()) {
        return 0; // stepping on the GUI thread
    }
    // A requested pause takes effect in here: the worker waits, holding
    // nothing the owner's thread needs, until resumed or cancelled.
    std::unique_lock<std::mutex> pause(self->mPauseMutex);
    self->mPauseChanged.wait(pause, [self] { return !self->mPauseRequested || self->mCancel; });
    return self->mCancel ? 1 : 0;
}

void Animation::screenUpdateCallback(uint32 frame, void* userData) {
    Animation* self = static_cast<Animation*>(userData);
    wxImage image = self->getAnimationFrame();
    self->mLastFrame = frame;
    if (self->mCollected != nullptr) {
        self->mCollected->push_back(image);
        return;
    }
    std::lock_guard<std::mutex> lock(self->mHookMutex);
    if (self->mScreenUpdateCallback) {
        self->mScreenUpdateCallback(image, frame);
    }
}

void Animation::onRepeatCallback(uint32, boolean done, void* userData) {
    Animation* self = static_cast<Animation*>(userData);
    // A looping file goes on into its next pass: it is still playing, and
    // there is nothing for the owner to do.
    if (!done) {
        return;
    }
    self->mIsPlaying = false;
    if (self->mStep) {
        return;
    }
    std::lock_guard<std::mutex> lock(self->mHookMutex);
    if (self->mOnRepeatCallback) {
        self->mOnRepeatCallback();
    }
}

wxImage Animation::getAnimationFrame() {
    const GFX_bm_def_type& bm = mRenderProfile.frame_bm;
    const uint32 width = mWidth, height = mHeight;
    unsigned char* rgb = static_cast<unsigned char*>(malloc((size_t)width * height * 3 + 1));
    unsigned char* alpha = static_cast<unsigned char*>(malloc((size_t)width * height + 1));
    memset(rgb, 0xFF, (size_t)width * height * 3);
    memset(alpha, 0xFF, (size_t)width * height);
    if (!UTL_CHECK(bm.p_size == 1 || bm.p_size == 8 || bm.p_size == 16)) {
        return wxImage(width, height, rgb, alpha, false);
    }
    // The colours the watch's screen shows, by the file format's own rule
    // (as tavisto-convert --render shows them).
    VID_bitmap_shown(&bm, rgb, alpha);
    return wxImage(width, height, rgb, alpha, false);
}

} // namespace Tavisto
