// APNG files ffmpeg cannot compose: its decoder blends a frame onto the
// ones before only at 8 bits a channel, and leaves out every frame of a
// 16-bit file that needs it. Such a file is written again at 8 bits a
// channel (all a watch shows), chunk for chunk, for ffmpeg to read instead.
#ifndef CVT_APNG_H
#define CVT_APNG_H

#include <stdint.h>

#include <string>

namespace cvt {

// A PNG's signature, a big-endian word and a whole chunk (length, type,
// data and CRC) appended to `out`: what this rewrite and --render write by.
extern const unsigned char kPngSignature[8];
void appendBe32(std::string& out, uint32_t v);
void appendPngChunk(std::string& out, const char* type, const std::string& data);

// The most of an APNG file that is read into memory to be written again.
extern const size_t kMaxApngBytes;

// Whether `bytes` are a PNG whose samples are 16 bits.
bool isSixteenBitPng(const std::string& bytes);

// `bytes`, a 16-bit PNG or APNG, at 8 bits a channel: each sample rounded,
// the image data of the default image and of every frame unfiltered and
// packed again, the transparent colour's samples rounded the same way, the
// chunks whose values are 16-bit samples (bKGD, sBIT) left out, and the
// animation's sequence numbers counted again. False, with a reason, when
// the file is not such a PNG or is damaged.
bool pngToEightBits(const std::string& bytes, std::string& out, std::string& error);

} // namespace cvt

#endif
