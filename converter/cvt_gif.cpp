#include "cvt_gif.h"

#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "cvt_limits.h"

namespace cvt {

namespace {

// Browsers stretch the shortest delays (0 or 10 ms) to 100 ms.
const int kMinimumDelayMs = 20;
const int kStretchedDelayMs = 100;

// giflib has no text for some of its codes.
std::string why(int code) {
    const char* text = GifErrorString(code);
    return text != nullptr ? text : "error " + std::to_string(code);
}

} // namespace

bool isGif(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[6] = {};
    in.read(sig, 6);
    return in && (memcmp(sig, "GIF87a", 6) == 0 || memcmp(sig, "GIF89a", 6) == 0);
}

namespace {

const int kInterlacedOffset[4] = {0, 4, 2, 1};
const int kInterlacedJump[4] = {8, 8, 4, 2};

// Walks a GIF's records in order, one picture at a time, so that only a
// line of it is ever held. Owns the library's handle.
class GifWalker {
public:
    // What the records before a picture said about it.
    struct Picture {
        GifImageDesc desc;
        const ColorMapObject* colours; // the local table, else the global one
        GraphicsControlBlock control;
    };

    explicit GifWalker(const std::string& path) : mPath(path) {
        int err = 0;
        mGif = DGifOpenFileName(path.c_str(), &err);
        mOpenError = err;
    }
    ~GifWalker() {
        if (mGif != nullptr) {
            int err;
            DGifCloseFile(mGif, &err);
        }
    }
    GifWalker(const GifWalker&) = delete;
    GifWalker& operator=(const GifWalker&) = delete;

    bool open(std::string& error) {
        if (mGif == nullptr) {
            error = mPath + ": not a readable GIF (" + why(mOpenError) + ")";
            return false;
        }
        const std::string problem =
            sourceSizeProblem("the GIF's screen", mGif->SWidth, mGif->SHeight);
        if (!problem.empty()) {
            error = mPath + ": " + problem;
            return false;
        }
        return true;
    }
    int width() const { return mGif->SWidth; }
    int height() const { return mGif->SHeight; }
    bool loops() const { return mLoops; }
    // The RGBA bytes of the GIF's screen, every picture's canvas.
    size_t screenBytes() const { return (size_t)mGif->SWidth * mGif->SHeight * 4; }

    // Reads up to the next picture's rows. False at the end of the file
    // (`end` set) or on an error.
    bool next(Picture& p, bool& end, std::string& error) {
        end = false;
        GraphicsControlBlock control = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(mGif, &type) != GIF_OK) {
                return corrupt(error);
            }
            if (type == TERMINATE_RECORD_TYPE) {
                end = true;
                return false;
            }
            if (type == EXTENSION_RECORD_TYPE) {
                if (!extension(control, error)) {
                    return false;
                }
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) {
                return corrupt(error);
            }
            if (DGifGetImageDesc(mGif) != GIF_OK) {
                return corrupt(error);
            }
            // The library keeps a record of every picture it has met; only
            // the current one matters here.
            p.desc = mGif->Image;
            GifFreeSavedImages(mGif);
            mGif->ImageCount = 0;
            mPictures++;
            if (mPictures > kMaxFrames) {
                error = mPath + ": the GIF has more than " + std::to_string(kMaxFrames) +
                        " pictures (the most an animation may have)";
                return false;
            }
            const std::string problem = sourceSizeProblem("picture " + std::to_string(mPictures),
                                                          p.desc.Width, p.desc.Height);
            if (!problem.empty()) {
                error = mPath + ": " + problem;
                return false;
            }
            p.colours = mGif->Image.ColorMap != nullptr ? mGif->Image.ColorMap : mGif->SColorMap;
            if (p.colours == nullptr) {
                error = mPath + ": frame " + std::to_string(mPictures) + " has no colour table";
                return false;
            }
            p.control = control;
            return true;
        }
    }

    // Hands each row of the picture just found to `row(y, indices)`, in
    // the file's order (interlaced pictures come in four passes).
    template <typename Row>
    bool rows(const Picture& p, Row row, std::string& error) {
        mLine.resize((size_t)p.desc.Width);
        auto read = [&](int y) {
            if (DGifGetLine(mGif, mLine.data(), p.desc.Width) != GIF_OK) {
                return corrupt(error);
            }
            row(y, mLine.data());
            return true;
        };
        if (p.desc.Interlace) {
            for (int pass = 0; pass < 4; pass++) {
                for (int y = kInterlacedOffset[pass]; y < p.desc.Height;
                     y += kInterlacedJump[pass]) {
                    if (!read(y)) {
                        return false;
                    }
                }
            }
            return true;
        }
        for (int y = 0; y < p.desc.Height; y++) {
            if (!read(y)) {
                return false;
            }
        }
        return true;
    }

private:
    bool corrupt(std::string& error) {
        error = mPath + ": corrupt or truncated GIF (" + why(mGif->Error) + ")";
        return false;
    }

