/*
 * Lottie text is vetted in one pass before rlottie ever sees it: JSON size and depth, canvas,
 * frame rate and in and out points, the size of every number, a count of what one frame draws, and
 * the pictures it names. openLottie reads a .lottie zip, a gzip .tgs or plain JSON and passes the
 * text to openLottieText. That function checks the text, starts a short-lived LottieDrawer to
 * learn rlottie's frame count, builds per-frame delays and wraps the text in a LottiePictures
 * reader. Each cursor opened on that reader starts its own helper process on its first draw and
 * keeps it for later frames. The helper's premultiplied ARGB is turned into straight RGBA, and
 * every drawer reads the shared frame limit that setLottieFrameLimit changes.
 */
#include "cvt_lottie.h"

#include <limits.h>
#include <math.h>
#include <stb/stb_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cvt_child.h"
#include "cvt_dotlottie.h"
#include "cvt_limits.h"
#include "tav_json.h"

namespace cvt {

namespace {

// Shapes in groups in layers in precompositions: real files nest a few
// dozen levels; the parser beneath us recurses on each.
const int kMaxLottieDepth = 256;
// Rates of zero or less, or above this, are refused by checkLottieText.
const double kMaxFrameRate = 1000;
// Positions, sizes, scales and times in real files are at most a few
// thousand. rlottie takes any number and can spend minutes drawing a shape
// scaled by 10^24 into a small screen, so larger ones are refused first.
const double kMaxLottieNumber = 1e6;

// Loading a file of the largest size may take rlottie this long.
const int kLoadSeconds = 30;
// How long a frame may take to draw, in milliseconds.
std::atomic<int> gFrameLimitMs{kLottieFrameSeconds * 1000};

// The helper that draws: next to us, as the build tree and the package lay
// it out (bin/ and tests/ beside libexec/).
std::string helperPath() {
    // readlink does not add a terminator, so one byte is kept free and the '\0' is written after
    // the n bytes it returned.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    // When the executable's path cannot be read, the bare program name is returned instead of a
    // full path.
    if (n <= 0) {
        return "tavisto-lottie";
    }
    self[n] = '\0';
    std::string dir(self);
    // Erasing from the last slash leaves the executable's directory: /usr/bin/tav gives
    // /usr/bin/../libexec/tavisto/tavisto-lottie.
    dir.erase(dir.rfind('/'));
    return dir + "/../libexec/tavisto/tavisto-lottie";
}

// rlottie in its own process, tavisto-lottie: given the text once, it
// answers with the frame count and then draws frame after frame. A frame
// that takes too long, a stop, or a crash ends it and gives an error.
class LottieDrawer {
public:
    // Launches the helper with the folder as its one argument. It sends the text's length as 8
    // bytes and then the text, and reads back two 32-bit words: the frame count and the first
    // frame number. Each step is bounded by kLoadSeconds and the stop flag, and any failure passes
    // through check, which kills the child.
    bool start(const std::string& name, const std::string& text, const std::string& folder,
               const std::atomic<bool>* stop, std::string& error) {
        mName = name;
        mStop = stop;
        bool missing = false;
        // The missing flag separates an absent helper binary from other start failures, so that
        // case's error can name the path where the helper was expected.
        if (!mChild.start({helperPath(), folder}, error, &missing, true)) {
            error = missing ? "drawing Lottie needs " + helperPath() +
                                  ", which is missing: the installation is incomplete"
                            : name + ": " + error;
            return false;
        }
        // Little-endian: byte k holds bits 8k to 8k+7, so a 300-byte text is sent as 2C 01 00 00
        // 00 00 00 00.
        uint8_t length[8];
        for (int k = 0; k < 8; k++) {
            length[k] = (uint8_t)((uint64_t)text.size() >> (8 * k));
        }
        // The reply is read straight into native 32-bit words, not assembled byte by byte like the
        // requests.
        uint32_t head[2];
        if (!check(mChild.write(length, sizeof length, kLoadSeconds * 1000, stop), "loading",
                   error) ||
            !check(mChild.write(text.data(), text.size(), kLoadSeconds * 1000, stop), "loading",
                   error) ||
            !check(mChild.read((uint8_t*)head, sizeof head, kLoadSeconds * 1000, stop), "loading",
                   error)) {
            return false;
        }
        // mFirst is added to every draw request, so callers count frames from zero whatever in
        // point the helper reports.
        mCount = head[0];
        mFirst = head[1];
        return true;
    }
    size_t count() const { return mCount; }
    // Frame n counted from the in point, as premultiplied ARGB words.
    bool draw(size_t n, int width, int height, std::vector<uint32_t>& pixels, std::string& error) {
        // The request is three little-endian 32-bit words: absolute frame number, width and
        // height. With mFirst 10, n 2 asks for frame 12.
        uint8_t request[12];
        const uint32_t words[3] = {(uint32_t)(mFirst + n), (uint32_t)width, (uint32_t)height};
        for (int w = 0; w < 3; w++) {
            for (int k = 0; k < 4; k++) {
                request[4 * w + k] = (uint8_t)(words[w] >> (8 * k));
            }
        }
        // The buffer is sized to one word per pixel, and the read fills exactly width*height*4
        // bytes of it in place.
        pixels.resize((size_t)width * height);
        const std::string what = "drawing frame " + std::to_string(n + 1);
        // The limit is read once, so this request's write and read share one limit even if
        // setLottieFrameLimit runs meanwhile.
        const int limitMs = gFrameLimitMs.load();
        return check(mChild.write(request, sizeof request, limitMs, mStop), what, error) &&
               check(mChild.read((uint8_t*)pixels.data(), pixels.size() * 4, limitMs, mStop), what,
                     error);
    }

private:
    // Any result but Ok kills the child, so a drawer is unusable after a false; callers drop it.
    // The child's last error is taken before the kill.
    bool check(ChildRead r, const std::string& what, std::string& error) {
        if (r == ChildRead::Ok) {
            return true;
        }
        const std::string said = mChild.lastError();
        mChild.kill();
        // The timeout text rounds milliseconds up to whole seconds: a 1500 ms limit reads "2 s".
        error = r == ChildRead::Stopped ? std::string(kStoppedMessage)
                : r == ChildRead::TimedOut
                    ? mName + ": rlottie took more than " +
                          std::to_string((gFrameLimitMs.load() + 999) / 1000) + " s " + what +
                          "; the file is refused"
                    : mName + ": rlottie gave out " + what +
                          (said.empty() ? std::string(" (it ran out of memory or crashed)")
                                        : " (" + said + ")");
        return false;
    }

