#include "gif_writer.h"

#include <gif_lib.h>

#include <stdexcept>
#include <vector>

void writeGif(const std::string& path, int width, int height, const std::vector<GifColour>& palette,
              const std::vector<GifFrame>& frames, int loopCount) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
    if (gif == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    int size = 2;
    while (size < (int)palette.size()) {
        size *= 2;
    }
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    for (size_t i = 0; i < palette.size(); i++) {
        map->Colors[i] = {palette[i].r, palette[i].g, palette[i].b};
    }
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    if (loopCount >= 0) {
        const unsigned char app[] = "NETSCAPE2.0";
        const unsigned char loop[] = {1, (unsigned char)(loopCount & 0xFF),
                                      (unsigned char)(loopCount >> 8)};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, 11, app);
        EGifPutExtensionBlock(gif, 3, loop);
        EGifPutExtensionTrailer(gif);
    }
    for (const GifFrame& f : frames) {
        GraphicsControlBlock gcb;
        gcb.DisposalMode = f.disposal;
        gcb.UserInputFlag = false;
        gcb.DelayTime = f.delayCs;
        gcb.TransparentColor = f.transparent;
        GifByteType ext[4];
        const size_t len = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, (int)len, ext);
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, nullptr);
        std::vector<int> rows;
        if (f.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++) {
                for (int y = start[pass]; y < f.height; y += step[pass]) {
                    rows.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < f.height; y++) {
                rows.push_back(y);
            }
        }
        for (int y : rows) {
            EGifPutLine(gif, const_cast<GifPixelType*>(&f.indices[(size_t)y * f.width]), f.width);
        }
    }
    GifFreeMapObject(map);
    EGifCloseFile(gif, &err);
}

void writeMovingDotGif(const std::string& path, int width, int height, int frames) {
    GifFrame f;
    f.width = width, f.height = height;
    std::vector<GifFrame> all;
    const size_t pixels = (size_t)width * height;
    for (int n = 0; n < frames; n++) {
        f.indices.assign(pixels, 0);
        f.indices[(size_t)n % pixels] = (uint8_t)(1 + n % 2);
        all.push_back(f);
    }
    writeGif(path, width, height, {{10, 10, 10}, {200, 40, 40}, {40, 200, 40}}, all, 10);
}
