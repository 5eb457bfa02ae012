#include "png_writer.h"

#include <zlib.h>

std::string apng16(uint32_t w, uint32_t h, const std::vector<Apng16Frame>& frames) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](uint32_t v) {
        return std::string{(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
    };
    auto chunk = [&](const char* type, const std::string& data) {
        const std::string body = std::string(type, 4) + data;
        out += be32((uint32_t)data.size()) + body +
               be32((uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
    };
    chunk("IHDR", be32(w) + be32(h) + std::string("\x10\x06\0\0\0", 5));
    chunk("acTL", be32((uint32_t)frames.size()) + be32(0));
    uint32_t sequence = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        const Apng16Frame& f = frames[i];
        chunk("fcTL", be32(sequence++) + be32(f.box[2]) + be32(f.box[3]) + be32(f.box[0]) +
                          be32(f.box[1]) + std::string("\0\x01\0\x0a\0", 5) +
                          std::string(1, (char)(i > 0 ? 1 : 0)));
        std::string raw;
        for (uint32_t y = 0; y < f.box[3]; y++) {
            raw += '\0';
            for (uint32_t x = 0; x < f.box[2]; x++) {
                for (uint16_t v : f.rgba) {
                    raw += (char)(v >> 8);
                    raw += (char)v;
                }
            }
        }
        uLongf size = compressBound((uLong)raw.size());
        std::string packed(size, '\0');
        compress((Bytef*)&packed[0], &size, (const Bytef*)raw.data(), (uLong)raw.size());
        packed.resize(size);
        if (i == 0) {
            chunk("IDAT", packed);
        } else {
            chunk("fdAT", be32(sequence++) + packed);
        }
    }
    chunk("IEND", "");
    return out;
}