    ChildProcess mChild;
    std::string mName;
    const std::atomic<bool>* mStop = nullptr;
    // Both come from the helper's reply in start, and stay 0 until it succeeds.
    size_t mCount = 0, mFirst = 0;
};

// The bytes of base64 text from `at` (white space skipped, ended by "="
// or anything else), as a "data:" address carries a picture.
std::string unbase64(const std::string& text, size_t at) {
    // Each character adds 6 bits, and once 8 or more are held the top 8 become a byte. "TQ" gives
    // 19 and 16, twelve bits 010011010000, emitting 0x4D with 4 bits left over.
    std::string out;
    uint32_t bits = 0;
    int held = 0;
    for (; at < text.size(); at++) {
        const char c = text[at];
        // Both the standard and the URL-safe alphabets are taken: '+' and '-' are 62, '/' and '_'
        // are 63.
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+' || c == '-' ? 62
                : c == '/' || c == '_' ? 63
                                       : -1;
        if (v < 0) {
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                continue;
            }
            // Any other character ends decoding, '=' included; fewer than 8 leftover bits are
            // dropped.
            break;
        }
        bits = bits << 6 | (uint32_t)v;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out += (char)(bits >> held & 0xff);
        }
    }
    return out;
}

// A picture of the file, its size from its header: within the limit for a
// picture, and all of them together within theirs.
bool addImage(const std::string& name, const std::string& what, int w, int h, uint64_t& pixels,
              std::string& error) {
    // The single picture is checked first, so an oversized one is reported by its own size rather
    // than by the total.
    const std::string problem = sourceSizeProblem(what, w, h);
    if (!problem.empty()) {
        error = name + ": " + problem;
        return false;
    }
    // pixels is a running total that checkImages carries across every picture of the file.
    pixels += (uint64_t)w * (uint64_t)h;
    if (pixels > kMaxLottieImagePixels) {
        error = name + ": the Lottie file's pictures hold more than " +
                std::to_string(kMaxLottieImagePixels) + " pixels";
        return false;
    }
    return true;
}

