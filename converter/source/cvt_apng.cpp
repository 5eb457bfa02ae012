/*
 * Rewrites a 16-bit PNG or APNG as the same picture with 8-bit samples, chunk by chunk.
 * pngToEightBits splits the file with readChunks, checks its IHDR and writes a new signature and
 * IHDR, then goes through the other chunks in file order. Each run of IDAT or fdAT chunks is one
 * compressed image, which convertImage inflates, unfilters row by row (pass by pass when
 * interlaced), rounds to 8 bits and deflates again. The latest fcTL sets the size of the next fdAT
 * data, and fcTL and fdAT are renumbered from one counter, so chunk order matters. appendPngChunk
 * frames each chunk written with its length and CRC.
 */
#include "cvt_apng.h"

#include <string.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "cvt_limits.h"

namespace cvt {

const size_t kMaxApngBytes = 256u << 20;
// The eight-byte signature that every PNG file begins with.
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Most significant byte first, as PNG stores every 32-bit number.
void appendBe32(std::string& out, uint32_t v) {
    out += (char)(v >> 24);
    out += (char)(v >> 16);
    out += (char)(v >> 8);
    out += (char)v;
}

// A chunk is its data length, a four-byte type, the data, then a CRC-32 over type and data but not
// the length. That is why the CRC starts at `start`.
void appendPngChunk(std::string& out, const char* type, const std::string& data) {
    appendBe32(out, (uint32_t)data.size());
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    appendBe32(out,
               (uint32_t)crc32(0, (const Bytef*)out.data() + start, (uInt)(out.size() - start)));
}

namespace {

// One image's samples, unpacked: a 16-bit RGBA picture of the largest size
// a source may have would not fit in memory, so one of this many bytes is
// the most written again.
const size_t kMaxRawBytes = 512u << 20;

uint32_t be32(const unsigned char* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

struct Chunk {
    std::string type;
    std::string data;
};

// Splits the file after its signature into chunks, each needing 12 bytes besides its data (length,
// type, CRC). The length test is written as remaining minus 12, so a huge length cannot wrap the
// sum. Reading stops at IEND, so anything after it is ignored; a file that runs out before IEND is
// refused.
bool readChunks(const std::string& bytes, std::vector<Chunk>& chunks, std::string& error) {
    if (bytes.size() < 8 || memcmp(bytes.data(), kPngSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    size_t at = 8;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12) {
            error = "the PNG file is truncated";
            return false;
        }
        const unsigned char* p = (const unsigned char*)bytes.data() + at;
        const uint32_t length = be32(p);
        if (length > bytes.size() - at - 12) {
            error = "the PNG file is truncated";
            return false;
        }
        chunks.push_back({bytes.substr(at + 4, 4), bytes.substr(at + 8, length)});
        at += 12 + (size_t)length;
        if (chunks.back().type == "IEND") {
            return true;
        }
    }
    error = "the PNG file has no end";
    return false;
}

// A 16-bit sample rounded to 8 bits.
inline unsigned char eightBits(unsigned char high, unsigned char low) {
    // Scales 0–65535 onto 0–255 with rounding, since 32767 is about half of 65535: 0x8080 gives
    // 128, 0x0080 gives 0, and 0x0081 gives 1.
    return (unsigned char)((((unsigned)high << 8 | low) * 255u + 32767u) / 65535u);
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    // The PNG Paeth predictor picks whichever of left, above and upper-left is nearest to left +
    // above − upper-left. Ties go to left first, then to above.
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The passes of an image's data: the whole image, or Adam7's seven.
struct Pass {
    size_t width, height;
};

std::vector<Pass> passesOf(uint32_t w, uint32_t h, bool interlaced) {
    if (!interlaced) {
        return {{w, h}};
    }
    // Adam7's starting column, starting row and steps for each pass. A pass's size counts pixels
    // from its start in steps: for width 10, the first pass has (10 + 7) / 8 = 2 columns and the
    // second has (10 − 4 + 7) / 8 = 1. A start beyond the image gives 0.
    static const int kX[7] = {0, 4, 0, 2, 0, 1, 0}, kY[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::vector<Pass> passes;
    for (int i = 0; i < 7; i++) {
        const size_t pw = w > (uint32_t)kX[i] ? (w - kX[i] + kDx[i] - 1) / kDx[i] : 0;
        const size_t ph = h > (uint32_t)kY[i] ? (h - kY[i] + kDy[i] - 1) / kDy[i] : 0;
        passes.push_back({pw, ph});
    }
    return passes;
}

bool inflateAll(const std::string& packed, size_t expected, std::string& out) {
    out.assign(expected, '\0');
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) {
        return false;
    }
    z.next_in = (Bytef*)packed.data();
    z.avail_in = (uInt)packed.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)expected;
    const int rc = inflate(&z, Z_FINISH);
    // The buffer is exactly the expected size. A stream that fills it is accepted whether inflate
    // reports the stream's end or only a full buffer. A stream that stops short leaves avail_out
    // above 0 and fails.
    const bool whole = (rc == Z_STREAM_END || rc == Z_BUF_ERROR) && z.avail_out == 0;
    inflateEnd(&z);
    return whole;
}

bool deflateAll(const std::string& raw, std::string& out) {
    // compressBound is zlib's worst case, so a single compress2 call at level 6 always has room;
    // out is then shrunk to the size used.
    uLongf size = compressBound((uLong)raw.size());
    out.assign(size, '\0');
    if (compress2((Bytef*)&out[0], &size, (const Bytef*)raw.data(), (uLong)raw.size(), 6) != Z_OK) {
        return false;
    }
    out.resize(size);
    return true;
}

// One image's data (the default image's IDAT, or a frame's fdAT run) at
// 8 bits: each row unfiltered, its samples rounded, and stored unfiltered.
bool convertImage(const std::string& packed, uint32_t w, uint32_t h, int channels, bool interlaced,
                  std::string& out, std::string& error) {
    const std::vector<Pass> passes = passesOf(w, h, interlaced);
    // At 16 bits each sample is two bytes, so a pixel takes twice its channel count: 8 bytes for
    // RGBA.
    const size_t bpp = (size_t)channels * 2;
    size_t expected = 0;
    for (const Pass& p : passes) {
        if (p.width > 0 && p.height > 0) {
            // Each row of a pass is one filter byte plus its samples, and empty passes add
            // nothing. A 10×4 RGBA image, not interlaced, needs 4 × (1 + 80) = 324 bytes.
            expected += p.height * (1 + p.width * bpp);
        }
    }
    if (expected > kMaxRawBytes) {
        error = "a picture of the PNG file is too large to convert";
        return false;
    }
    std::string raw;
    if (!inflateAll(packed, expected, raw)) {
        error = "the PNG file's image data is damaged";
        return false;
    }
    std::string eight;
    eight.reserve(expected / 2 + h);
    const unsigned char* in = (const unsigned char*)raw.data();
    std::vector<unsigned char> previous, row;
    for (const Pass& p : passes) {
        if (p.width == 0 || p.height == 0) {
            continue;
        }
        const size_t length = p.width * bpp;
        // Each pass starts as if a row of zeros lay above its first row, as PNG filtering assumes.
        previous.assign(length, 0);
        row.resize(length);
        for (size_t y = 0; y < p.height; y++) {
            const int filter = *in++;
            for (size_t i = 0; i < length; i++) {
                // a is the same byte of the pixel to the left, b the byte above, and c the byte
                // above-left. Bytes before the first pixel count as 0. The sum is stored as a
                // byte, so it wraps modulo 256, as filter arithmetic requires.
                const int a = i >= bpp ? row[i - bpp] : 0, b = previous[i];
                const int c = i >= bpp ? previous[i - bpp] : 0;
                int v = in[i];
                switch (filter) {
                    case 0:
                        break;
                    case 1:
                        v += a;
                        break;
                    case 2:
                        v += b;
                        break;
                    case 3:
                        v += (a + b) / 2;
                        break;
                    case 4:
                        v += paeth(a, b, c);
                        break;
                    default:
                        error = "the PNG file's image data is damaged";
                        return false;
                }
                row[i] = (unsigned char)v;
            }
            in += length;
            // Every output row gets filter 0 (none), so it needs no neighbours. Rounding happens
            // only after unfiltering, because the next row is unfiltered against these 16-bit
            // bytes, which are kept in previous.
            eight += '\0';
            // Each sample's high and low bytes become one rounded byte, which halves the row.
            for (size_t i = 0; i < length; i += 2) {
                eight += (char)eightBits(row[i], row[i + 1]);
            }
            // The swap keeps the finished row as the next row's "above". row's stale bytes are
            // overwritten before they are read, since a row only reads its own earlier bytes.
            previous.swap(row);
            row.resize(length);
        }
    }
    if (!deflateAll(eight, out)) {
        error = "the PNG file could not be packed again";
        return false;
    }
    return true;
}

} // namespace

bool isSixteenBitPng(const std::string& bytes) {
    // Byte 24 is IHDR's bit depth when IHDR comes first: 8 signature bytes, then 4 for length and
    // 4 for type, then 4 each for width and height. 33 bytes cover the signature and a whole IHDR
    // chunk.
    return bytes.size() >= 33 && memcmp(bytes.data(), kPngSignature, 8) == 0 &&
           memcmp(bytes.data() + 12, "IHDR", 4) == 0 && (unsigned char)bytes[24] == 16;
}

bool pngToEightBits(const std::string& bytes, std::string& out, std::string& error) {
    std::vector<Chunk> chunks;
    if (!readChunks(bytes, chunks, error)) {
        return false;
    }
    if (chunks.empty() || chunks[0].type != "IHDR" || chunks[0].data.size() != 13 ||
        !isSixteenBitPng(bytes)) {
        error = "not a 16-bit PNG file";
        return false;
    }
    const unsigned char* ihdr = (const unsigned char*)chunks[0].data.data();
    const uint32_t width = be32(ihdr), height = be32(ihdr + 4);
    const int colourType = ihdr[9];
    const bool interlaced = ihdr[12] == 1;
    // Samples per pixel by colour type: 0 grey, 2 RGB, 4 grey with alpha, 6 RGBA. Types with 0
    // here, palette type 3 among them, are refused.
    static const int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};
    // Sides above a million are passed as a million, so each fits in a long whatever its value.
    if (colourType > 6 || kChannels[colourType] == 0 || ihdr[12] > 1 ||
        !sourceSizeProblem("the picture", width > 1000000 ? 1000000 : (long)width,
                           height > 1000000 ? 1000000 : (long)height)
             .empty()) {
        error = "not a PNG file that can be converted";
        return false;
    }
    const int channels = kChannels[colourType];
    out.assign((const char*)kPngSignature, 8);
    std::string header = chunks[0].data;
    // Byte 8 of IHDR's data is the bit depth. The rest, interlace included, stays as it was, since
    // convertImage keeps each pass in its place.
    header[8] = 8;
    appendPngChunk(out, "IHDR", header);
    // fcTL and fdAT share one sequence counter and are renumbered from 0 in output order; each
    // chunk's old number is dropped.
    uint32_t sequence = 0;
    // fdAT data takes its size from the latest fcTL; until one is seen, the frame is the whole
    // picture. IDAT always uses the whole picture.
    uint32_t frameW = width, frameH = height;
    for (size_t i = 1; i < chunks.size(); i++) {
        const Chunk& c = chunks[i];
        if (c.type == "IDAT" || c.type == "fdAT") {
            // A run of data chunks is one image's stream.
            const bool frame = c.type == "fdAT";
            std::string packed;
            size_t j = i;
            for (; j < chunks.size() && chunks[j].type == c.type; j++) {
                if (frame && chunks[j].data.size() < 4) {
                    error = "the APNG file's frame data is damaged";
                    return false;
                }
                // The first four bytes of an fdAT are its sequence number, not image data.
                packed += frame ? chunks[j].data.substr(4) : chunks[j].data;
            }
            std::string converted;
            if (!convertImage(packed, frame ? frameW : width, frame ? frameH : height, channels,
                              interlaced, converted, error)) {
                return false;
            }
            if (frame) {
                std::string data;
                appendBe32(data, sequence++);
                appendPngChunk(out, "fdAT", data + converted);
            } else {
                appendPngChunk(out, "IDAT", converted);
            }
            // Steps back one so that the loop's increment lands on the first chunk after the run.
            i = j - 1;
        } else if (c.type == "fcTL") {
            // An fcTL holds exactly 26 bytes: sequence, width, height and x and y offsets of 4
            // bytes each, a delay of 2 + 2, then dispose and blend of 1 each.
            if (c.data.size() != 26) {
                error = "the APNG file's frame control is damaged";
                return false;
            }
            const unsigned char* f = (const unsigned char*)c.data.data();
            frameW = be32(f + 4);
            frameH = be32(f + 8);
            // Offsets are compared with the room left rather than added to the frame size, so
            // nothing can wrap: with width 100 and a frame 60 wide, x may be at most 40.
            if (frameW == 0 || frameH == 0 || frameW > width || frameH > height ||
                be32(f + 12) > width - frameW || be32(f + 16) > height - frameH) {
                error = "a frame of the APNG file lies outside its picture";
                return false;
            }
            std::string data;
            appendBe32(data, sequence++);
            appendPngChunk(out, "fcTL", data + c.data.substr(4));
        } else if (c.type == "tRNS") {
            // The transparent colour's samples, rounded as the pixels are.
            std::string data = c.data;
            // Each transparent sample keeps the two-byte field an 8-bit PNG's tRNS still uses,
            // with a zero high byte and the rounded value in the low byte: 0xFFFF becomes 00 FF.
            for (size_t k = 0; k + 1 < data.size(); k += 2) {
                data[k + 1] = (char)eightBits((unsigned char)data[k], (unsigned char)data[k + 1]);
                data[k] = 0;
            }
            appendPngChunk(out, "tRNS", data);
        } else if (c.type != "bKGD" && c.type != "sBIT") {
            appendPngChunk(out, c.type.c_str(), c.data);
        }
    }
    return true;
}

} // namespace cvt
