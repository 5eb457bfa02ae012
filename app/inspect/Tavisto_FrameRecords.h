// Where an animation file's bytes go: its header, the place and size of
// every frame record, and how each record codes its 4x4 blocks. The viewer's
// status line, block map and byte bars read it. It reads the file on its
// own, beside the decoder's playback, and trusts nothing in it: a claim the
// file cannot back is a failure, never an allocation.
#ifndef TAVISTO_FRAMERECORDS_H
#define TAVISTO_FRAMERECORDS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace Tavisto {

class FrameRecords {
public:
    // How a record coded one block, in the block map's terms.
    enum BlockKind : uint8_t {
        SKIPPED = 0,     // kept what the screen showed
        SOLID = 1,       // one value
        TWO_COLOURS = 2, // two values through a mask
        MULTI_COLOUR = 3,
        RAW = 4, // every pixel given (monochrome bit patterns too)
        BLOCK_KINDS = 5
    };

    FrameRecords();

    // Reads the header and finds every record. False, with a message, when
    // the file is not an animation file or a record runs past its end; the
    // records found before that are kept.
    bool read(const std::string& path, std::string& error);

    size_t frames() const { return mOffsets.size(); }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    int packLevel() const { return mPackLevel; }
    int msPerFrame() const { return mMsPerFrame; }
    int bitsPerPixel() const { return mBpp; }
    bool looping() const { return mLooping; }
    uint64_t fileBytes() const { return mFileBytes; }
    // The whole record: marker, palette, length, flags and data.
    uint64_t recordBytes(size_t frame) const;
    // Blocks across and down: the picture's sides rounded up to 4.
    int blocksAcross() const { return (mWidth + 3) / 4; }
    int blocksDown() const { return (mHeight + 3) / 4; }

    // The kind of every block of the frame, row by row. False when the
    // record does not code a whole frame (damaged or cut short).
    bool blockKinds(size_t frame, std::vector<BlockKind>& kinds) const;

    // The same, from a record's data as bytes (for tests and fuzzing).
    bool kindsOf(const uint8_t* data, size_t size, bool monoRaw,
                 std::vector<BlockKind>& kinds) const;

private:
    std::string mPath;
    int mWidth, mHeight, mPackLevel, mMsPerFrame, mBpp;
    bool mLooping;
    uint64_t mFileBytes;
    std::vector<uint64_t> mOffsets; // each record's first byte
    std::vector<uint64_t> mDataAt;  // its frame data's first byte
    std::vector<uint32_t> mDataBytes;
    std::vector<uint8_t> mMonoRaw; // a monochrome record that is a raw bitmap
};

} // namespace Tavisto

#endif // TAVISTO_FRAMERECORDS_H