// What drawing a frame visits, counted before rlottie sees the file: each
// layer, each shape in it (a group's own too), a precomposition's layers
// each time a layer shows it, and a repeater's copies of the shapes before
// it. Held at `kSaturated`, past any limit, so the count cannot wrap.
class DrawnCounter {
public:
    // 2^50 is far above kMaxLottieDrawn, and the sum of two saturated values still fits in 64
    // bits, so add's min clamps correctly.
    static constexpr uint64_t kSaturated = 1ULL << 50;

    // Indexes precompositions by id: assets with a string id and a layers array. The pointers
    // point into root, so the counter must not outlive it, and with duplicate ids emplace keeps
    // the first.
    explicit DrawnCounter(const Json::Value& root) {
        const Json::Value& assets = root["assets"];
        for (Json::ArrayIndex i = 0; assets.isArray() && i < assets.size(); i++) {
            const Json::Value& a = assets[i];
            if (a.isObject() && a["id"].isString() && a["layers"].isArray()) {
                mPrecomps.emplace(a["id"].asString(), &a["layers"]);
            }
        }
    }
    // False when a precomposition shows itself, through others or not.
    bool layers(const Json::Value& list, uint64_t& drawn) {
        // Each layer counts 1, plus one per mask, plus its shapes, plus its precomposition's
        // total. A layer with 2 masks and 3 plain shapes counts 6.
        drawn = 0;
        for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); i++) {
            const Json::Value& layer = list[i];
            if (!layer.isObject()) {
                continue;
            }
            uint64_t one = 1;
            const Json::Value& masks = layer["masksProperties"];
            one = add(one, masks.isArray() ? masks.size() : 0);
            if (layer["shapes"].isArray()) {
                one = add(one, shapes(layer["shapes"]));
            }
            if (layer["refId"].isString()) {
                uint64_t inner = 0;
                // A cycle found anywhere below aborts the whole count.
                if (!precomp(layer["refId"].asString(), inner)) {
                    return false;
                }
                one = add(one, inner);
            }
            drawn = add(drawn, one);
        }
        return true;
    }

private:
    // The sum cannot wrap, because both operands are at most kSaturated.
    static uint64_t add(uint64_t a, uint64_t b) { return std::min(kSaturated, a + b); }
    // When a exceeds kSaturated/b the product would pass kSaturated, so it is clamped before
    // multiplying. A zero b gives 0.
    static uint64_t times(uint64_t a, uint64_t b) {
        return b != 0 && a > kSaturated / b ? kSaturated : a * b;
    }
    // The most copies a repeater makes at any time.
    static uint64_t copies(const Json::Value& c) {
        // Starts at 1, so a repeater with no count, or a count below one, still counts as one
        // copy. For keyframed counts each start "s" and end "e" value is looked at and the largest
        // kept.
        double most = 1;
        const Json::Value& k = c["k"];
        auto see = [&](const Json::Value& v) {
            if (v.isNumeric()) {
                most = std::max(most, v.asDouble());
            } else if (v.isArray()) {
                for (const Json::Value& x : v) {
                    if (x.isNumeric()) {
                        most = std::max(most, x.asDouble());
                    }
                }
            }
        };
        if (k.isArray() && k.size() > 0 && k[0].isObject()) {
            for (const Json::Value& key : k) {
                if (key.isObject()) {
                    see(key["s"]);
                    see(key["e"]);
                }
            }
        } else {
            see(k);
        }
        // Fractions round up (2.5 copies count 3), and huge values clamp before the cast to an
        // integer.
        return most >= (double)kSaturated ? kSaturated : (uint64_t)ceil(most);
    }
    uint64_t shapes(const Json::Value& items) {
        uint64_t drawn = 0;
        for (const Json::Value& item : items) {
            if (!item.isObject()) {
                continue;
            }
            const Json::Value& type = item["ty"];
            // A group counts itself plus everything in it.
            if (type == "gr" && item["it"].isArray()) {
                drawn = add(drawn, add(1, shapes(item["it"])));
            } else if (type == "rp" && item["c"].isObject()) {
                // A repeater multiplies what came before it in the same list, then adds one for
                // itself. Three shapes then a 4-copy repeater give 3*4+1 = 13; items after it are
                // not multiplied.
                drawn = add(times(drawn, copies(item["c"])), 1);
            } else {
                drawn = add(drawn, 1);
            }
        }
        return drawn;
    }
    // Counted precompositions are memoized in mCounted, so ten layers showing one precomposition
    // count it once but add its total ten times. mOpen holds the ids on the current path, and
    // meeting an open id again means it shows itself.
    bool precomp(const std::string& id, uint64_t& drawn) {
        drawn = 0;
        const auto found = mPrecomps.find(id);
        if (found == mPrecomps.end()) {
            return true; // a picture, or nothing: rlottie draws it once or not at all
        }
        const auto known = mCounted.find(id);
        if (known != mCounted.end()) {
            drawn = known->second;
            return true;
        }
        // On a false, ids stay in mOpen; a false ends the whole count, so they are never consulted
        // again.
        if (!mOpen.insert(id).second) {
            return false;
        }
        if (!layers(*found->second, drawn)) {
            return false;
        }
        mOpen.erase(id);
        mCounted.emplace(id, drawn);
        return true;
    }

    std::map<std::string, const Json::Value*> mPrecomps;
    std::map<std::string, uint64_t> mCounted;
    std::set<std::string> mOpen;
};

