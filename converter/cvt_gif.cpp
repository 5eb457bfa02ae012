#include "cvt_gif.h"

#include <gif_lib.h>
#include <string.h>

#include <algorithm>
#include <fstream>

namespace cvt {

namespace {

// Browsers stretch the shortest delays (0 or 10 ms) to 100 ms.
const int kMinimumDelayMs = 20;
const int kStretchedDelayMs = 100;

bool netscapeLoops(const SavedImage& image) {
    for (int i = 0; i + 1 < image.ExtensionBlockCount; i++) {
        const ExtensionBlock& app = image.ExtensionBlocks[i];
        if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount >= 11 &&
            (memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 ||
             memcmp(app.Bytes, "ANIMEXTS1.0", 11) == 0)) {
            const ExtensionBlock& sub = image.ExtensionBlocks[i + 1];
            if (sub.ByteCount >= 3 && sub.Bytes[0] == 1) {
                return true; // any loop count: the watch plays it round and round
            }
        }
    }
    return false;
}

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

// The slurped file, shared by every cursor: each composites the frames on a
// canvas of its own, in order, as a browser does.
class GifPictures : public PictureReader {
public:
    GifPictures(std::string path, GifFileType* gif) : mPath(std::move(path)), mGif(gif) {}
    ~GifPictures() override {
        int err;
        DGifCloseFile(mGif, &err);
    }
    std::unique_ptr<PictureCursor> open() const override;

    const std::string mPath;
    GifFileType* const mGif;
};

class GifCursor : public PictureCursor {
public:
    explicit GifCursor(const GifPictures& file) : mFile(file) {}

    bool picture(size_t n, Image& out, std::string& error) override {
        const GifFileType* gif = mFile.mGif;
        if (n < mNext) {
            mNext = 0; // start over
        }
        if (mNext == 0) {
            mCanvas = Image(gif->SWidth, gif->SHeight);
        }
        while (mNext <= n) {
            if (!draw((int)mNext, n == mNext, out, error)) {
                return false;
            }
            mNext++;
        }
        return true;
    }

private:
    // Draws frame `index` onto the canvas, hands the canvas out when asked,
    // then disposes of the frame.
    bool draw(int index, bool wanted, Image& out, std::string& error) {
        GifFileType* gif = mFile.mGif;
        const SavedImage& frame = gif->SavedImages[index];
        const GifImageDesc& desc = frame.ImageDesc;
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (colours == nullptr) {
            error = mFile.mPath + ": frame " + std::to_string(index + 1) + " has no colour table";
            return false;
        }
        GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, index, &gcb);

        Image& canvas = mCanvas;
        const bool restore = gcb.DisposalMode == DISPOSE_PREVIOUS;
        if (restore) {
            mBefore = canvas;
        }
        for (int y = 0; y < desc.Height; y++) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= canvas.height) {
                continue;
            }
            for (int x = 0; x < desc.Width; x++) {
                const int cx = desc.Left + x;
                const int i = frame.RasterBits[(size_t)y * desc.Width + x];
                if (cx < 0 || cx >= canvas.width || i == gcb.TransparentColor ||
                    i >= colours->ColorCount) {
                    continue;
                }
                const GifColorType& c = colours->Colors[i];
                uint8_t* px = canvas.at(cx, cy);
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
                px[3] = 255;
            }
        }
        if (wanted) {
            out = canvas;
        }
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(canvas.height, desc.Top + desc.Height);
                 y++) {
                for (int x = std::max(0, desc.Left);
                     x < std::min(canvas.width, desc.Left + desc.Width); x++) {
                    memset(canvas.at(x, y), 0, 4);
                }
            }
        } else if (restore) {
            canvas = mBefore;
        }
        return true;
    }

    const GifPictures& mFile;
    size_t mNext = 0;
    Image mCanvas;
    Image mBefore; // for "restore to previous"
};

std::unique_ptr<PictureCursor> GifPictures::open() const {
    return std::make_unique<GifCursor>(*this);
}

} // namespace

bool openGif(const std::string& path, Clip& clip, std::string& error) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (gif == nullptr) {
        error = path + ": not a readable GIF (" + why(err) + ")";
        return false;
    }
    auto file = std::make_shared<GifPictures>(path, gif);
    if (DGifSlurp(gif) != GIF_OK) {
        error = path + ": corrupt or truncated GIF (" + why(gif->Error) + ")";
        return false;
    }
    if (gif->ImageCount < 1 || gif->SWidth < 1 || gif->SHeight < 1) {
        error = path + ": the GIF holds no picture";
        return false;
    }
    clip = Clip();
    clip.looping = netscapeLoops(gif->SavedImages[0]);
    for (int n = 0; n < gif->ImageCount; n++) {
        if (gif->SavedImages[n].ImageDesc.ColorMap == nullptr && gif->SColorMap == nullptr) {
            error = path + ": frame " + std::to_string(n + 1) + " has no colour table";
            return false;
        }
        GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, n, &gcb);
        const int delay = gcb.DelayTime * 10;
        clip.delaysMs.push_back(delay < kMinimumDelayMs ? kStretchedDelayMs : delay);
    }
    clip.reader = file;
    return true;
}

bool readGif(const std::string& path, Clip& clip, std::string& error) {
    return openGif(path, clip, error) && clip.load(error);
}

} // namespace cvt
