#include "cvt_coder.h"

#include <algorithm>

namespace cvt {

namespace {

enum {
    kSkip = 0,
    kSolid = 1,
    kMulti = 2,
    kRaw = 3
};
const unsigned kMaxRun = 63;

struct BlockCode {
    int type = kSkip;
    std::vector<uint8_t> bytes;
};

// Appends runs of equal block types to a frame; one call per block row, so
// that no run crosses the end of a row.
class RunWriter {
public:
    explicit RunWriter(std::vector<uint8_t>& out) : mOut(out) {}
    void add(const BlockCode& block) {
        if (mCount == kMaxRun || (mCount > 0 && block.type != mType)) {
            flush();
        }
        mType = block.type;
        mCount++;
        mData.insert(mData.end(), block.bytes.begin(), block.bytes.end());
    }
    void flush() {
        if (mCount == 0) {
            return;
        }
        mOut.push_back((uint8_t)(mCount << 2 | mType));
        mOut.insert(mOut.end(), mData.begin(), mData.end());
        mData.clear();
        mCount = 0;
    }

private:
    std::vector<uint8_t>& mOut;
    std::vector<uint8_t> mData;
    unsigned mCount = 0;
    int mType = kSkip;
};

uint16_t maskOf(const uint8_t v[16], uint8_t colour) {
    uint16_t mask = 0;
    for (int i = 0; i < 16; i++) {
        if (v[i] == colour) {
            mask |= (uint16_t)(0x8000u >> i);
        }
    }
    return mask;
}

void putMask(std::vector<uint8_t>& out, uint16_t mask) {
    out.push_back((uint8_t)(mask >> 8));
    out.push_back((uint8_t)mask);
}

// The cheapest sorted-raw form of a block (level 9): planes of small offsets
// around a base, or the 16 values as they are.
std::vector<uint8_t> sortedRaw(const uint8_t v[16]) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; i++) {
        const int f[3] = {v[i] & 3, (v[i] >> 2) & 7, v[i] >> 5};
        for (int c = 0; c < 3; c++) {
            lo[c] = std::min(lo[c], f[c]);
            hi[c] = std::max(hi[c], f[c]);
        }
    }
    // Bits per field of plane types 0..4: r, g, b.
    const int bits[5][3] = {{1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}, {2, 2, 3}};
    int bestType = -1;
    size_t bestSize = 17;
    for (int type = 0; type <= 11; type++) {
        if (type > 4 && type < 8) {
            continue;
        }
        const int pt = type % 8;
        const bool base = type >= 8;
        bool fits = true;
        for (int c = 0; c < 3; c++) {
            const int span = base ? hi[c] - lo[c] : hi[c];
            fits = fits && span < (1 << bits[pt][c]);
        }
        const size_t size = base ? 2 * pt + 8 : 2 * pt + 7;
        if (fits && size < bestSize) {
            bestSize = size;
            bestType = type;
        }
    }
    std::vector<uint8_t> out;
    if (bestType < 0) {
        if (v[0] >= 18) {
            out.assign(v, v + 16); // a plain block; its first value is its type
        } else {
            out.push_back(17);
            out.insert(out.end(), v, v + 16);
        }
        return out;
    }
    const int pt = bestType % 8;
    const bool base = bestType >= 8;
    out.push_back((uint8_t)bestType);
    if (base) {
        out.push_back((uint8_t)(lo[0] + 4 * lo[1] + 32 * lo[2]));
    }
    // Planes in file order: R1 [R2] G1 [G2] B1 [B2] [B3].
    const int order[5][7][2] = {
        {{0, 0}, {1, 0}, {2, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}},
        {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}},
    };
    for (int p = 0; p < pt + 3; p++) {
        const int field = order[pt][p][0];
        const int bit = order[pt][p][1];
        uint16_t plane = 0;
        for (int i = 0; i < 16; i++) {
            const int f[3] = {v[i] & 3, (v[i] >> 2) & 7, v[i] >> 5};
            const int offset = f[field] - (base ? lo[field] : 0);
            if ((offset >> bit) & 1) {
                plane |= (uint16_t)(0x8000u >> i);
            }
        }
        putMask(out, plane);
    }
    return out;
}

} // namespace

BlockCoder::BlockCoder(int width, int height, PixelKind kind, int packLevel, int maxColors)
    : mWidth(width), mHeight(height), mKind(kind), mPackLevel(packLevel),
      mMaxColors(std::clamp(maxColors, 2, 8)), mDecoded((size_t)width * height, 0) {}

CodedFrame BlockCoder::code(const std::vector<uint8_t>& target, bool full) {
    return mKind == PixelKind::Mono ? codeMono(target, full) : codeColour(target, full);
}