// The file's pictures that are files of their own (an exported Lottie's
// "images/img_0.png"), checked before rlottie is given the folder: each
// must be inside the file's folder (no absolute path, no "..", no link out
// of it), there, and a picture. Embedded pictures ("data:" addresses) are
// rlottie's to read.
bool checkImages(const std::string& name, const Json::Value& root, const std::string& folder,
                 uint64_t& pixels, std::string& error) {
    const Json::Value& assets = root["assets"];
    if (!assets.isArray()) {
        return true;
    }
    // The real folder is resolved once, on the first picture file met, then reused for the rest.
    char realFolder[PATH_MAX] = "";
    for (const Json::Value& asset : assets) {
        // Assets with layers are precompositions, and those without a string "p" name no picture.
        if (!asset.isObject() || !asset["p"].isString() || asset["layers"].isArray()) {
            continue; // a precomposition, or not a picture
        }
        const std::string file = asset["p"].asString();
        // A "data:" address: the bytes after its first comma are decoded, and
        // stbi_info_from_memory reads only the header for the size.
        if (file.rfind("data:", 0) == 0) {
            const std::string quoted =
                "\"" + (asset["id"].isString() ? asset["id"].asString() : "") + "\"";
            const size_t comma = file.find(',');
            const std::string bytes =
                comma == std::string::npos ? std::string() : unbase64(file, comma + 1);
            int w, h, channels;
            if (!stbi_info_from_memory((const stbi_uc*)bytes.data(), (int)bytes.size(), &w, &h,
                                       &channels)) {
                error =
                    name + ": the embedded image " + quoted + " is not a picture that can be read";
                return false;
            }
            if (!addImage(name, "the embedded image " + quoted, w, h, pixels, error)) {
                return false;
            }
            continue;
        }
        // "u" is a directory prefix joined straight onto "p", as "images/" + "img_0.png".
        const std::string relative = (asset["u"].isString() ? asset["u"].asString() : "") + file;
        const std::string quoted = "\"" + relative + "\"";
        // Each slash-separated part is compared with "..". The loop runs until at passes the end,
        // so the last part is checked too: "a/../b" escapes at its second part.
        bool escapes = relative.empty() || relative[0] == '/';
        for (size_t at = 0; !escapes && at <= relative.size();) {
            const size_t slash = std::min(relative.find('/', at), relative.size());
            escapes = relative.compare(at, slash - at, "..") == 0;
            at = slash + 1;
        }
        if (escapes) {
            error = name + ": the image " + quoted + " is outside the Lottie file's folder";
            return false;
        }
        // An empty folder, as a .lottie container passes, leaves no place to read picture files
        // from.
        if (folder.empty()) {
            error = name + ": the image " + quoted + " is missing (no folder to read it from)";
            return false;
        }
        if (realFolder[0] == '\0' && realpath(folder.c_str(), realFolder) == nullptr) {
            error = name + ": the image " + quoted + " is missing (" + folder + " cannot be read)";
            return false;
        }
        char real[PATH_MAX];
        // realpath resolves links and fails on a missing file. The prefix test with a trailing "/"
        // then catches links leading out, and keeps folder /x/a from accepting /x/ab/.
        if (realpath((folder + relative).c_str(), real) == nullptr) {
            error = name + ": the image " + quoted + " is missing (looked for " + folder +
                    relative + ")";
            return false;
        }
        const std::string inside = std::string(realFolder) + "/";
        if (std::string(real).rfind(inside, 0) != 0) {
            error = name + ": the image " + quoted + " is outside the Lottie file's folder (" +
                    real + ")";
            return false;
        }
        struct stat st;
        // The resolved path must be a regular file, so directories and devices are refused before
        // stb opens them.
        if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = name + ": the image " + quoted + " is not a file";
            return false;
        }
        int w, h, channels;
        if (!stbi_info(real, &w, &h, &channels)) {
            error = name + ": the image " + quoted + " is not a picture that can be read";
            return false;
        }
        if (!addImage(name, "the image " + quoted, w, h, pixels, error)) {
            return false;
        }
    }
    return true;
}

