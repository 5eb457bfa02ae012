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

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        if (gif != nullptr) {
            int err;
            DGifCloseFile(gif, &err);
        }
    }
};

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

bool readGif(const std::string& path, Clip& clip, std::string& error) {
    int err = 0;
    GifCloser file{DGifOpenFileName(path.c_str(), &err)};
    if (file.gif == nullptr) {
        error = path + ": not a readable GIF (" + why(err) + ")";
        return false;
    }
    GifFileType* gif = file.gif;
    if (DGifSlurp(gif) != GIF_OK) {
        error = path + ": corrupt or truncated GIF (" + why(gif->Error) + ")";
        return false;
    }
    if (gif->ImageCount < 1 || gif->SWidth < 1 || gif->SHeight < 1) {
        error = path + ": the GIF holds no picture";
        return false;
    }

    Image canvas(gif->SWidth, gif->SHeight);
    clip.frames.clear();
    clip.delaysMs.clear();
    clip.looping = netscapeLoops(gif->SavedImages[0]);

    for (int n = 0; n < gif->ImageCount; n++) {
        const SavedImage& frame = gif->SavedImages[n];
        const GifImageDesc& desc = frame.ImageDesc;
        const ColorMapObject* colours = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (colours == nullptr) {
            error = path + ": frame " + std::to_string(n + 1) + " has no colour table";
            return false;
        }
        GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        DGifSavedExtensionToGCB(gif, n, &gcb);

        const Image before = canvas; // for "restore to previous"
        for (int y = 0; y < desc.Height; y++) {
            const int cy = desc.Top + y;
            if (cy < 0 || cy >= canvas.height) {
                continue;
            }
            for (int x = 0; x < desc.Width; x++) {
                const int cx = desc.Left + x;
                const int index = frame.RasterBits[(size_t)y * desc.Width + x];
                if (cx < 0 || cx >= canvas.width || index == gcb.TransparentColor ||
                    index >= colours->ColorCount) {
                    continue;
                }
                const GifColorType& c = colours->Colors[index];
                uint8_t* px = canvas.at(cx, cy);
                px[0] = c.Red;
                px[1] = c.Green;
                px[2] = c.Blue;
                px[3] = 255;
            }
        }
        clip.frames.push_back(canvas);
        const int delay = gcb.DelayTime * 10;
        clip.delaysMs.push_back(delay < kMinimumDelayMs ? kStretchedDelayMs : delay);

        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(canvas.height, desc.Top + desc.Height);
                 y++) {
                for (int x = std::max(0, desc.Left);
                     x < std::min(canvas.width, desc.Left + desc.Width); x++) {
                    memset(canvas.at(x, y), 0, 4);
                }
            }
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    return true;
}

} // namespace cvt
