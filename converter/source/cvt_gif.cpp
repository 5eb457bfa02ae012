#include "cvt_gif.h"

#include <gif_lib.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "cvt_limits.h"

namespace cvt {

namespace {

// Delays of 0 or 10 ms are stretched (kStretchedDelayMs), as browsers do.
const int kMinimumDelayMs = 20;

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

// An image's LZW data whose first code size is 9 to 11 bits: a few
// encoders write them for pictures of at most 256 colours, and giflib
// refuses them. Codes grow to 12 bits as usual; indices past the colour
// table are drawn as nothing. Reads the data sub-blocks through the 0 that
// ends them.
class WideLzw {
public:
    WideLzw(FILE* in, int codeSize) : mIn(in), mCodeSize(codeSize) { reset(); }

    // The next `count` indices, or false when the data ends early or is not
    // LZW.
    bool read(uint16_t* out, int count) {
        for (int n = 0; n < count;) {
            if (mStackSize > 0) {
                out[n++] = mStack[--mStackSize];
                continue;
            }
            if (!nextString()) {
                return false;
            }
        }
        return true;
    }
    // Skips what is left of the data, to the 0 that ends it.
    bool finish() {
        while (mBlockLeft > 0 || !mEnded) {
            int byte;
            if (!nextByte(byte)) {
                return mEnded;
            }
        }
        return true;
    }

private:
    static const int kMaxCodes = 4096;

    void reset() {
        mWidth = mCodeSize + 1;
        mNext = (1 << mCodeSize) + 2;
        mPrevious = -1;
    }
    bool nextByte(int& byte) {
        if (mBlockLeft == 0) {
            if (mEnded) {
                return false;
            }
            const int size = fgetc(mIn);
            if (size == EOF) {
                return false;
            }
            if (size == 0) {
                mEnded = true;
                return false;
            }
            mBlockLeft = size;
        }
        byte = fgetc(mIn);
        if (byte == EOF) {
            return false;
        }
        mBlockLeft--;
        return true;
    }
    bool nextCode(int& code) {
        while (mBits < mWidth) {
            int byte;
            if (!nextByte(byte)) {
                return false;
            }
            mAcc |= (uint32_t)byte << mBits;
            mBits += 8;
        }
        code = (int)(mAcc & ((1u << mWidth) - 1));
        mAcc >>= mWidth;
        mBits -= mWidth;
        return true;
    }
    // Decodes codes until one gives pixels, onto the stack (last first).
    bool nextString() {
        const int clear = 1 << mCodeSize, end = clear + 1;
        for (;;) {
            int code;
            if (!nextCode(code) || code == end) {
                return false;
            }
            if (code == clear) {
                reset();
                continue;
            }
            int walk = code;
            if (code >= mNext) {
                if (code != mNext || mPrevious < 0) {
                    return false; // a code not yet made
                }
                mStack[mStackSize++] = mFirst; // the string before, and its first again
                walk = mPrevious;
            }
            while (walk > end) {
                if (mStackSize >= kMaxCodes - 1) {
                    return false;
                }
                mStack[mStackSize++] = mSuffix[walk];
                walk = mPrefix[walk];
            }
            if (walk >= clear) {
                return false;
            }
            mFirst = (uint16_t)walk;
            mStack[mStackSize++] = mFirst;
            if (mPrevious >= 0 && mNext < kMaxCodes) {
                mPrefix[mNext] = (uint16_t)mPrevious;
                mSuffix[mNext] = mFirst;
                mNext++;
                if (mNext == (1 << mWidth) && mWidth < 12) {
                    mWidth++;
                }
            }
            mPrevious = code;
            return true;
        }
    }

    FILE* mIn;
    const int mCodeSize;
    int mWidth = 0, mNext = 0, mPrevious = -1;
    uint16_t mFirst = 0;
    uint16_t mPrefix[kMaxCodes] = {}, mSuffix[kMaxCodes] = {};
    uint16_t mStack[kMaxCodes] = {};
    int mStackSize = 0;
    uint32_t mAcc = 0;
    int mBits = 0, mBlockLeft = 0;
    bool mEnded = false;
};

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
        int wideCodes = 0; // a first LZW code size past 8 bits, read here
    };

