#include "vid_writer.h"

#include <fstream>
#include <stdexcept>

namespace vidtest {

namespace {

enum {
    kSkip = 0,
    kSolid = 1,
    kMultiColor = 2,
    kRaw = 3
};

void put16le(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32le(Bytes& out, uint32_t v) {
    put16le(out, v & 0xFFFF);
    put16le(out, v >> 16);
}

void put16be(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

Bytes run(unsigned type, const std::vector<Bytes>& blocks) {
    Bytes out{tag(type, (unsigned)blocks.size())};
    for (const auto& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

} // namespace

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

uint8_t tag(unsigned type, unsigned count) {
    if (count > 63 || type > 3) {
        throw std::invalid_argument("a run holds 0 to 63 blocks of type 0 to 3");
    }
    return uint8_t(count << 2 | type);
}

Bytes skip(unsigned count) {
    return {tag(kSkip, count)};
}

Bytes solid(const Bytes& values) {
    return Bytes{tag(kSolid, (unsigned)values.size())} + values;
}

Bytes raw(const std::vector<Block>& blocks) {
    Bytes out{tag(kRaw, (unsigned)blocks.size())};
    for (const auto& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes twoColor(const std::vector<TwoColor>& blocks) {
    Bytes out{tag(kMultiColor, (unsigned)blocks.size())};
    for (const auto& b : blocks) {
        out.push_back(b.c0);
        out.push_back(b.c1);
        put16be(out, b.mask);
    }
    return out;
}

Bytes multiColor(const std::vector<Bytes>& blocks) {
    return run(kMultiColor, blocks);
}

Bytes twoColorBlock(uint8_t c0, uint8_t c1, uint16_t mask) {
    Bytes out;
    if (c0 >= 2 && c0 <= 8) {
        out.push_back(2); // a first colour of 2..8 would read as a colour count
    }
    out.push_back(c0);
    out.push_back(c1);
    put16be(out, mask);
    return out;
}

Bytes colorsBlock(const Bytes& colors, uint16_t p1, uint16_t p2, uint16_t p3) {
    if (colors.size() < 3 || colors.size() > 8) {
        throw std::invalid_argument("a colours block holds 3 to 8 colours");
    }
    Bytes out{uint8_t(colors.size())};
    out.insert(out.end(), colors.begin(), colors.end());
    put16be(out, p1);
    put16be(out, p2);
    if (colors.size() > 4) {
        put16be(out, p3);
    }
    return out;
}

Bytes sortedRaw(const std::vector<Bytes>& blocks) {
    return run(kRaw, blocks);
}

Bytes planesBlock(uint8_t type, const std::vector<uint16_t>& planes) {
    if (type > 4 || planes.size() != type + 3u) {
        throw std::invalid_argument("plane type t has t + 3 planes");
    }
    Bytes out{type};
    for (uint16_t p : planes) {
        put16be(out, p);
    }
    return out;
}

Bytes basePlanesBlock(uint8_t type, uint8_t base, const std::vector<uint16_t>& planes) {
    if (type < 8 || type > 11 || planes.size() != type - 8u + 3u) {
        throw std::invalid_argument("type t (8..11) has t - 5 planes");
    }
    Bytes out{type, base};
    for (uint16_t p : planes) {
        put16be(out, p);
    }
    return out;
}

Bytes valuesBlock(const Block& values) {
    return Bytes{17} + Bytes(values.begin(), values.end());
}

Bytes plainBlock(const Block& values) {
    if (values[0] < 18) {
        throw std::invalid_argument("a plain block starts with a value of 18 or more");
    }
    return Bytes(values.begin(), values.end());
}

Bytes monoSolid(const std::vector<bool>& blocks) {
    Bytes out{tag(kSolid, (unsigned)blocks.size())};
    out.resize(1 + (blocks.size() + 7) / 8, 0);
    for (size_t k = 0; k < blocks.size(); k++) {
        if (blocks[k]) {
            out[1 + k / 8] |= uint8_t(1u << (k % 8));
        }
    }
    return out;
}

Bytes monoTwoByte(const std::vector<std::pair<uint8_t, uint8_t>>& blocks) {
    Bytes out{tag(kMultiColor, (unsigned)blocks.size())};
    for (const auto& b : blocks) {
        out.push_back(b.first);
        out.push_back(b.second);
    }
    return out;
}

AnimationFile::AnimationFile(const Header& header) : mHeader(header) {}

AnimationFile& AnimationFile::frame(const Bytes& data) {
    put32le(mRecords, 0);
    put32le(mRecords, (uint32_t)data.size());
    mRecords.insert(mRecords.end(), data.begin(), data.end());
    mFrames++;
    return *this;
}

AnimationFile& AnimationFile::frameWithPalette(const Palette& palette, const Bytes& data) {
    if (palette.size() != 256) {
        throw std::invalid_argument("a palette holds 256 colours");
    }
    put32le(mRecords, 0xFFFFFFFFu);
    for (uint16_t c : palette) {
        put16le(mRecords, c);
    }
    put32le(mRecords, (uint32_t)data.size());
    mRecords.insert(mRecords.end(), data.begin(), data.end());
    mFrames++;
    return *this;
}

AnimationFile& AnimationFile::monoFrame(const Bytes& data, bool rawBitmap) {
    put32le(mRecords, 0);
    put32le(mRecords, (uint32_t)data.size());
    put32le(mRecords, rawBitmap ? 1 : 0);
    mRecords.insert(mRecords.end(), data.begin(), data.end());
    mFrames++;
    return *this;
}

AnimationFile& AnimationFile::append(const Bytes& bytes) {
    mRecords.insert(mRecords.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes AnimationFile::bytes() const {
    Bytes out{0x20, 0x01, 0x60, 0x0D};
    put32le(out, mHeader.frames != 0 ? mHeader.frames : mFrames);
    put16le(out, mHeader.width);
    put16le(out, mHeader.height);
    out.push_back(mHeader.deviceBpp); // bits_per_pixel_0..2: informative only
    out.push_back(0);
    out.push_back(0);
    out.push_back(mHeader.packLevel);
    put16le(out, mHeader.msPerFrame);
    out.push_back(mHeader.deviceBpp);
    out.push_back(mHeader.looping ? 1 : 0);
    put16le(out, 0); // exercise category
    put16le(out, 0); // exercise name
    put32le(out, 0); // file length (filled below)
    put16le(out, (uint32_t)mHeader.extra.size());
    out.insert(out.end(), mHeader.extra.begin(), mHeader.extra.end());
    out.insert(out.end(), mRecords.begin(), mRecords.end());
    uint32_t length = (uint32_t)out.size();
    for (int i = 0; i < 4; i++) {
        out[24 + i] = uint8_t(length >> (8 * i));
    }
    return out;
}

void AnimationFile::writeTo(const std::string& path) const {
    Bytes data = bytes();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

Bytes monoBitmap(uint16_t width, uint16_t height, bool (*pixel)(unsigned x, unsigned y)) {
    const unsigned rowBytes = (width + 7u) / 8u;
    Bytes out(rowBytes * height, 0);
    for (unsigned y = 0; y < height; y++) {
        for (unsigned x = 0; x < width; x++) {
            if (pixel(x, y)) {
                out[y * rowBytes + x / 8] |= uint8_t(1u << (x % 8));
            }
        }
    }
    return out;
}

} // namespace vidtest
