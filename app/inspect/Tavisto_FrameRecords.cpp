/*
 * Reads an animation file's header, then walks its frame records by their length fields. For each
 * record it keeps where the record starts, where its frame data starts, how long that data is, and
 * whether it is a raw monochrome bitmap. Every position is checked against the file's size before
 * anything is read or stored, so a header that claims more frames than the file holds ends in an
 * error, not a large allocation. blockKinds later reopens the file by its saved path, reads one
 * record's data and hands it to kindsOf. kindsOf replays the format's block walk and records a
 * BlockKind for every 4x4 block, row by row.
 */
#include "Tavisto_FrameRecords.h"

#include <stdint.h>

#include <algorithm>
#include <fstream>

#include "vid_file.h"

namespace Tavisto {

namespace {

// What the block map calls each kind of block the file's walk gives.
FrameRecords::BlockKind kindOf(VID_block_kind kind) {
    // Both solid kinds share one colour in the block map; any kind not listed here, monochrome bit
    // patterns included, counts as RAW.
    switch (kind) {
        case VID_BLOCK_SKIP:
            return FrameRecords::SKIPPED;
        case VID_BLOCK_SOLID:
        case VID_BLOCK_MONO_SOLID:
            return FrameRecords::SOLID;
        case VID_BLOCK_TWO_COLOURS:
            return FrameRecords::TWO_COLOURS;
        case VID_BLOCK_MULTI_COLOUR:
            return FrameRecords::MULTI_COLOUR;
        default:
            return FrameRecords::RAW; // monochrome bit patterns too
    }
}

} // namespace

FrameRecords::FrameRecords()
    : mWidth(0), mHeight(0), mPackLevel(0), mMsPerFrame(0), mBpp(0), mLooping(false),
      mFileBytes(0) {}

bool FrameRecords::read(const std::string& path, std::string& error) {
    *this = FrameRecords();
    // The reset above clears everything from an earlier read, so a failed read leaves only the
    // records found this time. The path is kept so that blockKinds can reopen the file.
    mPath = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, which is read as an empty file so that every later bounds check
    // fails.
    mFileBytes = size > 0 ? (uint64_t)size : 0;
    in.seekg(0);
    uint8_t h[VID_HEADER_SIZE];
    VID_header_t header;
    if (!in.read((char*)h, sizeof(h)) || !VID_parse_header(h, &header)) {
        error = path + " is not an animation file";
        return false;
    }
    // The frame count is only a claim: the loop stops at the first record the file cannot hold.
    const uint32_t claimed = header.size;
    mWidth = header.img_width;
    mHeight = header.img_height;
    mPackLevel = header.color_pack_level;
    mMsPerFrame = header.ms_per_frame;
    mBpp = header.device_bpp;
    mLooping = header.looping_video != 0;
    if (!VID_header_drawable(&header)) {
        error = path + ": the header describes no picture this program can show";
        return false;
    }
    const uint32_t flagBytes = VID_record_flag_bytes(&header);
    // Positions are 64-bit so that adding a 32-bit length or palette size to them cannot wrap.
    uint64_t at = VID_HEADER_SIZE + (uint64_t)header.extra_data_length;
    // Each record takes at least 8 bytes, so the file bounds what is kept
    // whatever the header claims.
    for (uint32_t f = 0; f < claimed; f++) {
        uint8_t word[8];
        const uint64_t start = at;
        // Eight bytes are read at once. With no palette they are the marker word and the data
        // length together; with a palette, the second half is read again after the palette.
        in.seekg((std::streamoff)at);
        if (at + 8 > mFileBytes || !in.read((char*)word, 8)) {
            error = path + ": frame " + std::to_string(f + 1) + " is missing";
            return false;
        }
        const int32_t palette = VID_record_palette_bytes(VID_le32(word));
        at += 4;
        // A negative palette size from the marker word means these bytes do not start a record.
        if (palette < 0) {
            error = path + ": frame " + std::to_string(f + 1) + " has no record";
            return false;
        }
        if (palette > 0) {
            at += (uint64_t)palette;
            in.seekg((std::streamoff)at);
            if (at + 4 > mFileBytes || !in.read((char*)word + 4, 4)) {
                error = path + ": frame " + std::to_string(f + 1) + " is cut short";
                return false;
            }
        }
        const uint32_t length = VID_le32(word + 4);
        at += 4;
        bool monoRaw = false;
        // When the header calls for flag bytes they follow the length, and their first word holds
        // the mono-raw flag.
        if (flagBytes > 0) {
            uint8_t flag[4];
            in.seekg((std::streamoff)at);
            if (at + flagBytes > mFileBytes || !in.read((char*)flag, 4)) {
                error = path + ": frame " + std::to_string(f + 1) + " is cut short";
                return false;
            }
            monoRaw = (VID_le32(flag) & VID_MONO_RAW_FLAG) != 0;
            at += flagBytes;
        }
        // Example: a record at byte 64 with no palette, no flags and 100 data bytes has its data
        // at 72, and the next record starts at 172, provided the file is at least 172 bytes long.
        if (at + length > mFileBytes) {
            error = path + ": frame " + std::to_string(f + 1) + " runs past the end of the file";
            return false;
        }
        // A record is kept only once all its bytes are known to lie inside the file, so the four
        // vectors always have the same length.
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
    // The record spans from its marker to the end of its data; in the example above that is 172 -
    // 64 = 108 bytes.
    const uint64_t end = mDataAt[frame] + mDataBytes[frame];
    return end - mOffsets[frame];
}

bool FrameRecords::blockKinds(size_t frame, std::vector<BlockKind>& kinds) const {
    if (frame >= mOffsets.size()) {
        return false;
    }
    // The file is reopened on each call, so this runs beside playback and the object keeps no open
    // stream.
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
    if (monoRaw) {
        // A raw monochrome bitmap has no blocks to walk, so every block reads RAW.
        kinds.assign(blocks, RAW);
        return true;
    }
    // Blocks the walk never reaches stay SKIPPED, as do skip runs, which are passed over below.
    kinds.assign(blocks, SKIPPED);
    VID_walk_t walk;
    VID_walk_begin(&walk, bytes, (uint32_t)std::min<size_t>(size, UINT32_MAX), (uint16_t)mWidth,
                   (uint16_t)mHeight, (uint8_t)mBpp, (uint8_t)mPackLevel);
    VID_block_t run{};
    int32_t result;
    while ((result = VID_walk_next(&walk, &run)) == VID_WALK_BLOCK) {
        // A skipped run of levels 3..9 may wrap: the walk gives it whole.
        if (run.kind == VID_BLOCK_SKIP) {
            continue;
        }
        // A run is placed by its pixel position and covers count blocks in reading order. With 10
        // blocks across, a run at x 32, y 4 starts at block 1 * 10 + 8 = 18. A run of 4 fills
        // blocks 18 to 21, and a longer run simply carries on into the next row. Blocks past the
        // last one are dropped.
        const size_t first = (size_t)(run.y / 4) * across + run.x / 4;
        for (size_t i = 0; i < run.count && first + i < blocks; i++) {
            kinds[first + i] = kindOf(run.kind);
        }
    }
    // Any result other than DONE means the data ended early or stopped making sense; the kinds
    // filled in up to that point are left in place.
    return result == VID_WALK_DONE;
}

} // namespace Tavisto
