#include "Tavisto_FrameRecords.h"

#include <fstream>

#include "vid_tag.h"

namespace Tavisto {

namespace {

uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

// A cursor over a record's data that never reads past it.
struct Data {
    const uint8_t* at;
    size_t left;
    bool take(size_t n, const uint8_t** out = nullptr) {
        if (n > left) {
            return false;
        }
        if (out != nullptr) {
            *out = at;
        }
        at += n;
        left -= n;
        return true;
    }
};

} // namespace

FrameRecords::FrameRecords()
    : mWidth(0), mHeight(0), mPackLevel(0), mMsPerFrame(0), mBpp(0), mLooping(false),
      mFileBytes(0) {}

bool FrameRecords::read(const std::string& path, std::string& error) {
    *this = FrameRecords();
    mPath = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    mFileBytes = size > 0 ? (uint64_t)size : 0;
    in.seekg(0);
    uint8_t h[VID_HEADER_SIZE];
    if (!in.read((char*)h, sizeof(h)) || le32(h + VID_HDR_SENTINEL) != VID_HEADER_SENTINEL) {
        error = path + " is not an animation file";
        return false;
    }
    const uint32_t claimed = le32(h + VID_HDR_SIZE);
    mWidth = le16(h + VID_HDR_WIDTH);
    mHeight = le16(h + VID_HDR_HEIGHT);
    mPackLevel = h[VID_HDR_PACK_LEVEL];
    mMsPerFrame = le16(h + VID_HDR_MS_PER_FRAME);
    mBpp = h[VID_HDR_DEVICE_BPP];
    mLooping = h[VID_HDR_LOOPING] != 0;
    if (mWidth < 1 || mHeight < 1 || mWidth > VID_MAX_SIDE || mHeight > VID_MAX_SIDE ||
        (mBpp != 1 && mBpp != 8 && mBpp != 16) || mPackLevel > VID_MAX_PACK_LEVEL) {
        error = path + ": the header describes no picture this program can show";
        return false;
    }
    const bool flags = mBpp == 1 && mPackLevel <= VID_LEVEL_FRAME_RUNS;
    uint64_t at = VID_HEADER_SIZE + (uint64_t)le16(h + VID_HDR_EXTRA_LENGTH);
    // Each record takes at least 8 bytes, so the file bounds what is kept
    // whatever the header claims.
    for (uint32_t f = 0; f < claimed; f++) {
        uint8_t word[8];
        const uint64_t start = at;
        in.seekg((std::streamoff)at);
        if (at + 8 > mFileBytes || !in.read((char*)word, 8)) {
            error = path + ": frame " + std::to_string(f + 1) + " is missing";
            return false;
        }
        const uint32_t marker = le32(word);
        at += 4;
        if (marker == VID_PALETTE_MARKER) {
            at += 2 * VID_PALETTE_ENTRIES;
            in.seekg((std::streamoff)at);
            if (at + 4 > mFileBytes || !in.read((char*)word + 4, 4)) {
                error = path + ": frame " + std::to_string(f + 1) + " is cut short";
                return false;
            }
        } else if (marker != VID_PALETTE_MARKER_NONE) {
            error = path + ": frame " + std::to_string(f + 1) + " has no record";
            return false;
        }
        const uint32_t length = le32(word + 4);
        at += 4;
        bool monoRaw = false;
        if (flags) {
            uint8_t flag[4];
            in.seekg((std::streamoff)at);
            if (at + 4 > mFileBytes || !in.read((char*)flag, 4)) {
                error = path + ": frame " + std::to_string(f + 1) + " is cut short";
                return false;
            }
            monoRaw = (le32(flag) & VID_MONO_RAW_FLAG) != 0;
            at += 4;
        }
        if (at + length > mFileBytes) {
            error = path + ": frame " + std::to_string(f + 1) + " runs past the end of the file";
            return false;
        }
        mOffsets.push_back(start);
        mDataAt.push_back(at);
        mDataBytes.push_back(length);
        mMonoRaw.push_back(monoRaw ? 1 : 0);
        at += length;
    }
    return true;
}

uint64_t FrameRecords::recordBytes(size_t frame) const {
    if (frame >= mOffsets.size()) {
        return 0;
    }
    const uint64_t end = mDataAt[frame] + mDataBytes[frame];
    return end - mOffsets[frame];
}

bool FrameRecords::blockKinds(size_t frame, std::vector<BlockKind>& kinds) const {
    if (frame >= mOffsets.size()) {
        return false;
    }
    std::ifstream in(mPath, std::ios::binary);
    std::vector<uint8_t> data(mDataBytes[frame]);
    in.seekg((std::streamoff)mDataAt[frame]);
    if (!in || !in.read((char*)data.data(), (std::streamsize)data.size())) {
        return false;
    }
    return kindsOf(data.data(), data.size(), mMonoRaw[frame] != 0, kinds);
}

bool FrameRecords::kindsOf(const uint8_t* bytes, size_t size, bool monoRaw,
                           std::vector<BlockKind>& kinds) const {
    const size_t across = (size_t)blocksAcross();
    const size_t blocks = across * (size_t)blocksDown();
    kinds.assign(blocks, SKIPPED);
    if (monoRaw) {
        kinds.assign(blocks, RAW);
        return true;
    }
    Data d{bytes, size};
    const bool frameRuns = mPackLevel <= VID_LEVEL_FRAME_RUNS;
    const bool mono = mBpp == 1;
    if (mono && !frameRuns) {
        return false; // no such coding
    }
    size_t block = 0;
    size_t rowEnd = across;
    while (block < blocks) {
        uint8_t tag;
        const uint8_t* p;
        if (!d.take(1, &p)) {
            return false;
        }
        tag = *p;
        const size_t count = VID_TAG_COUNT(tag);
        const int type = VID_TAG_TYPE(tag);
        // Runs of levels 3..9 stay within their block row; a monochrome
        // run never crosses one either.
        if ((!frameRuns || mono) && block + count > rowEnd) {
            return false;
        }
        if (block + count > blocks) {
            return false;
        }
        for (size_t i = 0; i < count; i++, block++) {
            BlockKind kind = SKIPPED;
            size_t bytesOf = 0;
            switch (type) {
                case TAG_SKIP:
                    break;
                case TAG_SOLID:
                    kind = SOLID;
                    bytesOf = mono ? 0 : 1;
                    break;
                case TAG_MULTI_COLOR:
                    if (mono) {
                        kind = RAW;
                        bytesOf = 2;
                    } else if (frameRuns) {
                        kind = TWO_COLOURS;
                        bytesOf = 4;
                    } else {
                        if (d.left == 0) {
                            return false;
                        }
                        const uint8_t b0 = *d.at;
                        kind = b0 >= VID_MIN_COLORS && b0 <= VID_MAX_COLORS ? MULTI_COLOUR
                                                                            : TWO_COLOURS;
                        bytesOf = vid_multi_color_size(b0);
                    }
                    break;
                default:
                    if (mono) {
                        return false;
                    }
                    kind = RAW;
                    if (mPackLevel < VID_LEVEL_SORTED_RAW) {
                        bytesOf = VID_BLOCK_VALUES;
                    } else {
                        if (d.left == 0 || (bytesOf = vid_sorted_raw_size(*d.at)) == 0) {
                            return false;
                        }
                    }
                    break;
            }
            if (!d.take(bytesOf)) {
                return false;
            }
            kinds[block] = kind;
        }
        if (mono && type == TAG_SOLID && !d.take((count + 7) / 8)) {
            return false; // a monochrome solid run's bits follow its tag
        }
        if (block == rowEnd) {
            rowEnd += across;
        }
    }
    return true;
}

} // namespace Tavisto