CodedFrame BlockCoder::codeColour(const std::vector<uint8_t>& target, bool full) {
    CodedFrame frame;
    RunWriter runs(frame.data);
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            uint8_t v[16];
            bool same = true;
            int valid = 0;
            for (int i = 0; i < 16; i++) {
                const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < mWidth && y < mHeight) {
                    const size_t p = (size_t)y * mWidth + x;
                    v[i] = target[p];
                    same = same && mDecoded[p] == target[p];
                    valid++;
                } else {
                    v[i] = v[0]; // outside the image: repeat a value already there
                }
            }
            (void)valid;
            BlockCode block;
            if (same && !full) {
                runs.add(block);
                continue;
            }
            uint8_t colours[16];
            int n = 0;
            for (int i = 0; i < 16; i++) {
                if (std::find(colours, colours + n, v[i]) == colours + n) {
                    colours[n++] = v[i];
                }
            }
            if (n == 1) {
                block.type = kSolid;
                block.bytes = {colours[0]};
            } else if (n == 2) {
                block.type = kMulti;
                uint8_t c0 = colours[0], c1 = colours[1];
                if (mPackLevel >= 3 && c0 >= 2 && c0 <= 8 && !(c1 >= 2 && c1 <= 8)) {
                    std::swap(c0, c1); // a first colour of 2..8 costs a prefix byte
                }
                if (mPackLevel >= 3 && c0 >= 2 && c0 <= 8) {
                    block.bytes.push_back(2);
                }
                block.bytes.push_back(c0);
                block.bytes.push_back(c1);
                putMask(block.bytes, maskOf(v, c1));
            } else if (mPackLevel >= 3 && n <= mMaxColors) {
                block.type = kMulti;
                block.bytes.push_back((uint8_t)n);
                block.bytes.insert(block.bytes.end(), colours, colours + n);
                uint16_t planes[3] = {0, 0, 0};
                for (int i = 0; i < 16; i++) {
                    const int k = (int)(std::find(colours, colours + n, v[i]) - colours);
                    for (int p = 0; p < 3; p++) {
                        if ((k >> p) & 1) {
                            planes[p] |= (uint16_t)(0x8000u >> i);
                        }
                    }
                }
                for (int p = 0; p < (n > 4 ? 3 : 2); p++) {
                    putMask(block.bytes, planes[p]);
                }
            }
            if (block.type == kSkip || block.bytes.size() >= 16) {
                std::vector<uint8_t> rawBytes =
                    mPackLevel >= 9 ? sortedRaw(v) : std::vector<uint8_t>(v, v + 16);
                if (block.type == kSkip || rawBytes.size() < block.bytes.size()) {
                    block.type = kRaw;
                    block.bytes = rawBytes;
                }
            }
            runs.add(block);
            for (int i = 0; i < 16; i++) {
                const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < mWidth && y < mHeight) {
                    mDecoded[(size_t)y * mWidth + x] = v[i];
                }
            }
        }
        runs.flush();
    }
    return frame;
}

CodedFrame BlockCoder::codeMono(const std::vector<uint8_t>& target, bool full) {
    CodedFrame frame;
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    for (int by = 0; by < blocksY; by++) {
        const int rows = std::min(4, mHeight - by * 4);
        // Runs of one type within the row: 0 skip, 1 solid (a bit each),
        // 2 two bytes a block.
        int runType = -1;
        std::vector<uint8_t> runBits;
        std::vector<uint8_t> runData;
        unsigned count = 0;
        auto flush = [&]() {
            if (count == 0) {
                return;
            }
            frame.data.push_back((uint8_t)(count << 2 | runType));
            if (runType == kSolid) {
                std::vector<uint8_t> packed((count + 7) / 8, 0);
                for (unsigned k = 0; k < count; k++) {
                    packed[k / 8] |= (uint8_t)(runBits[k] << (k % 8));
                }
                frame.data.insert(frame.data.end(), packed.begin(), packed.end());
            } else {
                frame.data.insert(frame.data.end(), runData.begin(), runData.end());
            }
            runBits.clear();
            runData.clear();
            count = 0;
        };
        for (int bx = 0; bx < blocksX; bx++) {
            uint8_t nibbles[4] = {0, 0, 0, 0};
            bool same = true;
            int ones = 0, valid = 0;
            for (int r = 0; r < rows; r++) {
                for (int c = 0; c < 4; c++) {
                    const int x = bx * 4 + c, y = by * 4 + r;
                    if (x >= mWidth) {
                        continue;
                    }
                    const size_t p = (size_t)y * mWidth + x;
                    const uint8_t bit = target[p] != 0;
                    nibbles[r] |= (uint8_t)(bit << c);
                    same = same && (mDecoded[p] != 0) == bit;
                    ones += bit;
                    valid++;
                }
            }
            int type;
            if (same && !full) {
                type = kSkip;
            } else if (ones == 0 || ones == valid) {
                type = kSolid;
            } else {
                type = kMulti;
            }
            if (count == kMaxRun || (count > 0 && type != runType)) {
                flush();
            }
            runType = type;
            count++;
            if (type == kSolid) {
                runBits.push_back(ones != 0);
            } else if (type == kMulti) {
                runData.push_back((uint8_t)(nibbles[0] | nibbles[1] << 4));
                runData.push_back((uint8_t)(nibbles[2] | nibbles[3] << 4));
            }
            if (type != kSkip) {
                for (int r = 0; r < rows; r++) {
                    for (int c = 0; c < 4 && bx * 4 + c < mWidth; c++) {
                        const bool bit = type == kSolid ? ones != 0 : (nibbles[r] >> c) & 1;
                        mDecoded[(size_t)(by * 4 + r) * mWidth + bx * 4 + c] = bit;
                    }
                }
            }
        }
        flush();
    }

    // A block frame may not be longer than the plain bitmap; send the bitmap
    // when it is shorter.
    const size_t rowBytes = ((size_t)mWidth + 7) / 8;
    const size_t rawSize = rowBytes * mHeight;
    if (frame.data.size() > rawSize) {
        frame.data.assign(rawSize, 0);
        frame.monoRaw = true;
        for (int y = 0; y < mHeight; y++) {
            for (int x = 0; x < mWidth; x++) {
                const uint8_t bit = target[(size_t)y * mWidth + x] != 0;
                frame.data[y * rowBytes + x / 8] |= (uint8_t)(bit << (x % 8));
                mDecoded[(size_t)y * mWidth + x] = bit;
            }
        }
    }
    return frame;
}

} // namespace cvt