    bool extension(GraphicsControlBlock& control, std::string& error) {
        int code = 0;
        GifByteType* data = nullptr;
        if (DGifGetExtension(mGif, &code, &data) != GIF_OK) {
            return corrupt(error);
        }
        bool netscape = false;
        for (bool first = true; data != nullptr; first = false) {
            if (code == GRAPHICS_EXT_FUNC_CODE && first) {
                DGifExtensionToGCB(data[0], data + 1, &control);
            } else if (code == APPLICATION_EXT_FUNC_CODE && first) {
                netscape = data[0] >= 11 && (memcmp(data + 1, "NETSCAPE2.0", 11) == 0 ||
                                             memcmp(data + 1, "ANIMEXTS1.0", 11) == 0);
            } else if (netscape && data[0] >= 3 && data[1] == 1) {
                mLoops = true; // any loop count: the watch plays it round and round
            }
            if (DGifGetExtensionNext(mGif, &data) != GIF_OK) {
                return corrupt(error);
            }
        }
        return true;
    }

    const std::string mPath;
    GifFileType* mGif = nullptr;
    int mOpenError = 0;
    size_t mPictures = 0;
    bool mLoops = false;
    std::vector<GifPixelType> mLine;
};

// The checked file: every cursor reads it afresh and composites the
// pictures on a canvas of its own, in order, as a browser does.
class GifPictures : public PictureReader {
public:
    GifPictures(std::string path, size_t screenBytes)
        : mPath(std::move(path)), mScreenBytes(screenBytes) {}
    std::unique_ptr<PictureCursor> open() const override;
    size_t pictureBytes() const override { return mScreenBytes; }

    const std::string mPath;
    const size_t mScreenBytes;
};

class GifCursor : public PictureCursor {
public:
    explicit GifCursor(const std::string& path) : mPath(path) {}

    bool picture(size_t n, Image& out, std::string& error) override {
        if (n < mNext || mWalker == nullptr) {
            mWalker = std::make_unique<GifWalker>(mPath); // start over
            mNext = 0;
            if (!mWalker->open(error)) {
                return false;
            }
            mCanvas = Image(mWalker->width(), mWalker->height());
        }
        while (mNext <= n) {
            if (!draw(n == mNext, out, error)) {
                return false;
            }
            mNext++;
        }
        return true;
    }

private:
    // Draws the next picture onto the canvas, hands the canvas out when
    // asked, then disposes of the picture.
    bool draw(bool wanted, Image& out, std::string& error) {
        GifWalker::Picture p;
        bool end = false;
        if (!mWalker->next(p, end, error)) {
            if (end) {
                error = mPath + ": the GIF changed while it was read";
            }
            return false;
        }
        Image& canvas = mCanvas;
        const bool restore = p.control.DisposalMode == DISPOSE_PREVIOUS;
        if (restore) {
            mBefore = canvas;
        }
        const GifImageDesc& desc = p.desc;
        const bool drawn = mWalker->rows(
            p,
            [&](int y, const GifPixelType* line) {
                const int cy = desc.Top + y;
                if (cy < 0 || cy >= canvas.height) {
                    return;
                }
                for (int x = 0; x < desc.Width; x++) {
                    const int cx = desc.Left + x;
                    const int i = line[x];
                    if (cx < 0 || cx >= canvas.width || i == p.control.TransparentColor ||
                        i >= p.colours->ColorCount) {
                        continue;
                    }
                    const GifColorType& c = p.colours->Colors[i];
                    uint8_t* px = canvas.at(cx, cy);
                    px[0] = c.Red;
                    px[1] = c.Green;
                    px[2] = c.Blue;
                    px[3] = 255;
                }
            },
            error);
        if (!drawn) {
            return false;
        }
        if (wanted) {
            out = canvas;
        }
        if (p.control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, (int)desc.Top);
                 y < std::min(canvas.height, desc.Top + desc.Height); y++) {
                for (int x = std::max(0, (int)desc.Left);
                     x < std::min(canvas.width, desc.Left + desc.Width); x++) {
                    memset(canvas.at(x, y), 0, 4);
                }
            }
        } else if (restore) {
            canvas = mBefore;
        }
        return true;
    }

    const std::string mPath;
    std::unique_ptr<GifWalker> mWalker;
    size_t mNext = 0;
    Image mCanvas;
    Image mBefore; // for "restore to previous"
};

std::unique_ptr<PictureCursor> GifPictures::open() const {
    return std::make_unique<GifCursor>(mPath);
}

} // namespace

bool openGif(const std::string& path, Clip& clip, std::string& error) {
    // Every picture is read once now, so that a damaged file is refused
    // before anything is written; only the timing is kept.
    GifWalker walker(path);
    if (!walker.open(error)) {
        return false;
    }
    Clip found;
    for (;;) {
        GifWalker::Picture p;
        bool end = false;
        if (!walker.next(p, end, error)) {
            if (!end) {
                return false;
            }
            break;
        }
        if (!walker.rows(
                p, [](int, const GifPixelType*) {}, error)) {
            return false;
        }
        const int delay = p.control.DelayTime * 10;
        found.delaysMs.push_back(delay < kMinimumDelayMs ? kStretchedDelayMs : delay);
    }
    if (found.delaysMs.empty()) {
        error = path + ": the GIF holds no picture";
        return false;
    }
    found.looping = walker.loops();
    found.reader = std::make_shared<GifPictures>(path, walker.screenBytes());
    clip = std::move(found);
    return true;
}

bool readGif(const std::string& path, Clip& clip, std::string& error) {
    return openGif(path, clip, error) && clip.load(error);
}

} // namespace cvt
