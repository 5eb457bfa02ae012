#include "gif_writer.h"

#include <gif_lib.h>

#include <map>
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

// An image's LZW data as an encoder writes it, with a first code size of
// `codeSize` bits: the longest string the table knows, then the string and
// the next index as a new code; a clear once the table is full. Sub-blocks
// of up to 255 bytes.
static std::string lzwImage(const std::vector<int>& indices, int codeSize) {
    const int clear = 1 << codeSize, end = clear + 1;
    std::string bytes;
    uint32_t acc = 0;
    int bits = 0, width = codeSize + 1;
    auto emit = [&](int code) {
        acc |= (uint32_t)code << bits;
        bits += width;
        while (bits >= 8) {
            bytes += (char)(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    };
    std::map<std::pair<int, int>, int> table;
    int next = end + 1;
    emit(clear);
    int string = -1;
    for (int index : indices) {
        if (string < 0) {
            string = index;
            continue;
        }
        const auto found = table.find({string, index});
        if (found != table.end()) {
            string = found->second;
            continue;
        }
        emit(string);
        if (next < 4096) {
            table[{string, index}] = next++;
            if (next > (1 << width) && width < 12) {
                width++;
            }
        } else {
            emit(clear);
            table.clear();
            next = end + 1;
            width = codeSize + 1;
        }
        string = index;
    }
    emit(string);
    emit(end);
    if (bits > 0) {
        bytes += (char)(acc & 0xFF);
    }
    std::string blocks(1, (char)codeSize);
    for (size_t i = 0; i < bytes.size(); i += 255) {
        const std::string part = bytes.substr(i, 255);
        blocks += (char)part.size() + part;
    }
    return blocks + std::string(1, '\0');
}

std::string lzwGif(int w, int h, const std::vector<GifColour>& palette,
                   const std::vector<int>& indices, int codeSize) {
    auto word = [](int v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; };
    int bits = 1;
    while ((1 << bits) < (int)palette.size()) {
        bits++;
    }
    std::string g = "GIF89a" + word(w) + word(h) + std::string(1, (char)(0x80 | (bits - 1))) +
                    std::string("\0\0", 2);
    for (int i = 0; i < (1 << bits); i++) {
        const GifColour c = i < (int)palette.size() ? palette[(size_t)i] : GifColour{0, 0, 0};
        g += std::string{(char)c.r, (char)c.g, (char)c.b};
    }
    g += "," + word(0) + word(0) + word(w) + word(h) + std::string("\0", 1);
    return g + lzwImage(indices, codeSize) + ";";
}
