/*
 * Turns a .lottie archive, which is a zip, into the text of one Lottie animation. Container opens
 * the archive and checks every entry's name and stated size before any entry is read.
 * unpackDotLottie then reads manifest.json, picks the manifest's first animation and reads its
 * JSON. Each picture that animation names is read from the archive and put back into the JSON as a
 * base64 data URI. The JSON is then written out again as compact text.
 */
#include "cvt_dotlottie.h"

#include <json/json.h>
#include <string.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <memory>

#include "tav_json.h"

namespace cvt {

// Pictures are embedded in the animation's text (a third larger), which
// must stay within what a Lottie file may be (64 MB).
const size_t kMaxDotLottieBytes = 48u << 20;
// Checked against the count libzip reports, before any entry is looked at one by one.
const int kMaxDotLottieEntries = 4096;

namespace {

// Closes the archive without writing anything back to the file, which fits the read-only open.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Whether a name stays inside the container: not absolute, no "..", no
// backslash (a Windows path), no empty name.
bool insideName(const std::string& name) {
    // One pass over the slash-separated parts follows. The loop runs while at <= size, so the last
    // part is checked too; "a/../b" fails on its second part. Only a part that is exactly ".." is
    // refused, so "..." is accepted.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) {
        return false;
    }
    for (size_t at = 0; at <= name.size();) {
        const size_t slash = std::min(name.find('/', at), name.size());
        if (name.compare(at, slash - at, "..") == 0) {
            return false;
        }
        at = slash + 1;
    }
    return true;
}

// The container's entries by name, and their sizes, all checked before
// any is read.
class Container {
public:
    bool open(const std::string& path, std::string& error) {
        int code = 0;
        // ZIP_CHECKCONS asks libzip to check the archive's consistency while it opens it.
        mZip.reset(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
        if (mZip == nullptr) {
            zip_error_t e;
            zip_error_init_with_code(&e, code);
            error =
                std::string("not a .lottie file that can be read (") + zip_error_strerror(&e) + ")";
            zip_error_fini(&e);
            return false;
        }
        const zip_int64_t count = zip_get_num_entries(mZip.get(), 0);
        // A negative count, which is libzip's failure, is refused with the same message.
        if (count < 0 || count > kMaxDotLottieEntries) {
            error = "the .lottie file holds more than " + std::to_string(kMaxDotLottieEntries) +
                    " entries";
            return false;
        }
        uint64_t total = 0;
        for (zip_int64_t i = 0; i < count; i++) {
            zip_stat_t st;
            if (zip_stat_index(mZip.get(), (zip_uint64_t)i, 0, &st) != 0 ||
                !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
                error = "the .lottie file is damaged";
                return false;
            }
            const std::string name = st.name;
            if (!insideName(name)) {
                error = "the .lottie file holds a path outside itself (\"" + name + "\")";
                return false;
            }
            // Stated uncompressed sizes are summed as they come, so the limit is enforced before
            // any read. The limit is 48 << 20 = 50331648 bytes.
            total += st.size;
            if (total > kMaxDotLottieBytes) {
                error = "the .lottie file unpacks to more than " +
                        std::to_string(kMaxDotLottieBytes >> 20) + " MB";
                return false;
            }
            // When two entries share a name, the map keeps the later index.
            mEntries[name] = {(zip_uint64_t)i, st.size};
        }
        return true;
    }
    bool has(const std::string& name) const { return mEntries.count(name) != 0; }
    // An entry's bytes; no more than its stated size is ever read.
    bool read(const std::string& name, std::string& out, std::string& error) {
        const auto found = mEntries.find(name);
        if (found == mEntries.end()) {
            error = "the .lottie file has no " + name;
            return false;
        }
        std::unique_ptr<zip_file_t, EntryCloser> file(
            zip_fopen_index(mZip.get(), found->second.index, 0));
        // The buffer holds exactly the stated size. Getting fewer bytes counts as damage, and so
        // does any extra byte read past that size, so an entry cannot grow beyond what open
        // summed. A zero-size entry passes when both reads return 0.
        out.assign((size_t)found->second.size, '\0');
        const zip_int64_t got =
            file == nullptr ? -1 : zip_fread(file.get(), &out[0], found->second.size);
        char extra;
        if (got != (zip_int64_t)found->second.size ||
            (file != nullptr && zip_fread(file.get(), &extra, 1) != 0)) {
            error = "the .lottie file's " + name + " is damaged";
            return false;
        }
        return true;
    }

private:
    struct Member {
        zip_uint64_t index;
        zip_uint64_t size;
    };
    Archive mZip;
    std::map<std::string, Member> mEntries;
};

// The id of the animation the manifest plays first.
std::string firstAnimation(const Json::Value& manifest) {
    // The order is the initial animation, then activeAnimationId, then the first id in animations;
    // an empty string means none was found.
    const Json::Value& initial = manifest["initial"];
    if (initial.isObject() && initial["animation"].isString()) {
        return initial["animation"].asString();
    }
    if (manifest["activeAnimationId"].isString()) {
        return manifest["activeAnimationId"].asString();
    }
    const Json::Value& animations = manifest["animations"];
    if (animations.isArray() && !animations.empty() && animations[0].isObject() &&
        animations[0]["id"].isString()) {
        return animations[0]["id"].asString();
    }
    return "";
}

// Where a picture an animation names is in the container: its own folder
// and name (without a leading "/"), else the name in the images folder
// (v1's "images/", v2's "i/").
std::string pictureEntry(const Container& c, const Json::Value& asset) {
    // The caller has already checked that p is a string, while u may be absent. With u "/images/"
    // and p "img_0.png", the first candidate is "images/img_0.png" once the leading slashes are
    // stripped.
    const std::string folder = asset["u"].isString() ? asset["u"].asString() : "";
    const std::string file = asset["p"].asString();
    std::string named = folder + file;
    while (!named.empty() && named[0] == '/') {
        named.erase(0, 1);
    }
    for (const std::string& candidate : {named, "images/" + file, "i/" + file}) {
        if (insideName(candidate) && c.has(candidate)) {
            return candidate;
        }
    }
    return "";
}

std::string mediaType(const std::string& bytes) {
    // A JPEG is known by FF D8 at its start and a WebP by "RIFF"; anything else is labelled PNG.
    if (bytes.size() >= 3 && (uint8_t)bytes[0] == 0xFF && (uint8_t)bytes[1] == 0xD8) {
        return "image/jpeg";
    }
    return bytes.compare(0, 4, "RIFF") == 0 ? "image/webp" : "image/png";
}

} // namespace

// Uses the standard alphabet with '=' padding. For the two bytes "Ma", v is 0x4D6100, which gives
// the digits 19, 22 and 4 and then a pad: "TWE=".
std::string base64(const std::string& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = (uint32_t)(uint8_t)bytes[i] << 16;
        v |= i + 1 < bytes.size() ? (uint32_t)(uint8_t)bytes[i + 1] << 8 : 0;
        v |= i + 2 < bytes.size() ? (uint32_t)(uint8_t)bytes[i + 2] : 0;
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

bool isZip(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char sig[4] = {};
    in.read(sig, 4);
    // Is false when the file cannot be opened or is shorter than four bytes, because the stream
    // then fails.
    return in && memcmp(sig, "PK\x03\x04", 4) == 0;
}

bool unpackDotLottie(const std::string& path, std::string& text, std::string& error) {
    Container c;
    if (!c.open(path, error)) {
        return false;
    }
    std::string manifestText;
    Json::Value manifest;
    if (!c.read("manifest.json", manifestText, error) || !tav::parseJson(manifestText, manifest) ||
        !manifest.isObject()) {
        // The error is still empty when the manifest was read but did not parse as a JSON object.
        error = error.empty() ? "the .lottie file's manifest.json is not JSON" : error;
        return false;
    }
    const std::string id = firstAnimation(manifest);
    std::string entry;
    // The first folder that holds the entry wins.
    for (const char* folder : {"animations/", "a/"}) {
        const std::string name = folder + id + ".json";
        if (entry.empty() && insideName(name) && c.has(name)) {
            entry = name;
        }
    }
    if (id.empty() || entry.empty()) {
        error = "the .lottie file has no animation \"" + id + "\" (its manifest's first)";
        return false;
    }
    std::string animationText;
    Json::Value animation;
    if (!c.read(entry, animationText, error)) {
        return false;
    }
    // When the animation does not parse as an object, its raw text is still handed back as a
    // success.
    if (!tav::parseJson(animationText, animation, 256) || !animation.isObject()) {
        // The Lottie reader says what is wrong with it.
        text = std::move(animationText);
        return true;
    }
    Json::Value none(Json::arrayValue);
    // When there is no assets array, the reference is bound to an empty array. The loop then runs
    // zero times and adds no "assets" member.
    Json::Value& assets =
        animation.isMember("assets") && animation["assets"].isArray() ? animation["assets"] : none;
    for (Json::Value& asset : assets) {
        // jsoncpp's non-const operator[] creates any member it is asked for, so the checks go
        // through this const view.
        const Json::Value& seen = asset; // looked at without adding members
        // The loop skips non-objects, assets without a string p, precompositions (which carry
        // layers) and pictures already embedded as data URIs.
        if (!seen.isObject() || !seen["p"].isString() || seen.isMember("layers") ||
            seen["p"].asString().rfind("data:", 0) == 0) {
            continue;
        }
        const std::string found = pictureEntry(c, seen);
        if (found.empty()) {
            const std::string named =
                (seen["u"].isString() ? seen["u"].asString() : "") + seen["p"].asString();
            error = "the .lottie file lacks the image \"" + named + "\"";
            return false;
        }
        std::string bytes;
        if (!c.read(found, bytes, error)) {
            return false;
        }
        // u is cleared so that p, now the data URI, stands alone, and e set to 1 marks the asset
        // as embedded.
        asset["u"] = "";
        asset["p"] = "data:" + mediaType(bytes) + ";base64," + base64(bytes);
        asset["e"] = 1;
    }
    Json::StreamWriterBuilder writer;
    // An empty indentation makes the writer produce compact text with no newlines.
    writer["indentation"] = "";
    text = Json::writeString(writer, animation);
    return true;
}

} // namespace cvt
