// How a 4x4 block's values are written in a frame: the smallest coding of
// a block, and runs of blocks of one type behind a tag byte. The layout
// itself is vid_tag.h's.
#ifndef CVT_BLOCKS_H
#define CVT_BLOCKS_H

#include <stdint.h>

#include <vector>

#include "vid_tag.h"

namespace cvt {

// One block's coding: its tag type and its bytes.
struct BlockCode {
    int type = TAG_SKIP;
    int size = 0;
    uint8_t bytes[VID_MAX_BLOCK_BYTES + 1];
    void push(uint8_t b) { bytes[size++] = b; }
};

// Appends runs of equal block types to a frame; one writer (or a flush)
// per block row, so that no run crosses the end of a row. On a monochrome
// frame (solidBits) a solid block's one byte is its bit, and a solid run
// packs them eight to a byte, first block in the lowest bit.
class RunWriter {
public:
    explicit RunWriter(std::vector<uint8_t>& out, bool solidBits = false)
        : mOut(out), mSolidBits(solidBits) {}
    // Whether a block of this type would start a new run (and so cost a tag).
    bool startsRun(int type) const {
        return mCount == 0 || mCount == VID_TAG_MAX_COUNT || type != mType;
    }
    void add(const BlockCode& block) {
        if (mCount > 0 && startsRun(block.type)) {
            flush();
        }
        mType = block.type;
        mCount++;
        mData.insert(mData.end(), block.bytes, block.bytes + block.size);
    }
    void flush() {
        if (mCount == 0) {
            return;
        }
        mOut.push_back(VID_TAG(mType, mCount));
        if (mSolidBits && mType == TAG_SOLID) {
            const size_t at = mOut.size();
            mOut.resize(at + (mCount + 7) / 8, 0);
            for (unsigned k = 0; k < mCount; k++) {
                mOut[at + k / 8] |= (uint8_t)((mData[k] & 1) << (k % 8));
            }
        } else {
            mOut.insert(mOut.end(), mData.begin(), mData.end());
        }
        mData.clear();
        mCount = 0;
    }

private:
    std::vector<uint8_t>& mOut;
    const bool mSolidBits;
    std::vector<uint8_t> mData;
    unsigned mCount = 0;
    int mType = TAG_SKIP;
};

// A colour frame from its block rows' runs (each row written by its own
// RunWriter). Up to pack level 2 a frame is one sequence of runs, and the
// decoder carries a run of skipped blocks on into the next row: the skips
// on either side of a row's end are joined there, into as few tags as that
// allows. Other levels keep the rows as they are.
std::vector<uint8_t> frameOfRows(const std::vector<std::vector<uint8_t>>& rows, int blocksPerRow,
                                 int packLevel);

// The smallest coding that gives exactly these values to the pixels inside
// the image (the others are dropped by the decoder: they are set to
// whatever costs least). packLevel and maxColors as the block coder's.
void codeValues(uint8_t v[16], const bool inside[16], int packLevel, int maxColors, BlockCode& out);
// The size and tag type codeValues would give, without the bytes (the
// pixels outside the image are set as it sets them).
int codedSize(uint8_t v[16], const bool inside[16], int packLevel, int maxColors, int& type);

} // namespace cvt

#endif
