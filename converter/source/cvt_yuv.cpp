/*
 * Reads uncompressed 8-bit YUV, from Y4M files or from headerless raw I420 files. The same
 * machinery lays a YUV file's luma over another clip as alpha. parseY4m and parseRaw build a
 * YuvFile holding the plane layout and every frame's byte offset, refusing damaged files before
 * anything is decoded. A YuvPictures reader keeps that layout, and each YuvCursor opens the file,
 * seeks to a frame's offset and converts it to RGBA with toRgb. When the reader wraps another one,
 * the cursor instead takes the wrapped reader's picture and replaces its alpha with the frame's
 * luma bytes.
 */
#include "cvt_yuv.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "cvt_limits.h"

namespace cvt {

namespace {

// Chroma subsampling of the stored planes: half width and height, half width only, full size, or
// no chroma planes.
enum class Chroma {
    C420,
    C422,
    C444,
    Mono
};

struct Planes {
    int width = 0, height = 0;
    Chroma chroma = Chroma::C420;
    // Halved sides round up: a width of 5 has chroma planes 3 samples wide.
    int cw() const { return chroma == Chroma::C444 ? width : (width + 1) / 2; }
    int ch() const { return chroma == Chroma::C420 ? (height + 1) / 2 : height; }
    // Luma plus two chroma planes: 320x240 4:2:0 is 76800 + 2 * 160 * 120 = 115200 bytes.
    size_t frameBytes() const {
        const size_t luma = (size_t)width * height;
        return chroma == Chroma::Mono ? luma : luma + 2 * (size_t)cw() * ch();
    }
};

uint8_t clamp8(double v) {
    // Rounds to nearest and clamps to 0..255.
    return (uint8_t)std::clamp((int)(v + 0.5), 0, 255);
}

// BT.601, studio range, as cameras and encoders write it.
Image toRgb(const Planes& p, const uint8_t* data) {
    Image img(p.width, p.height);
    const uint8_t* yp = data;
    const uint8_t* up = data + (size_t)p.width * p.height;
    const uint8_t* vp = up + (size_t)p.cw() * p.ch();
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            // Studio range stretched to full: luma 16 gives 0, and 235 gives 1.164 * 219 = 254.9,
            // rounding to 255; chroma 128 means no colour.
            const double Y = 1.164 * (yp[(size_t)y * p.width + x] - 16);
            double U = 0, V = 0;
            if (p.chroma != Chroma::Mono) {
                // Picks the chroma sample covering the pixel: with 4:2:0, pixel (5, 3) reads
                // sample (2, 1).
                const int cx = p.chroma == Chroma::C444 ? x : x / 2;
                const int cy = p.chroma == Chroma::C420 ? y / 2 : y;
                U = up[(size_t)cy * p.cw() + cx] - 128;
                V = vp[(size_t)cy * p.cw() + cx] - 128;
            }
            uint8_t* px = img.at(x, y);
            px[0] = clamp8(Y + 1.596 * V);
            px[1] = clamp8(Y - 0.392 * U - 0.813 * V);
            px[2] = clamp8(Y + 2.017 * U);
            px[3] = 255;
        }
    }
    return img;
}

// Where each frame's planes start in a YUV file.
struct YuvFile {
    std::string path;
    Planes planes;
    // Used when the header has no F field.
    int fpsNum = 25, fpsDen = 1;
    // Where each frame's plane data starts, after any Y4M FRAME line.
    std::vector<uint64_t> offsets;
};

// Reads frames on demand; with `alpha`, the luma of the alpha file's frame n
// becomes the alpha of picture n.
class YuvPictures : public PictureReader {
public:
    // Without under, the cursor decodes YUV to RGBA; with it, this file supplies only alpha.
    YuvPictures(YuvFile file, std::shared_ptr<const PictureReader> under = nullptr)
        : mFile(std::move(file)), mUnder(std::move(under)) {}
    std::unique_ptr<PictureCursor> open() const override;
    size_t pictureBytes() const override {
        return (size_t)mFile.planes.width * mFile.planes.height * 4;
    }

    const YuvFile mFile;
    // When set, this file is an alpha mask over the pictures it gives.
    const std::shared_ptr<const PictureReader> mUnder;
};