// gzip, inflated to at most kMaxLottieBytes: a .tgs that unpacks to more
// is refused as soon as it passes that.
bool gunzip(const std::string& packed, std::string& out, std::string& error) {
    // windowBits 15 + 16 means the largest window and a gzip header only.
    z_stream z = {};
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
        // The limit is checked after each chunk, so at most one 64 KB chunk past kMaxLottieBytes
        // is held before refusing.
        out.append(chunk, sizeof chunk - z.avail_out);
        if (out.size() > kMaxLottieBytes) {
            inflateEnd(&z);
            error = "unpacks to more than " + std::to_string(kMaxLottieBytes >> 20) + " MB";
            return false;
        }
        // Z_OK with no input left and output room to spare means the stream needs more data than
        // the file has, so truncation gets its own message.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            error = "the .tgs file is truncated";
            return false;
        }
    }
    inflateEnd(&z);
    return true;
}

// Immutable and shared by every cursor: the text, canvas size, rlottie's frame count and an
// estimate of one helper's memory. cursorBytes reports that estimate so a caller can budget each
// cursor's helper process.
class LottiePictures : public PictureReader {
public:
    LottiePictures(std::string name, std::string text, std::string folder, int w, int h,
                   size_t count, size_t modelBytes, const std::atomic<bool>* stop)
        : mName(std::move(name)), mText(std::move(text)), mFolder(std::move(folder)), mWidth(w),
          mHeight(h), mCount(count), mModelBytes(modelBytes), mStop(stop) {}
    std::unique_ptr<PictureCursor> open() const override;
    // Based on the canvas size, whatever size pictureAt is later asked to draw.
    size_t pictureBytes() const override { return (size_t)mWidth * mHeight * 4; }
    size_t cursorBytes() const override { return mModelBytes; }

    const std::string mName, mText, mFolder;
    const int mWidth, mHeight;
    const size_t mCount;
    const size_t mModelBytes;
    const std::atomic<bool>* const mStop;
};

// Each cursor owns its own helper, so cursors used side by side never share a pipe. The reader it
// refers to must outlive it.
class LottieCursor : public PictureCursor {
public:
    explicit LottieCursor(const LottiePictures& r) : mReader(r) {}

