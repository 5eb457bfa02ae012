// The monochrome coder: each block kept, one colour or its own sixteen
// pixels, whichever is smallest with no more stray pixels than the quality
// allows; each frame as blocks or as a plain bitmap, whichever is smaller.
#include <string.h>

#include "cvt_coder.h"
#include "cvt_dither.h"
#include "vid_tag.h"

namespace cvt {

namespace {

// A monochrome block's pixels as the format's two bytes: rows 0 and 1 in
// the first, rows 2 and 3 in the second, each row's leftmost pixel in its
// nibble's lowest bit.
BlockCode monoPixels(const uint8_t bits[16], const bool inside[16]) {
    uint8_t nibbles[4] = {0, 0, 0, 0};
    for (int i = 0; i < 16; i++) {
        if (inside[i]) {
            nibbles[i / 4] |= (uint8_t)((bits[i] != 0) << (i % 4));
        }
    }
    BlockCode code;
    code.type = TAG_MULTI_COLOR;
    code.push((uint8_t)(nibbles[0] | nibbles[1] << 4));
    code.push((uint8_t)(nibbles[2] | nibbles[3] << 4));
    return code;
}

// The plain bitmap of what the frames so far wrote.
std::vector<uint8_t> rawBitmap(const std::vector<uint8_t>& decoded, int width, int height) {
    const size_t rowBytes = ((size_t)width + 7) / 8;
    std::vector<uint8_t> raw(rowBytes * height, 0);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint8_t bit = decoded[(size_t)y * width + x] != 0;
            raw[y * rowBytes + x / 8] |= (uint8_t)(bit << (x % 8));
        }
    }
    return raw;
}

} // namespace

CodedFrame BlockCoder::codeMono(const FrameInput& frame, CodeMode mode,
                                const std::vector<uint8_t>* changed) {
    CodedFrame coded;
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    const bool lossy = mode != CodeMode::Exact && frame.picture != nullptr;
    const int allowance = mode == CodeMode::Exact ? 0 : mRules.quality.monoKeepPixels;
    if (lossy) {
        forgetErrors(mode == CodeMode::Update ? changed : nullptr);
    }
    mRemembered.resize((size_t)blocksX * blocksY);
    // Runs of one type within each row: skip, solid (a bit each), or two
    // bytes a block.
    RunWriter runs(coded.data, true);
    Block b;
    for (int by = 0; by < blocksY; by++) {
        for (int bx = 0; bx < blocksX; bx++) {
            if (mode == CodeMode::Update && changed != nullptr &&
                !(*changed)[(size_t)by * blocksX + bx]) {
                if (lossy) {
                    remember(bx, by);
                }
                runs.add(BlockCode());
                continue;
            }
            gatherBlock(mRules, frame, bx, by, b);
            // What this picture showed when it last stood here, exactly;
            // else its dither placed, or (exact) the target.
            const uint8_t* before = lossy ? recall(frame, bx, by) : nullptr;
            uint8_t bits[16];
            if (before != nullptr) {
                memcpy(bits, before, 16);
            } else if (lossy) {
                mErrors.around(b.x0, b.y0, b.around);
                placeDither(mRules, b, bits);
            } else {
                memcpy(bits, b.want, 16);
            }
            int differ = 0, ones = 0, valid = 0;
            for (int i = 0; i < 16; i++) {
                if (b.inside[i]) {
                    const uint8_t bit = bits[i] != 0;
                    differ += (b.have[i] != 0) != bit;
                    ones += bit;
                    valid++;
                }
            }
            // Smallest coding whose stray pixels stay within the allowance:
            // kept, then solid, then the block's own pixels (remembered
            // pixels exactly).
            const int strays = before != nullptr ? 0 : allowance;
            const bool solidBit = ones * 2 > valid;
            Choice chosen;
            chosen.keep = mode != CodeMode::First && differ <= strays;
            const bool solid = !chosen.keep && std::min(ones, valid - ones) <= strays;
            for (int i = 0; i < 16; i++) {
                chosen.values[i] = solid ? solidBit : (uint8_t)(bits[i] != 0);
            }
            if (chosen.keep) {
                runs.add(BlockCode());
            } else if (solid) {
                BlockCode code;
                code.type = TAG_SOLID;
                code.push(solidBit);
                runs.add(code);
            } else {
                runs.add(monoPixels(bits, b.inside));
            }
            commit(b, chosen, lossy);
        }
        runs.flush();
    }
    // A block frame may not be longer than the plain bitmap; send the bitmap
    // the blocks made when it is shorter.
    const size_t rawSize = ((size_t)mWidth + 7) / 8 * mHeight;
    if (coded.data.size() > rawSize) {
        coded.data = rawBitmap(mDecoded, mWidth, mHeight);
        coded.monoRaw = true;
    }
    return coded;
}

} // namespace cvt
