/*
 * Gives a clip its pictures either from frames held in memory or from a reader that draws them on
 * demand; the reader is used only while no frames are held. load turns a reader-backed clip into
 * held frames by drawing each one in turn through one cursor, then drops the reader.
 */
#include "cvt_image.h"

namespace cvt {

namespace {

class HeldPictures : public PictureCursor {
public:
    // Keeps a reference to the clip's frames, so the clip must outlive this cursor and keep its
    // frames unchanged.
    explicit HeldPictures(const std::vector<Image>& frames) : mFrames(frames) {}
    bool picture(size_t n, Image& out, std::string& error) override {
        if (n >= mFrames.size()) {
            // Pictures are counted from 1 in the message, so n of 0 reads as picture 1.
            error = "picture " + std::to_string(n + 1) + " does not exist";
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

} // namespace cvt
