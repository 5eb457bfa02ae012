/*
 * Checks a Lottie animation, whether plain JSON, a gzip-packed .tgs or a zipped .lottie, before
 * anything is drawn, and returns a clip whose pictures are drawn on demand. openLottie reads and
 * unpacks the text and works out the folder its image files live in. openLottieText then checks
 * the JSON's shape, canvas size, frame rate, frame count, every number's size and each image file,
 * and has rlottie load it once to learn the frame count and derive per-frame delays.
 * LottiePictures keeps the checked text; each LottieCursor loads its own rlottie animation on
 * first use and turns the premultiplied ARGB it renders into straight RGBA.
 */
#include "cvt_lottie.h"

#include <limits.h>
#include <math.h>
#include <rlottie_capi.h>
#include <stb/stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <memory>
#include <vector>

#include "cvt_dotlottie.h"
#include "cvt_limits.h"
#include "tav_json.h"

namespace cvt {

namespace {

// A Lottie file's text, packed or not: real ones are kilobytes to a few
// megabytes.
const size_t kMaxLottieBytes = 64u << 20;
// Shapes in groups in layers in precompositions: real files nest a few
// dozen levels; the parser beneath us recurses on each.
const int kMaxLottieDepth = 256;
// With at most 1000 frames a second, each frame still lasts at least 1 ms in the delay sums below.
const double kMaxFrameRate = 1000;
// Positions, sizes, scales and times in real files are at most a few
// thousand. rlottie takes any number and can spend minutes drawing a shape
// scaled by 10^24 into a small screen, so larger ones are refused first.
const double kMaxLottieNumber = 1e6;

// Lets Animation free the handle through rlottie's own destroy call.
struct AnimationDeleter {
    void operator()(Lottie_Animation* a) const { lottie_animation_destroy(a); }
};
using Animation = std::unique_ptr<Lottie_Animation, AnimationDeleter>;

// `folder`: where the file's image files are read from (ending in "/"),
// or "" when it names none.
Animation load(const std::string& text, const std::string& folder) {
    // rlottie keeps parsed files by key; a key of our own per load keeps
    // one file from ever being taken for another.
    static std::atomic<unsigned long> loads{0};
    // The counter is atomic, so loads on different threads still get distinct keys.
    const std::string key = "tavisto-" + std::to_string(loads++);
    return Animation(lottie_animation_from_data(text.c_str(), key.c_str(), folder.c_str()));
}

// The file's pictures that are files of their own (an exported Lottie's
// "images/img_0.png"), checked before rlottie is given the folder: each
// must be inside the file's folder (no absolute path, no "..", no link out
// of it), there, and a picture. Embedded pictures ("data:" addresses) are
// rlottie's to read.
bool checkImages(const std::string& name, const Json::Value& root, const std::string& folder,
                 std::string& error) {
    // A file with no "assets" array names no image files and passes.
    const Json::Value& assets = root["assets"];
    if (!assets.isArray()) {
        return true;
    }
    // Resolved only once, when the first image file is met, and reused for the rest.
    char realFolder[PATH_MAX] = "";
    for (const Json::Value& asset : assets) {
        if (!asset.isObject() || !asset["p"].isString() || asset["layers"].isArray()) {
            continue; // a precomposition, or not a picture
        }
        const std::string file = asset["p"].asString();
        if (file.rfind("data:", 0) == 0) {
            continue;
        }
        // "u" is a folder prefix joined as it stands: "u" of "images/" and "p" of "img_0.png" give
        // "images/img_0.png".
        const std::string relative = (asset["u"].isString() ? asset["u"].asString() : "") + file;
        const std::string quoted = "\"" + relative + "\"";
        bool escapes = relative.empty() || relative[0] == '/';
        // Each slash-separated part is compared whole, the last one included because at may equal
        // the size: "a/../b" escapes at its second part, while "a/..b" does not.
        for (size_t at = 0; !escapes && at <= relative.size();) {
            const size_t slash = std::min(relative.find('/', at), relative.size());
            escapes = relative.compare(at, slash - at, "..") == 0;
            at = slash + 1;
        }
        if (escapes) {
            error = name + ": the image " + quoted + " is outside the Lottie file's folder";
            return false;
        }
        if (folder.empty()) {
            error = name + ": the image " + quoted + " is missing (no folder to read it from)";
            return false;
        }
        // realpath resolves links, so a link that leads out of the folder is caught by the prefix
        // test below.
        if (realFolder[0] == '\0' && realpath(folder.c_str(), realFolder) == nullptr) {
            error = name + ": the image " + quoted + " is missing (" + folder + " cannot be read)";
            return false;
        }
        char real[PATH_MAX];
        if (realpath((folder + relative).c_str(), real) == nullptr) {
            error = name + ": the image " + quoted + " is missing (looked for " + folder +
                    relative + ")";
            return false;
        }
        // The trailing slash keeps a folder "/x/img" from accepting "/x/img2/p.png" as inside it.
        const std::string inside = std::string(realFolder) + "/";
        if (std::string(real).rfind(inside, 0) != 0) {
            error = name + ": the image " + quoted + " is outside the Lottie file's folder (" +
                    real + ")";
            return false;
        }
        struct stat st;
        if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = name + ": the image " + quoted + " is not a file";
            return false;
        }
        int w, h, channels;
        // Only the picture's header is read here, enough to refuse a file that is not a picture.
        if (!stbi_info(real, &w, &h, &channels)) {
            error = name + ": the image " + quoted + " is not a picture that can be read";
            return false;
        }
    }
    return true;
}

// gzip, inflated to at most kMaxLottieBytes: a .tgs that unpacks to more
// is refused as soon as it passes that.
bool gunzip(const std::string& packed, std::string& out, std::string& error) {
    z_stream z = {};
    // A window of 15 plus 16 tells zlib to expect a gzip header and trailer rather than a bare
    // zlib stream.
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
        error = "cannot be unpacked";
        return false;
    }
    z.next_in = (Bytef*)packed.data();
    z.avail_in = (uInt)packed.size();
    out.clear();
    char chunk[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = (Bytef*)chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            error = "not a gzip-compressed Lottie file (.tgs)";
            return false;
        }
        out.append(chunk, sizeof chunk - z.avail_out);
        // Checked after each 64 KB chunk, so at most one chunk past the limit is ever held.
        if (out.size() > kMaxLottieBytes) {
            inflateEnd(&z);
            error = "unpacks to more than " + std::to_string(kMaxLottieBytes >> 20) + " MB";
            return false;
        }
        // All input used with output room still free means inflate wanted more input than the file
        // has; with no room left it may just have more output pending, so the loop goes round
        // again.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            error = "the .tgs file is truncated";
            return false;
        }
    }
    inflateEnd(&z);
    return true;
}

