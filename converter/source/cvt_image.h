// Pictures and clips as the converter handles them: straight RGBA, 8 bits a
// channel, rows top to bottom with no padding.
#ifndef CVT_IMAGE_H
#define CVT_IMAGE_H

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace cvt {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba((size_t)w * h * 4, 0) {}
    uint8_t* at(int x, int y) { return &rgba[((size_t)y * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

// Reads a source's pictures one at a time. Asking in increasing order is
// cheapest; going back starts over.
class PictureCursor {
public:
    virtual ~PictureCursor() = default;
    // Picture n, counted from 0, at the source's own size.
    virtual bool picture(size_t n, Image& out, std::string& error) = 0;
    // True for a vector source, which draws a picture sharp at any size,
    // with the size it was designed at.
    virtual bool drawsAtAnySize(int& width, int& height) const {
        (void)width;
        (void)height;
        return false;
    }
    // Picture n drawn at width x height (the caller keeps the aspect
    // ratio); a source that does not draw gives its own size.
    virtual bool pictureAt(size_t n, int width, int height, Image& out, std::string& error) {
        (void)width;
        (void)height;
        return picture(n, out, error);
    }
};

// What a stopped conversion fails with, whether coding or a reader's child
// process was interrupted: "the conversion was cancelled".
extern const char* const kStoppedMessage;

// Why picture n (counted from 0) of `source` cannot be had: past its end.
std::string missingPicture(const std::string& source, size_t n);

// How long a frame that says it is shown for no time (or next to none) is
// shown: browsers stretch such delays to 100 ms, and their authors saw that.
const int kStretchedDelayMs = 100;

// Frame delays in whole milliseconds from the times a clip's own clock
// ends each frame: each end is rounded, not each frame, so that 30 fps is
// 33, 34, 33, ... ms and the delays add up to the clip's time instead of
// drifting a rounding per frame from it.
class FrameClock {
public:
    // The delay of the next frame, which ends `endMs` after the clip's
    // start; at least 1 ms, at most the longest a frame may be shown.
    int delayTo(double endMs);

private:
    long mShownMs = 0; // the delays given so far, added up
};

// A file read whole into memory, when it holds at most `limit` bytes (the
// size is looked at before anything is allocated). False, with the error
// ("<path>: the <kind> file is larger than N MB", or "cannot be read").
bool readWholeFile(const std::string& path, size_t limit, const char* kind, std::string& bytes,
                   std::string& error);

// A source file that was checked when it was opened and is read on demand;
// every cursor reads it independently, so threads may each have one.
class PictureReader {
public:
    virtual ~PictureReader() = default;
    virtual std::unique_ptr<PictureCursor> open() const = 0;
    // The RGBA bytes of one picture at the source's own size, known from
    // its header when it was opened: what a cursor holds a few of.
    virtual size_t pictureBytes() const = 0;
    // What each cursor holds besides its pictures (a drawing process's
    // model), for sharing memory out among devices.
    virtual size_t cursorBytes() const { return 0; }
};

// A source animation: its pictures and how long each is shown. The pictures
// are either held in `frames` or read through `reader`.
struct Clip {
    std::vector<Image> frames;
    std::vector<int> delaysMs; // one per picture
    bool looping = false;      // plays forever
    std::shared_ptr<const PictureReader> reader;

    size_t count() const { return delaysMs.size(); }
    std::unique_ptr<PictureCursor> cursor() const;
    // The RGBA bytes of one picture at the source's own size (0: none).
    size_t pictureBytes() const;
    // What a cursor holds besides its pictures.
    size_t cursorBytes() const {
        return reader != nullptr && frames.empty() ? reader->cursorBytes() : 0;
    }
    // Reads every picture into `frames`.
    bool load(std::string& error);
};

} // namespace cvt

#endif