    bool picture(size_t n, Image& out, std::string& error) override {
        return pictureAt(n, mReader.mWidth, mReader.mHeight, out, error);
    }
    // Always true: the canvas size is given as the natural size, and pictureAt draws at any other.
    bool drawsAtAnySize(int& width, int& height) const override {
        width = mReader.mWidth;
        height = mReader.mHeight;
        return true;
    }
    bool pictureAt(size_t n, int width, int height, Image& out, std::string& error) override {
        const LottiePictures& r = mReader;
        // Bounded by rlottie's own frame count, not by the file's out point.
        if (n >= r.mCount) {
            error = missingPicture(r.mName, n);
            return false;
        }
        // Output sides are held to the same limit as a source picture's sides.
        if (width <= 0 || height <= 0 || width > kMaxSourceSide || height > kMaxSourceSide) {
            error = r.mName + ": cannot be drawn at " + std::to_string(width) + "x" +
                    std::to_string(height);
            return false;
        }
        // The helper is started on the first draw, not when the cursor is opened.
        if (mDrawer == nullptr) {
            mDrawer = std::make_unique<LottieDrawer>();
            if (!mDrawer->start(r.mName, r.mText, r.mFolder, r.mStop, error)) {
                mDrawer.reset();
                return false;
            }
        }
        if (!mDrawer->draw(n, width, height, mPixels, error)) {
            // The next call starts a new helper and loads the text again.
            mDrawer.reset(); // a later picture starts afresh
            return false;
        }
        // Fully transparent pixels are skipped, left as the new Image holds them.
        out = Image(width, height);
        // Premultiplied ARGB words to straight RGBA bytes.
        for (size_t i = 0; i < mPixels.size(); i++) {
            const uint32_t p = mPixels[i];
            const uint32_t a = p >> 24;
            uint8_t* o = &out.rgba[i * 4];
            if (a == 0) {
                continue;
            }
            for (int c = 0; c < 3; c++) {
                // c = 0, 1, 2 take bits 16-23, 8-15 and 0-7: red, green, blue. Dividing by alpha
                // with rounding undoes premultiplying: v 64 and a 128 give (16320+64)/128 = 128,
                // and min clamps any value above alpha.
                const uint32_t v = (p >> (16 - 8 * c)) & 255;
                o[c] = (uint8_t)std::min<uint32_t>(255, (v * 255 + a / 2) / a);
            }
            o[3] = (uint8_t)a;
        }
        return true;
    }

private:
    const LottiePictures& mReader;
    std::unique_ptr<LottieDrawer> mDrawer;
    std::vector<uint32_t> mPixels;
};

std::unique_ptr<PictureCursor> LottiePictures::open() const {
    return std::make_unique<LottieCursor>(*this);
}

// Rejects non-numbers, infinities and NaN.
bool finiteNumber(const Json::Value& v) {
    return v.isNumeric() && isfinite(v.asDouble());
}

