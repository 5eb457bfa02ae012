/*
 * Sends an animation file's bytes to a ByteSink, either a vector in memory or a file written as it
 * goes. AnimationWriter writes the header little-endian on construction, one record per addRecord
 * call, then finish() patches the total length into the header. finish() must follow the last
 * record, and a FileSink's close() comes after that.
 */
#include "cvt_container.h"

#include <fcntl.h>
#include <unistd.h>

#include "vid_tag.h"

namespace cvt {

void MemorySink::append(const uint8_t* bytes, size_t n) {
    mBytes.insert(mBytes.end(), bytes, bytes + n);
}

void MemorySink::overwrite(size_t offset, const uint8_t* bytes, size_t n) {
    // offset + n must lie within the bytes already appended; nothing here grows the vector.
    std::copy(bytes, bytes + n, mBytes.begin() + (long)offset);
}

// Never through a link: the staged files' names are in a folder others
// may write to.
FileSink::FileSink(const std::string& path) : mFile(nullptr) {
    // An existing file is emptied; a new one gets mode 0644.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        mFile = fdopen(fd, "wb");
        // When fdopen fails the descriptor is closed here, and mOk ends up false.
        if (mFile == nullptr) {
            ::close(fd);
        }
    }
    mOk = mFile != nullptr;
}

FileSink::~FileSink() {
    if (mFile != nullptr) {
        fclose(mFile);
    }
}

void FileSink::append(const uint8_t* bytes, size_t n) {
    // After a failure later writes are skipped, but mSize still counts every byte asked for, so
    // header offsets and size() stay consistent.
    mOk = mOk && fwrite(bytes, 1, n, mFile) == n;
    mSize += n;
}

void FileSink::overwrite(size_t offset, const uint8_t* bytes, size_t n) {
    // Seeking back to the end afterwards keeps later appends at the end of the file.
    mOk = mOk && fseeko(mFile, (off_t)offset, SEEK_SET) == 0 && fwrite(bytes, 1, n, mFile) == n &&
          fseeko(mFile, 0, SEEK_END) == 0;
}

bool FileSink::close() {
    if (mFile != nullptr) {
        // Flushing before closing catches buffered-write errors; an earlier failure keeps mOk
        // false. A second call finds mFile null and only returns mOk.
        mOk = fflush(mFile) == 0 && mOk;
        mOk = fclose(mFile) == 0 && mOk;
        mFile = nullptr;
    }
    return mOk;
}

AnimationWriter::AnimationWriter(ByteSink& sink, const AnimationHeader& h) : mSink(sink) {
    put32(VID_HEADER_SENTINEL);
    put32(h.frames);
    put16(h.width);
    put16(h.height);
    mSink.append(h.channelBits, 3);
    const uint8_t fields[] = {h.packLevel};
    mSink.append(fields, 1);
    put16(h.msPerFrame);
    const uint8_t more[] = {h.deviceBpp, (uint8_t)(h.looping ? 1 : 0)};
    mSink.append(more, 2);
    put16(0); // exercise category and name: not ours to fill
    put16(0);
    put32(0); // the file's length, once known
    put16(0); // no extra data
}

// Low byte first; bits above 16 are dropped.
void AnimationWriter::put16(uint32_t v) {
    const uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    mSink.append(b, 2);
}

void AnimationWriter::put32(uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
}

void AnimationWriter::addRecord(const uint16_t* palette, const std::vector<uint8_t>& data,
                                bool monoFlags, bool monoRaw) {
    // The marker tells the reader whether VID_PALETTE_ENTRIES 16-bit colours follow.
    put32(palette != nullptr ? VID_PALETTE_MARKER : VID_PALETTE_MARKER_NONE);
    if (palette != nullptr) {
        for (int i = 0; i < VID_PALETTE_ENTRIES; i++) {
            put16(palette[i]);
        }
    }
    put32((uint32_t)data.size());
    // The flags word sits between the data length and the data.
    if (monoFlags) {
        put32(monoRaw ? VID_MONO_RAW_FLAG : 0);
    }
    mSink.append(data.data(), data.size());
}

void AnimationWriter::finish() {
    // The length is every byte written so far, so records added after finish() are not counted; it
    // is cut to 32 bits.
    const uint32_t length = (uint32_t)mSink.size();
    const uint8_t b[4] = {(uint8_t)length, (uint8_t)(length >> 8), (uint8_t)(length >> 16),
                          (uint8_t)(length >> 24)};
    mSink.overwrite(VID_HDR_FILE_LENGTH, b, 4);
}

} // namespace cvt
