// Writes an animation file: the header, then one record per frame, then the
// file's length back into the header. The layout itself is in vid_tag.h.
#ifndef CVT_CONTAINER_H
#define CVT_CONTAINER_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace cvt {

// Where the bytes go: memory, or a file that is written as it goes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void append(const uint8_t* bytes, size_t n) = 0;
    // Rewrites bytes already appended.
    virtual void overwrite(size_t offset, const uint8_t* bytes, size_t n) = 0;
    virtual size_t size() const = 0;
    // False once any write failed.
    virtual bool ok() const = 0;
};

class MemorySink : public ByteSink {
public:
    explicit MemorySink(std::vector<uint8_t>& bytes) : mBytes(bytes) { mBytes.clear(); }
    void append(const uint8_t* bytes, size_t n) override;
    void overwrite(size_t offset, const uint8_t* bytes, size_t n) override;
    size_t size() const override { return mBytes.size(); }
    bool ok() const override { return true; }

private:
    std::vector<uint8_t>& mBytes;
};

class FileSink : public ByteSink {
public:
    // Creates (or empties) the file.
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    void append(const uint8_t* bytes, size_t n) override;
    void overwrite(size_t offset, const uint8_t* bytes, size_t n) override;
    size_t size() const override { return mSize; }
    bool ok() const override { return mOk; }
    // Flushes and closes; false when anything failed.
    bool close();

private:
    FILE* mFile;
    size_t mSize = 0;
    bool mOk;
};

struct AnimationHeader {
    uint32_t frames = 0;
    uint16_t width = 0, height = 0;
    uint8_t channelBits[3] = {0, 0, 0}; // informative: r, g, b
    uint8_t packLevel = 0;
    uint16_t msPerFrame = 0;
    uint8_t deviceBpp = 0;
    bool looping = false;
};

class AnimationWriter {
public:
    AnimationWriter(ByteSink& sink, const AnimationHeader& header);
    // One frame record. palette: 256 RGB565 colours, or null for none.
    // monoFlags: monochrome files of levels 0..2 carry a flags word.
    void addRecord(const uint16_t* palette, const std::vector<uint8_t>& data, bool monoFlags,
                   bool monoRaw);
    // Writes the file's length into the header.
    void finish();

private:
    void put16(uint32_t v);
    void put32(uint32_t v);

    ByteSink& mSink;
};

} // namespace cvt

#endif