// The first number in the tree that is out of range; false when none is.
bool numberOutOfRange(const Json::Value& v, double& found) {
    // The negated comparison makes NaN count as out of range as well.
    if (v.isNumeric()) {
        found = v.asDouble();
        return !(fabs(found) <= kMaxLottieNumber);
    }
    // Depth-first, stopping at the first offending value; recursion is bounded by the depth the
    // parser allowed.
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

// Taken by every drawer's next request, including drawers already running.
void setLottieFrameLimit(int milliseconds) {
    gFrameLimitMs = milliseconds;
}

// Cheap header checks come first and the whole-tree scans after. facts is written only once every
// check passes.
bool checkLottieText(const std::string& name, const std::string& text, const std::string& folder,
                     LottieFacts& facts, std::string& error) {
    Json::Value root;
    // The size is tested before parsing, so oversized text is never parsed.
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
    // Values above 1e9 are clamped before the cast to long, so a huge size is still reported as
    // too large.
    const std::string problem =
        sourceSizeProblem("the Lottie canvas", width > 1e9 ? 1000000000L : (long)width,
                          height > 1e9 ? 1000000000L : (long)height);
    if (!problem.empty()) {
        error = name + ": " + problem;
        return false;
    }
    // The frame count is the out point minus the in point: in 0 and out 60 give 60. The !(...)
    // forms also reject NaN.
    const double rate = fr.asDouble(), frames = op.asDouble() - ip.asDouble();
    if (!(rate > 0 && rate <= kMaxFrameRate)) {
        error = name + ": the Lottie frame rate " + fr.asString() + " is not usable";
        return false;
    }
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
    // Scans every number in the tree, including the size, rate and times already read.
    if (numberOutOfRange(root, outside)) {
        char number[64];
        snprintf(number, sizeof number, "%g", outside);
        error = name + ": the Lottie file holds a value out of range (" + number + "; at most " +
                "1000000 either way)";
        return false;
    }
    // Counting starts at the top-level layers; precompositions join through each layer's refId.
    DrawnCounter counter(root);
    uint64_t drawn = 0;
    if (!counter.layers(root["layers"], drawn)) {
        error = name + ": a precomposition of the Lottie file shows itself";
        return false;
    }
    // A saturated count is reported as "too many" rather than as a number.
    if (drawn > kMaxLottieDrawn) {
        error =
            name + ": a frame draws " +
            (drawn >= DrawnCounter::kSaturated ? std::string("too many") : std::to_string(drawn)) +
            " layers and shapes, more than " + std::to_string(kMaxLottieDrawn) +
            " (precompositions counted each time they are shown, repeaters each copy)";
        return false;
    }
    uint64_t pixels = 0;
    if (!checkImages(name, root, folder, pixels, error)) {
        return false;
    }
    facts.width = (int)lround(width);
    facts.height = (int)lround(height);
    facts.rate = rate;
    facts.drawn = drawn;
    facts.imagePixels = pixels;
    return true;
}

bool openLottieText(const std::string& name, std::string text, const std::string& folder,
                    Clip& clip, std::string& error, const std::atomic<bool>* stop) {
    // text is taken by value and finally moved into the reader, so the checked text is the one
    // drawn.
    LottieFacts facts;
    if (!checkLottieText(name, text, folder, facts, error)) {
        return false;
    }
    // rlottie must agree before anything is drawn.
    size_t count = 0;
    {
        // This drawer lives only for this block, to learn rlottie's frame count; cursors start
        // their own helpers later.
        LottieDrawer drawer;
        if (!drawer.start(name, text, folder, stop, error)) {
            return false;
        }
        count = drawer.count();
    }
    // rlottie's count, not the out point minus the in point, sets how many pictures the clip has.
    if (count == 0 || count > kMaxFrames) {
        error = name + ": the Lottie animation has no frames rlottie can draw";
        return false;
    }
    Clip found;
    // Whole milliseconds that add up to the file's own time.
    for (size_t i = 0; i < count; i++) {
        // Each delay is the difference of two rounded times, so the delays add up to the rounded
        // total. At 30 fps the times are 0, 33, 67, 100, giving 33, 34, 33. Each is clamped to 1
        // ms through kMaxDelayMs.
        const long from = lround(i * 1000.0 / facts.rate),
                   to = lround((i + 1) * 1000.0 / facts.rate);
        found.delaysMs.push_back((int)std::clamp(to - from, 1L, (long)kMaxDelayMs));
    }
    // A single frame does not loop.
    found.looping = count > 1;
    // What a cursor's drawing process holds besides its pictures: the
    // model, rlottie's state for each thing drawn, the decoded pictures.
    const size_t model = (size_t)std::min<uint64_t>(
        SIZE_MAX / 2, text.size() * 16 + facts.drawn * (16u << 10) + facts.imagePixels * 4);
    found.reader = std::make_shared<LottiePictures>(name, std::move(text), folder, facts.width,
                                                    facts.height, count, model, stop);
    clip = std::move(found);
    return true;
}

bool openLottie(const std::string& path, Clip& clip, std::string& error,
                const std::atomic<bool>* stop) {
    // A zip is taken as a .lottie container. Its folder is "", so it may hold only embedded
    // pictures, not picture files.
    if (isZip(path)) {
        // A .lottie: the animation it plays first, its pictures embedded.
        std::string text;
        if (!unpackDotLottie(path, text, error)) {
            error = path + ": " + error;
            return false;
        }
        return openLottieText(path, std::move(text), "", clip, error, stop);
    }
    std::string text;
    if (!readWholeFile(path, kMaxLottieBytes, "Lottie", text, error)) {
        return false;
    }
    // The gzip signature 1f 8b marks a .tgs whatever the file's extension.
    if (text.size() >= 2 && (uint8_t)text[0] == 0x1f && (uint8_t)text[1] == 0x8b) {
        std::string unpacked;
        if (!gunzip(text, unpacked, error)) {
            error = path + ": " + error;
            return false;
        }
        text = std::move(unpacked);
    }
    const size_t slash = path.rfind('/');
    // The folder keeps its trailing slash, and a bare file name reads its pictures from "./".
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    return openLottieText(path, std::move(text), folder, clip, error, stop);
}

} // namespace cvt
