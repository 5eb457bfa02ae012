/*
 * Holds the shared helpers for the converter's sources: a size-capped whole-file read, the
 * "picture does not exist" message, frame-delay rounding, and Clip's choice between held frames
 * and an on-demand reader. A Clip uses its reader only while `frames` is empty. load() reads every
 * picture through one cursor in increasing order, then drops the reader, so later cursor() and
 * pictureBytes() calls serve the held frames.
 */
#include "cvt_image.h"

#include <limits.h>

#include <algorithm>
#include <fstream>

#include "cvt_limits.h"

namespace cvt {

const char* const kStoppedMessage = "the conversion was cancelled";

bool readWholeFile(const std::string& path, size_t limit, const char* kind, std::string& bytes,
                   std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // With std::ios::ate, tellg gives the file's size; a file that did not open gives -1, which is
    // reported below as "cannot be read".
    const std::streamoff size = in ? (std::streamoff)in.tellg() : -1;
    if (size >= 0 && (uint64_t)size > limit) {
        // The limit is shown in whole MB, rounded down: a limit of 64 << 20 bytes reads "64 MB".
        error =
            path + ": the " + kind + " file is larger than " + std::to_string(limit >> 20) + " MB";
        return false;
    }
    if (size >= 0) {
        bytes.assign((size_t)size, '\0');
        in.seekg(0);
    }
    if (size < 0 || !in.read(&bytes[0], size)) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

std::string missingPicture(const std::string& source, size_t n) {
    return (source.empty() ? "" : source + ": ") + "picture " + std::to_string(n + 1) +
           " does not exist";
}

namespace {

// Holds a reference to the Clip's frames, so it must not outlive that Clip or a reassignment of
// its frames.
class HeldPictures : public PictureCursor {
public:
    explicit HeldPictures(const std::vector<Image>& frames) : mFrames(frames) {}
    bool picture(size_t n, Image& out, std::string& error) override {
        if (n >= mFrames.size()) {
            error = missingPicture("", n);
            return false;
        }
        out = mFrames[n];
        return true;
    }

private:
    const std::vector<Image>& mFrames;
};

} // namespace

std::unique_ptr<PictureCursor> Clip::cursor() const {
    if (reader != nullptr && frames.empty()) {
        return reader->open();
    }
    return std::make_unique<HeldPictures>(frames);
}

size_t Clip::pictureBytes() const {
    if (reader != nullptr && frames.empty()) {
        return reader->pictureBytes();
    }
    return frames.empty() ? 0 : frames[0].rgba.size();
}

bool Clip::load(std::string& error) {
    // Nothing to read, or already loaded. On a failure below, `frames` stays empty and the reader
    // is kept.
    if (reader == nullptr || !frames.empty()) {
        return true;
    }
    std::unique_ptr<PictureCursor> c = reader->open();
    std::vector<Image> all(count());
    for (size_t n = 0; n < all.size(); n++) {
        if (!c->picture(n, all[n], error)) {
            return false;
        }
    }
    frames = std::move(all);
    reader.reset();
    return true;
}

int FrameClock::delayTo(double endMs) {
    // In doubles and held to the limit: "F1:2000000000" is a valid Y4M rate.
    const double end = std::min(endMs + 0.5, (double)LONG_MAX / 2);
    // Each end is rounded, and the delay is the difference from what was already given. For 30
    // fps: 33.33 + 0.5 truncates to 33, giving a delay of 33; 66.67 + 0.5 truncates to 67, giving
    // 67 - 33 = 34. The lower clamp of 1 keeps a repeated end from giving 0.
    const int delay = (int)std::clamp((double)((long)end - mShownMs), 1.0, (double)kMaxDelayMs);
    mShownMs += delay;
    return delay;
}

} // namespace cvt