class YuvCursor : public PictureCursor {
public:
    // Each cursor opens the file itself and has its own read position. A failed open leaves mIn
    // null, and frameData then reports the frame as unreadable.
    explicit YuvCursor(const YuvPictures& r)
        : mReader(r), mIn(fopen(r.mFile.path.c_str(), "rb")),
          mUnder(r.mUnder != nullptr ? r.mUnder->open() : nullptr) {}
    ~YuvCursor() override {
        if (mIn != nullptr) {
            fclose(mIn);
        }
    }
    // Frame n's planes, as stored.
    const uint8_t* frameData(size_t n, std::string& error) {
        const YuvFile& f = mReader.mFile;
        // One buffer per cursor, reused for every frame.
        mData.resize(f.planes.frameBytes());
        // Fails on an unopened file, a frame index past the last offset, a failed seek or a short
        // read.
        if (mIn == nullptr || n >= f.offsets.size() ||
            fseeko(mIn, (off_t)f.offsets[n], SEEK_SET) != 0 ||
            fread(mData.data(), 1, mData.size(), mIn) != mData.size()) {
            error = f.path + ": frame " + std::to_string(n + 1) + " cannot be read";
            return nullptr;
        }
        return mData.data();
    }

    bool picture(size_t n, Image& out, std::string& error) override {
        const uint8_t* data = frameData(n, error);
        if (data == nullptr) {
            return false;
        }
        if (mUnder == nullptr) {
            out = toRgb(mReader.mFile.planes, data);
            return true;
        }
        // Picture n of the wrapped reader, whose alpha is then replaced by this file's luma.
        if (!mUnder->picture(n, out, error)) {
            return false;
        }
        for (size_t i = 0; i < (size_t)out.width * out.height; i++) {
            out.rgba[i * 4 + 3] = data[i]; // the luma plane comes first
        }
        return true;
    }

private:
    const YuvPictures& mReader;
    FILE* mIn;
    std::unique_ptr<PictureCursor> mUnder;
    std::vector<uint8_t> mData;
};

std::unique_ptr<PictureCursor> YuvPictures::open() const {
    return std::make_unique<YuvCursor>(*this);
}

// A header or frame line: there is one, the file has ended, or the line is
// longer than any a Y4M writer makes (which is damage, not an end).
enum class Line {
    Read,
    End,
    TooLong
};
const size_t kMaxY4mLine = 4096;
// Reads up to a newline, which is dropped. A line of exactly 4096 characters is accepted; a 4097th
// character gives TooLong.
Line readLine(std::istream& in, std::string& line) {
    line.clear();
    for (int c; (c = in.get()) != EOF;) {
        if (c == '\n') {
            return Line::Read;
        }
        if (line.size() == kMaxY4mLine) {
            return Line::TooLong;
        }
        line += (char)c;
    }
    // A last line with no newline still counts as read; only an empty remainder is the end.
    return line.empty() ? Line::End : Line::Read;
}

// A dimension in decimal; -1 when it is not one or too long to be a size.
int parseSize(const std::string& digits) {
    // At most six digits, so atoi cannot overflow: 999999 is the largest size returned.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return atoi(digits.c_str());
}