    explicit GifWalker(const std::string& path) : mPath(path) {
        // The library reads through us, so that the byte it stopped at is
        // known (an image whose codes it does not take is read here).
        mFile = fopen(path.c_str(), "rb");
        int err = D_GIF_ERR_OPEN_FAILED;
        if (mFile != nullptr) {
            mGif = DGifOpen(this, &GifWalker::input, &err);
        }
        mOpenError = err;
    }
    ~GifWalker() {
        if (mGif != nullptr) {
            int err;
            DGifCloseFile(mGif, &err);
        }
        if (mFile != nullptr) {
            fclose(mFile);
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
            p.wideCodes = 0;
            if (DGifGetImageDesc(mGif) != GIF_OK) {
                // The last byte the library read is the image's first code
                // size when that is what it refused.
                if (mLastLength != 1 || mLastByte < 9 || mLastByte > 11 || feof(mFile)) {
                    return corrupt(error);
                }
                p.wideCodes = mLastByte;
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
        mWideLine.resize((size_t)p.desc.Width);
        std::unique_ptr<WideLzw> wide;
        if (p.wideCodes > 0) {
            wide = std::make_unique<WideLzw>(mFile, p.wideCodes);
        }
        auto read = [&](int y) {
            if (wide != nullptr) {
                if (!wide->read(mWideLine.data(), p.desc.Width)) {
                    return corrupt(error);
                }
            } else {
                if (DGifGetLine(mGif, mLine.data(), p.desc.Width) != GIF_OK) {
                    return corrupt(error);
                }
                std::copy(mLine.begin(), mLine.end(), mWideLine.begin());
            }
            row(y, mWideLine.data());
            return true;
        };
        if (wide != nullptr) {
            if (!readRows(p, read)) {
                return false;
            }
            return wide->finish() || corrupt(error);
        }
        return readRows(p, read);
    }

private:
    template <typename Read>
    static bool readRows(const Picture& p, Read read) {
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

    static int input(GifFileType* gif, GifByteType* bytes, int length) {
        GifWalker* self = static_cast<GifWalker*>(gif->UserData);
        const int got = length > 0 ? (int)fread(bytes, 1, (size_t)length, self->mFile) : 0;
        self->mLastLength = got;
        self->mLastByte = got > 0 ? bytes[got - 1] : -1;
        return got;
    }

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
    FILE* mFile = nullptr;
    GifFileType* mGif = nullptr;
    int mOpenError = 0;
    int mLastLength = 0, mLastByte = -1; // the library's last read
    size_t mPictures = 0;
    bool mLoops = false;
    std::vector<GifPixelType> mLine;
    std::vector<uint16_t> mWideLine;
};

// The checked file: every cursor reads it afresh and composites the
// pictures on a canvas of its own, in order, as a browser does.
class GifPictures : public PictureReader {
public:
    GifPictures(std::string path, size_t screenBytes, std::vector<size_t> ends)
        : mPath(std::move(path)), mScreenBytes(screenBytes), mEnds(std::move(ends)) {}
    std::unique_ptr<PictureCursor> open() const override;
    size_t pictureBytes() const override { return mScreenBytes; }

    const std::string mPath;
    const size_t mScreenBytes;
    // Frame n is the canvas once image mEnds[n] is drawn (images count
    // from 0 in the file's order).
    const std::vector<size_t> mEnds;
};

class GifCursor : public PictureCursor {
public:
    GifCursor(const std::string& path, const std::vector<size_t>& ends)
        : mPath(path), mEnds(ends) {}

    bool picture(size_t n, Image& out, std::string& error) override {
        if (n >= mEnds.size()) {
            error = mPath + ": the GIF has no frame " + std::to_string(n + 1);
            return false;
        }
        const size_t last = mEnds[n];
        if (last < mNext || mWalker == nullptr) {
            mWalker = std::make_unique<GifWalker>(mPath); // start over
            mNext = 0;
            if (!mWalker->open(error)) {
                return false;
            }
            mCanvas = Image(mWalker->width(), mWalker->height());
        }
        while (mNext <= last) {
            if (!draw(mNext == last, out, error)) {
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
            [&](int y, const uint16_t* line) {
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
    const std::vector<size_t>& mEnds;
    std::unique_ptr<GifWalker> mWalker;
    size_t mNext = 0; // the next image to draw
    Image mCanvas;
    Image mBefore; // for "restore to previous"
};

std::unique_ptr<PictureCursor> GifPictures::open() const {
    return std::make_unique<GifCursor>(mPath, mEnds);
}

// Which images end a frame, and each frame's delay. An image without a
// delay of its own (the second and later tiles of a "high colour" GIF, or
// an optimiser's patches) is drawn into the frame the next delayed image
// ends, as browsers and the GIF test suites show it; images after the last
// delay make one frame at the default delay. A file with no delay at all
// plays each image at the default delay.
void composeFrames(const std::vector<int>& delaysCs, std::vector<size_t>& ends,
                   std::vector<int>& delaysMs) {
    const bool anyDelay =
        std::any_of(delaysCs.begin(), delaysCs.end(), [](int d) { return d > 0; });
    for (size_t i = 0; i < delaysCs.size(); i++) {
        const bool last = i + 1 == delaysCs.size();
        if (anyDelay && delaysCs[i] == 0 && !last) {
            continue;
        }
        const int delay = delaysCs[i] * 10;
        ends.push_back(i);
        delaysMs.push_back(delay < kMinimumDelayMs ? kStretchedDelayMs : delay);
    }
}

} // namespace

bool openGif(const std::string& path, Clip& clip, std::string& error) {
    // Every picture is read once now, so that a damaged file is refused
    // before anything is written; only the timing is kept.
    GifWalker walker(path);
    if (!walker.open(error)) {
        return false;
    }
    std::vector<int> delaysCs;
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
                p, [](int, const uint16_t*) {}, error)) {
            return false;
        }
        delaysCs.push_back(p.control.DelayTime);
    }
    if (delaysCs.empty()) {
        error = path + ": the GIF holds no picture";
        return false;
    }
    Clip found;
    std::vector<size_t> ends;
    composeFrames(delaysCs, ends, found.delaysMs);
    found.looping = walker.loops();
    found.reader = std::make_shared<GifPictures>(path, walker.screenBytes(), std::move(ends));
    clip = std::move(found);
    return true;
}

bool readGif(const std::string& path, Clip& clip, std::string& error) {
    return openGif(path, clip, error) && clip.load(error);
}

} // namespace cvt