// Holds everything a cursor needs to draw: the checked text, the image folder, the rounded canvas
// size and rlottie's frame count.
class LottiePictures : public PictureReader {
public:
    LottiePictures(std::string name, std::string text, std::string folder, int w, int h,
                   size_t count)
        : mName(std::move(name)), mText(std::move(text)), mFolder(std::move(folder)), mWidth(w),
          mHeight(h), mCount(count) {}
    std::unique_ptr<PictureCursor> open() const override;
    size_t pictureBytes() const override { return (size_t)mWidth * mHeight * 4; }

    const std::string mName, mText, mFolder;
    const int mWidth, mHeight;
    const size_t mCount;
};

// Refers to its reader rather than copying it, so the reader must outlive the cursor.
class LottieCursor : public PictureCursor {
public:
    explicit LottieCursor(const LottiePictures& r) : mReader(r) {}

    bool picture(size_t n, Image& out, std::string& error) override {
        return pictureAt(n, mReader.mWidth, mReader.mHeight, out, error);
    }
    // The canvas size is given as the natural size; any other size within the limits can be asked
    // for through pictureAt.
    bool drawsAtAnySize(int& width, int& height) const override {
        width = mReader.mWidth;
        height = mReader.mHeight;
        return true;
    }
    bool pictureAt(size_t n, int width, int height, Image& out, std::string& error) override {
        const LottiePictures& r = mReader;
        if (n >= r.mCount) {
            error = r.mName + ": picture " + std::to_string(n + 1) + " does not exist";
            return false;
        }
        // The same side limit applies to requested sizes as to source canvases, which keeps width
        // * height within what the buffer below can hold.
        if (width <= 0 || height <= 0 || width > kMaxSourceSide || height > kMaxSourceSide) {
            error = r.mName + ": cannot be drawn at " + std::to_string(width) + "x" +
                    std::to_string(height);
            return false;
        }
        // Loaded on the first picture asked of this cursor and reused for every later one.
        if (mAnimation == nullptr) {
            mAnimation = load(r.mText, r.mFolder);
            if (mAnimation == nullptr) {
                error = r.mName + ": not a Lottie animation rlottie can draw";
                return false;
            }
        }
        // Frame numbers count from the in point.
        const size_t frame = lottie_animation_get_frame_at_pos(mAnimation.get(), 0) + n;
        // One 32-bit word a pixel with rows of width * 4 bytes and no padding, the same layout
        // Image uses.
        mPixels.assign((size_t)width * height, 0);
        lottie_animation_render(mAnimation.get(), frame, mPixels.data(), (size_t)width,
                                (size_t)height, (size_t)width * 4);
        out = Image(width, height);
        // Premultiplied ARGB words to straight RGBA bytes.
        for (size_t i = 0; i < mPixels.size(); i++) {
            const uint32_t p = mPixels[i];
            const uint32_t a = p >> 24;
            uint8_t* o = &out.rgba[i * 4];
            // Fully transparent pixels are skipped, leaving the zeros Image's constructor wrote.
            if (a == 0) {
                continue;
            }
            for (int c = 0; c < 3; c++) {
                const uint32_t v = (p >> (16 - 8 * c)) & 255;
                // Undoes the premultiplication with rounding: a of 128 and v of 64 give (16320 +
                // 64) / 128 = 128; the clamp holds values whose channel exceeds alpha at 255.
                o[c] = (uint8_t)std::min<uint32_t>(255, (v * 255 + a / 2) / a);
            }
            o[3] = (uint8_t)a;
        }
        return true;
    }

private:
    const LottiePictures& mReader;
    Animation mAnimation;
    std::vector<uint32_t> mPixels;
};

