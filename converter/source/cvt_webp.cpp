/*
 * Reads WebP through libwebp. openWebp loads the whole file and uses the demuxer to check the
 * canvas size and frame count and to collect each frame's duration. It then keeps the bytes in a
 * WebpPictures reader. Each cursor from that reader owns its own animation decoder over those
 * bytes. The decoder runs forward to the picture asked for and restarts from the first frame when
 * an earlier one is wanted.
 */
#include "cvt_webp.h"

#include <string.h>
#include <webp/demux.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "cvt_limits.h"

namespace cvt {

namespace {

// A WebP file is read whole into memory before it is decoded; a short
// animation is far smaller.
const size_t kMaxWebpBytes = 256u << 20;

// Lets unique_ptr free the decoder through libwebp's own delete function.
struct DecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using Decoder = std::unique_ptr<WebPAnimDecoder, DecoderDeleter>;

// Returns null when option setup or decoder creation fails. The decoder reads bytes in place, so
// the string must outlive it.
Decoder newDecoder(const std::string& bytes) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return nullptr;
    }
    options.color_mode = MODE_RGBA; // straight alpha, as our pictures are
    options.use_threads = 0;
    WebPData data = {(const uint8_t*)bytes.data(), bytes.size()};
    return Decoder(WebPAnimDecoderNew(&data, &options));
}

class WebpPictures : public PictureReader {
public:
    WebpPictures(std::string path, std::string bytes, int w, int h, size_t count)
        : mPath(std::move(path)), mBytes(std::move(bytes)), mWidth(w), mHeight(h), mCount(count) {}
    std::unique_ptr<PictureCursor> open() const override;
    // The composited canvas as 8-bit RGBA, four bytes a pixel.
    size_t pictureBytes() const override { return (size_t)mWidth * mHeight * 4; }

    const std::string mPath;
    const std::string mBytes;
    const int mWidth, mHeight;
    const size_t mCount;
};

class WebpCursor : public PictureCursor {
public:
    explicit WebpCursor(const WebpPictures& r) : mReader(r) {}
    bool picture(size_t n, Image& out, std::string& error) override {
        const WebpPictures& r = mReader;
        // Pictures are numbered from 0 up to the frame count the demuxer reported.
        if (n >= r.mCount) {
            error = missingPicture(r.mPath, n);
            return false;
        }
        // The decoder only moves forward. After picture 5 (mNext is 6), asking for picture 3
        // starts a new decoder and decodes frames 0 to 3 again.
        if (mDecoder == nullptr || n < mNext) {
            mDecoder = newDecoder(r.mBytes);
            mNext = 0;
            if (mDecoder == nullptr) {
                error = r.mPath + ": not a readable WebP file";
                return false;
            }
        }
        uint8_t* canvas = nullptr;
        // Decodes until frame n has been composited; canvas then points at the decoder's full
        // canvas showing it.
        while (mNext <= n) {
            int timestamp = 0;
            if (!WebPAnimDecoderHasMoreFrames(mDecoder.get()) ||
                !WebPAnimDecoderGetNext(mDecoder.get(), &canvas, &timestamp)) {
                error =
                    r.mPath + ": corrupt or truncated WebP at frame " + std::to_string(mNext + 1);
                // Dropped so that the next call starts from a fresh decoder rather than from a
                // failed one.
                mDecoder.reset();
                return false;
            }
            mNext++;
        }
        out = Image(r.mWidth, r.mHeight);
        // The canvas belongs to the decoder and is overwritten by the next frame, so it is copied
        // out; it is width x height RGBA, the same size as out.
        memcpy(out.rgba.data(), canvas, out.rgba.size());
        return true;
    }

private:
    const WebpPictures& mReader;
    Decoder mDecoder;
    // Frames decoded so far, which is also the index of the next frame the decoder returns.
    size_t mNext = 0;
};

std::unique_ptr<PictureCursor> WebpPictures::open() const {
    return std::make_unique<WebpCursor>(*this);
}

} // namespace

bool isWebp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12];
    // A file shorter than 12 bytes fails the read. The four bytes between the two tags are not
    // checked.
    return in.read(head, 12) && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WEBP", 4) == 0;
}

bool openWebp(const std::string& path, Clip& clip, std::string& error) {
    std::string bytes;
    if (!readWholeFile(path, kMaxWebpBytes, "WebP", bytes, error)) {
        return false;
    }
    // The canvas and frame count come from the container, before the
    // decoder allocates its canvas.
    WebPData data = {(const uint8_t*)bytes.data(), bytes.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (demux == nullptr) {
        error = path + ": not a readable WebP file";
        return false;
    }
    const long width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const long height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    const size_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    const uint32_t loops = WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT);
    std::vector<int> delays;
    std::string problem = sourceSizeProblem("the WebP canvas", width, height);
    if (problem.empty() && frames > kMaxFrames) {
        problem = "the WebP has more than " + std::to_string(kMaxFrames) + " frames";
    } else if (problem.empty() && frames == 0) {
        problem = "the WebP holds no picture";
    }
    if (problem.empty()) {
        WebPIterator it;
        // Demuxer frames are numbered from 1.
        if (WebPDemuxGetFrame(demux, 1, &it)) {
            do {
                // A still picture has no duration; show it as a GIF does.
                const int d = it.duration > 0 ? it.duration : kStretchedDelayMs;
                // Each delay is capped at kMaxDelayMs.
                delays.push_back(std::min(d, kMaxDelayMs));
            } while (WebPDemuxNextFrame(&it));
            WebPDemuxReleaseIterator(&it);
        }
        // Fewer durations than the reported frame count means the frames could not all be walked.
        if (delays.size() != frames) {
            problem = "corrupt or truncated WebP";
        }
    }
    WebPDemuxDelete(demux);
    if (!problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    Clip found;
    found.delaysMs = std::move(delays);
    // A WebP loop count of 0 means it repeats forever; a single picture is never treated as
    // looping.
    found.looping = frames > 1 && loops == 0;
    found.reader =
        std::make_shared<WebpPictures>(path, std::move(bytes), (int)width, (int)height, frames);
    clip = std::move(found);
    return true;
}

} // namespace cvt