bool parseY4m(const std::string& path, YuvFile& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || readLine(in, header) != Line::Read || header.rfind("YUV4MPEG2 ", 0) != 0) {
        error = path + ": not a Y4M file";
        return false;
    }
    out.path = path;
    // The words after the 10-byte signature, split on whitespace. Words starting with any letter
    // but W, H, F or C are ignored.
    std::istringstream words(header.substr(10));
    std::string w;
    while (words >> w) {
        // w is never empty, since >> yields only non-empty words.
        switch (w[0]) {
            case 'W':
                out.planes.width = parseSize(w.substr(1));
                break;
            case 'H':
                out.planes.height = parseSize(w.substr(1));
                break;
            case 'F':
                // Both numbers must be read and positive: "F30000:1001" is accepted, while "F25"
                // and "F0:1" are refused.
                if (sscanf(w.c_str() + 1, "%d:%d", &out.fpsNum, &out.fpsDen) != 2 ||
                    out.fpsNum <= 0 || out.fpsDen <= 0) {
                    error = path + ": the Y4M frame rate " + w.substr(1) + " is not usable";
                    return false;
                }
                break;
            case 'C': {
                // 8-bit samples only: a deeper kind (420p10, say) has two
                // bytes a sample and would be read as garbage.
                const std::string c = w.substr(1);
                if (c == "420" || c == "420jpeg" || c == "420paldv" || c == "420mpeg2") {
                    out.planes.chroma = Chroma::C420;
                } else if (c == "422") {
                    out.planes.chroma = Chroma::C422;
                } else if (c == "444") {
                    out.planes.chroma = Chroma::C444;
                } else if (c == "mono") {
                    out.planes.chroma = Chroma::Mono;
                } else {
                    error = path + ": the Y4M colour space " + c +
                            " is not supported (8-bit 420, 422, 444 and mono are)";
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    // A missing W or H leaves 0, and an unparsable one gives -1; both are refused here.
    if (out.planes.width <= 0 || out.planes.height <= 0) {
        error = path + ": the Y4M header gives no usable frame size";
        return false;
    }
    const std::string problem =
        sourceSizeProblem("the Y4M frame size", out.planes.width, out.planes.height);
    if (!problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    // Every frame is found now, so that a damaged file is refused before
    // anything is written.
    const uint64_t bytes = out.planes.frameBytes();
    std::string line;
    for (Line got; (got = readLine(in, line)) != Line::End;) {
        if (got == Line::TooLong) {
            error = path + ": a Y4M line after frame " + std::to_string(out.offsets.size()) +
                    " is longer than " + std::to_string(kMaxY4mLine) + " bytes";
            return false;
        }
        // The frame limit is enforced before another frame is accepted.
        if (out.offsets.size() == kMaxFrames) {
            error = path + ": the Y4M file has more than " + std::to_string(kMaxFrames) +
                    " frames (the most an animation may have)";
            return false;
        }
        if (line.rfind("FRAME", 0) != 0) {
            error = path + ": a Y4M frame does not start with FRAME";
            return false;
        }
        // The stream now stands just past the FRAME line's newline, where the frame's planes
        // begin.
        const uint64_t at = (uint64_t)in.tellg();
        in.seekg((std::streamoff)bytes, std::ios::cur);
        // A failed seek, or landing exactly at the end, marks this as the last frame; the file
        // size then shows whether it is whole.
        if (!in || in.peek() == EOF) {
            // Seeking past the end succeeds; the size tells.
            in.clear();
            in.seekg(0, std::ios::end);
            if ((uint64_t)in.tellg() < at + bytes) {
                error = path + ": the Y4M file ends inside frame " +
                        std::to_string(out.offsets.size() + 1);
                return false;
            }
            out.offsets.push_back(at);
            break;
        }
        out.offsets.push_back(at);
    }
    if (out.offsets.empty()) {
        error = path + ": the Y4M file holds no frame";
        return false;
    }
    return true;
}

bool parseRaw(const std::string& path, int width, int height, YuvFile& out, std::string& error) {
    // Only the file name is searched. With no '/', find_last_of gives npos, and npos + 1 is 0, so
    // the whole path is used.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    static const std::regex size("([0-9]+)x([0-9]+)");
    std::smatch m;
    // A size in the name replaces the given width and height; the first "AxB" in the name is the
    // one used.
    if (std::regex_search(name, m, size)) {
        // Digits too many for an int are no size at all.
        width = m[1].length() <= 5 ? atoi(m[1].str().c_str()) : 0;
        height = m[2].length() <= 5 ? atoi(m[2].str().c_str()) : 0;
    }
    if (width <= 0 || height <= 0) {
        error = path + ": the frame size of a raw YUV file must be in its name (clip_320x240.yuv) "
                       "or given with -r";
        return false;
    }
    const std::string problem = sourceSizeProblem("the raw YUV frame size", width, height);
    if (!problem.empty()) {
        error = path + ": " + problem;
        return false;
    }
    out.path = path;
    out.planes.width = width;
    out.planes.height = height;
    out.planes.chroma = Chroma::C420;
    // Opened at the end, so tellg gives the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    const uint64_t total = (uint64_t)in.tellg();
    const uint64_t bytes = out.planes.frameBytes();
    // The file must hold whole frames: 230400 bytes at 320x240 are exactly 2 frames of 115200.
    if (total == 0 || total % bytes != 0) {
        error = path + ": " + std::to_string(total) + " bytes are not a whole number of " +
                std::to_string(width) + "x" + std::to_string(height) + " I420 frames";
        return false;
    }
    if (total / bytes > kMaxFrames) {
        error = path + ": the raw YUV file has more than " + std::to_string(kMaxFrames) +
                " frames (the most an animation may have)";
        return false;
    }
    for (uint64_t at = 0; at < total; at += bytes) {
        out.offsets.push_back(at);
    }
    return true;
}

} // namespace

// A file shorter than 10 bytes fails the read and is not Y4M.
bool isY4m(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[10] = {};
    in.read(sig, 10);
    return in && memcmp(sig, "YUV4MPEG2 ", 10) == 0;
}

bool openY4m(const std::string& path, Clip& clip, std::string& error) {
    YuvFile file;
    if (!parseY4m(path, file, error)) {
        return false;
    }
    // In doubles: "F1:2000000000" is a valid header.
    const double periodMs = 1000.0 * file.fpsDen / file.fpsNum;
    clip = Clip();
    // Each delay is taken from the end time of frame i, (i + 1) periods in, rather than from one
    // rounded period.
    FrameClock clock;
    for (size_t i = 0; i < file.offsets.size(); i++) {
        clip.delaysMs.push_back(clock.delayTo((double)(i + 1) * periodMs));
    }
    clip.reader = std::make_shared<YuvPictures>(std::move(file));
    return true;
}

bool openRawYuv(const std::string& path, int width, int height, Clip& clip, std::string& error) {
    YuvFile file;
    if (!parseRaw(path, width, height, file, error)) {
        return false;
    }
    clip = Clip();
    // Raw YUV carries no timing, so every frame gets 40 ms, which is 25 frames a second.
    clip.delaysMs.assign(file.offsets.size(), 40);
    clip.reader = std::make_shared<YuvPictures>(std::move(file));
    return true;
}

bool readY4m(const std::string& path, Clip& clip, std::string& error) {
    return openY4m(path, clip, error) && clip.load(error);
}

bool readRawYuv(const std::string& path, int width, int height, Clip& clip, std::string& error) {
    return openRawYuv(path, width, height, clip, error) && clip.load(error);
}

bool applyAlpha(const std::string& path, Clip& clip, std::string& error) {
    // The source's size, from its first picture.
    Image first;
    // The source's first picture gives the size the alpha file must match.
    std::unique_ptr<PictureCursor> c = clip.cursor();
    if (clip.count() == 0 || !c->picture(0, first, error)) {
        return false;
    }
    YuvFile alpha;
    // A Y4M mask takes its size from its header. A raw mask is given the source's size, unless its
    // name holds one.
    if (isY4m(path) ? !parseY4m(path, alpha, error)
                    : !parseRaw(path, first.width, first.height, alpha, error)) {
        return false;
    }
    // The mask must match the source's size and picture count exactly.
    if (alpha.planes.width != first.width || alpha.planes.height != first.height ||
        alpha.offsets.size() != clip.count()) {
        error = path + ": the alpha file has " + std::to_string(alpha.offsets.size()) +
                " frames of " + std::to_string(alpha.planes.width) + "x" +
                std::to_string(alpha.planes.height) + ", the source " +
                std::to_string(clip.count()) + " of " + std::to_string(first.width) + "x" +
                std::to_string(first.height);
        return false;
    }
    // A clip whose pictures are read on demand is wrapped, so each picture gets its alpha as it is
    // read.
    if (clip.frames.empty()) {
        clip.reader = std::make_shared<YuvPictures>(std::move(alpha), clip.reader);
        return true;
    }
    // Pictures held in memory get their alpha now.
    const YuvPictures mask(std::move(alpha));
    YuvCursor luma(mask);
    for (size_t n = 0; n < clip.frames.size(); n++) {
        const uint8_t* data = luma.frameData(n, error);
        if (data == nullptr) {
            return false;
        }
        Image& img = clip.frames[n];
        for (size_t i = 0; i < (size_t)img.width * img.height; i++) {
            // The stored luma byte becomes alpha unscaled, so 0 is transparent and 255 opaque.
            img.rgba[i * 4 + 3] = data[i]; // the luma plane comes first
        }
    }
    return true;
}

} // namespace cvt