std::unique_ptr<PictureCursor> LottiePictures::open() const {
    return std::make_unique<LottieCursor>(*this);
}

bool finiteNumber(const Json::Value& v) {
    return v.isNumeric() && isfinite(v.asDouble());
}

// The first number in the tree that is out of range; false when none is.
bool numberOutOfRange(const Json::Value& v, double& found) {
    if (v.isNumeric()) {
        found = v.asDouble();
        // Written as a negated test so that a NaN also counts as out of range.
        return !(fabs(found) <= kMaxLottieNumber);
    }
    if (v.isArray() || v.isObject()) {
        for (const Json::Value& item : v) {
            if (numberOutOfRange(item, found)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool openLottieText(const std::string& name, std::string text, const std::string& folder,
                    Clip& clip, std::string& error) {
    Json::Value root;
    // The depth limit is passed to the parser, so deeply nested input is refused before any
    // recursion over the tree here.
    if (text.size() > kMaxLottieBytes || !tav::parseJson(text, root, kMaxLottieDepth) ||
        !root.isObject()) {
        error = name + ": not a Lottie animation (not JSON, or nested deeper than " +
                std::to_string(kMaxLottieDepth) + " levels)";
        return false;
    }
    const Json::Value &w = root["w"], &h = root["h"], &fr = root["fr"], &ip = root["ip"],
                      &op = root["op"];
    if (!finiteNumber(w) || !finiteNumber(h) || !finiteNumber(fr) || !finiteNumber(ip) ||
        !finiteNumber(op) || !root["layers"].isArray()) {
        error =
            name + ": not a Lottie animation (no size, frame rate, in and out points or layers)";
        return false;
    }
    const double width = w.asDouble(), height = h.asDouble();
    // Widths above 1e9 are passed as 1e9 so the cast to long stays in range; NaN and infinity were
    // already refused.
    const std::string problem =
        sourceSizeProblem("the Lottie canvas", width > 1e9 ? 1000000000L : (long)width,
                          height > 1e9 ? 1000000000L : (long)height);
    if (!problem.empty()) {
        error = name + ": " + problem;
        return false;
    }
    const double rate = fr.asDouble(), frames = op.asDouble() - ip.asDouble();
    // Rate is already known to be finite; zero, negatives and rates above 1000 fail here.
    if (!(rate > 0 && rate <= kMaxFrameRate)) {
        error = name + ": the Lottie frame rate " + fr.asString() + " is not usable";
        return false;
    }
    // The frame count is op minus ip: ip 0 and op 60 give 60; op at or before ip fails.
    if (!(frames >= 1)) {
        error = name + ": the Lottie animation has no frames (its out point is not after its in "
                       "point)";
        return false;
    }
    if (frames > (double)kMaxFrames) {
        error =
            name + ": the Lottie animation has more than " + std::to_string(kMaxFrames) + " frames";
        return false;
    }
    double outside = 0;
    // Walks the whole tree, the size and timing fields included, and reports the first offending
    // number.
    if (numberOutOfRange(root, outside)) {
        char text[64];
        snprintf(text, sizeof text, "%g", outside);
        error = name + ": the Lottie file holds a value out of range (" + text + "; at most " +
                "1000000 either way)";
        return false;
    }
    if (!checkImages(name, root, folder, error)) {
        return false;
    }
    // rlottie must agree before anything is drawn.
    Animation animation = load(text, folder);
    if (animation == nullptr) {
        error = name + ": not a Lottie animation rlottie can draw";
        return false;
    }
    // rlottie's own frame count is checked again, since it need not match op minus ip.
    const size_t count = lottie_animation_get_totalframe(animation.get());
    if (count == 0 || count > kMaxFrames) {
        error = name + ": the Lottie animation has no frames rlottie can draw";
        return false;
    }
    // Only the count was needed; each cursor later loads its own copy from the kept text.
    animation.reset();
    Clip found;
    // Whole milliseconds that add up to the file's own time.
    for (size_t i = 0; i < count; i++) {
        // Rounding the running time keeps the sum exact: at 30 fps the first three delays are 33,
        // 34 and 33 ms, adding up to 100.
        const long from = lround(i * 1000.0 / rate), to = lround((i + 1) * 1000.0 / rate);
        found.delaysMs.push_back((int)std::clamp(to - from, 1L, (long)kMaxDelayMs));
    }
    // A single-frame animation is not marked as looping.
    found.looping = count > 1;
    found.reader = std::make_shared<LottiePictures>(name, std::move(text), folder,
                                                    (int)lround(width), (int)lround(height), count);
    clip = std::move(found);
    return true;
}

bool openLottie(const std::string& path, Clip& clip, std::string& error) {
    if (isZip(path)) {
        // A .lottie: the animation it plays first, its pictures embedded.
        std::string text;
        if (!unpackDotLottie(path, text, error)) {
            error = path + ": " + error;
            return false;
        }
        // No folder is given, so any image the animation names as a separate file is refused by
        // checkImages.
        return openLottieText(path, std::move(text), "", clip, error);
    }
    // Opened at the end so that tellg gives the file's size before anything is read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? (std::streamoff)in.tellg() : -1;
    if (size < 0) {
        error = path + ": cannot be read";
        return false;
    }
    // The size is checked before the buffer is allocated, so an oversized file is never read into
    // memory.
    if ((uint64_t)size > kMaxLottieBytes) {
        error = path + ": the Lottie file is larger than " + std::to_string(kMaxLottieBytes >> 20) +
                " MB";
        return false;
    }
    std::string text((size_t)size, '\0');
    in.seekg(0);
    if (!in.read(&text[0], size)) {
        error = path + ": cannot be read";
        return false;
    }
    // 0x1f 0x8b are gzip's two signature bytes; text without them is taken as plain JSON.
    if (text.size() >= 2 && (uint8_t)text[0] == 0x1f && (uint8_t)text[1] == 0x8b) {
        std::string unpacked;
        if (!gunzip(text, unpacked, error)) {
            error = path + ": " + error;
            return false;
        }
        text = std::move(unpacked);
    }
    const size_t slash = path.rfind('/');
    // Ends in "/" because checkImages and rlottie join image paths straight onto it; a bare file
    // name gives "./".
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    return openLottieText(path, std::move(text), folder, clip, error);
}

} // namespace cvt
