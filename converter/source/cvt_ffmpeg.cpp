#include "cvt_ffmpeg.h"

#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>

#include <stb/stb_image.h>

#include "cvt_apng.h"
#include "cvt_child.h"
#include "cvt_limits.h"
#include "tav_sequence.h"

namespace fs = std::filesystem;

namespace cvt {

const char* const kFfmpegMissing =
    "reading this kind of file needs the ffmpeg program: install the Debian package ffmpeg "
    "(sudo apt install ffmpeg)";

namespace {

// Waits on the child: a probe line or a frame's bytes must come within
// this time, or the child is taken to hang.
const int kIdleMs = 30000;
// ffprobe's report: a line of about 70 bytes a frame.
const size_t kMaxProbeBytes = 200 * kMaxFrames + 65536;
// A sequence's pictures are shown at the same rate as a raw YUV file's.
const char* const kSequenceRate = "25";
// Our temporary folders: the prefix, then the process id.
const char* const kLinkFolderPrefix = "tavisto-sequence-";

// What the child may open: the file we name, read by the demuxer of a kind
// we read. A text file named .mp4 holding a playlist, a DASH manifest or a
// concat list is refused rather than followed to files the user did not
// name. `input` ends with "-i" and the path.
std::vector<std::string> confined(std::vector<std::string> input) {
    std::vector<std::string> options = {"-format_whitelist",
                                        "mov,matroska,avi,apng,image2,png_pipe,jpeg_pipe,bmp_pipe",
                                        "-protocol_whitelist", "file"};
    options.insert(options.end(), input.begin(), input.end());
    return options;
}

double number(const std::string& v) {
    if (v.empty() || v == "N/A") {
        return NAN;
    }
    char* end = nullptr;
    const double d = strtod(v.c_str(), &end);
    return end != nullptr && *end == '\0' && isfinite(d) ? d : NAN;
}

// A folder of our own with links 000000.png, 000001.png, ... to a
// sequence's pictures, so ffmpeg reads them in our order whatever their
// names hold. Removed with the last reader.
class LinkFolder {
public:
    ~LinkFolder() {
        if (!mPath.empty()) {
            std::error_code ec;
            fs::remove_all(mPath, ec);
        }
    }
    // The folder alone, for `what`.
    bool create(const std::string& what, std::string& error) {
        const char* tmp = getenv("TMPDIR");
        const std::string dir = tmp != nullptr && *tmp ? tmp : "/tmp";
        removeStale(dir);
        std::string pattern =
            dir + "/" + kLinkFolderPrefix + std::to_string((long)getpid()) + "-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            error =
                "cannot make a temporary folder for " + what + ": " + std::string(strerror(errno));
            return false;
        }
        mPath = pattern;
        return true;
    }
    // A file of ours in the folder; its path, or "" (with a reason).
    std::string write(const std::string& name, const std::string& bytes, std::string& error) {
        const std::string path = mPath + "/" + name;
        std::ofstream out(path, std::ios::binary);
        if (!out.write(bytes.data(), (std::streamsize)bytes.size()) || !(out.flush())) {
            error = "cannot write a temporary file: " + std::string(strerror(errno));
            return "";
        }
        return path;
    }
    bool make(const std::vector<std::string>& files, std::string& error) {
        if (!create("the sequence", error)) {
            return false;
        }
        for (size_t i = 0; i < files.size(); i++) {
            char name[32];
            snprintf(name, sizeof name, "%06zu.png", i);
            if (link(files[i], name, error).empty()) {
                return false;
            }
        }
        return true;
    }
    // A link of ours to `file`, named `name`; its path, or "".
    std::string link(const std::string& file, const std::string& name, std::string& error) {
        std::error_code ec;
        const std::string path = mPath + "/" + name;
        fs::create_symlink(fs::absolute(file, ec), path, ec);
        if (ec) {
            error = "cannot link " + file + " into a temporary folder: " + ec.message();
            return "";
        }
        return path;
    }
    std::string pattern() const { return mPath + "/%06d.png"; }

private:
    // Folders left by runs that were killed (their process is gone): a
    // folder of 65,535 links is not left behind for good. Once a run for
    // each temporary folder.
    static void removeStale(const std::string& dir) {
        static std::mutex mutex;
        static std::set<std::string> cleaned;
        std::lock_guard<std::mutex> lock(mutex);
        if (!cleaned.insert(dir).second) {
            return;
        }
        {
            std::error_code ec;
            const uid_t me = getuid();
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (name.rfind(kLinkFolderPrefix, 0) != 0) {
                    continue;
                }
                char* after = nullptr;
                const long pid = strtol(name.c_str() + strlen(kLinkFolderPrefix), &after, 10);
                struct stat st;
                if (pid <= 0 || after == nullptr || *after != '-' ||
                    lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
                    st.st_uid != me || pid == (long)getpid() ||
                    !(::kill((pid_t)pid, 0) != 0 && errno == ESRCH)) {
                    continue;
                }
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
    }

    std::string mPath;
};

struct Input {
    std::string path;                  // what an error names
    std::vector<std::string> options;  // before and with -i
    std::vector<std::string> pictures; // its picture files, for their headers
    std::shared_ptr<LinkFolder> links;
};

// What ffprobe is asked: first what the container's header says of the
// stream, without decoding anything, whose size is checked; then the
// stream and every frame, which decodes them.
const char* const kHeaderEntries = "stream=codec_name,width,height:stream_side_data=rotation";
const char* const kEntries =
    "stream=codec_name,width,height,pix_fmt,color_space,color_range,r_frame_rate,nb_frames:"
    "stream_tags=alpha_mode:stream_side_data=rotation:frame=best_effort_timestamp_time,"
    "pkt_duration_time";

} // namespace

std::string refusedKind(const std::string& said) {
    const size_t at = said.find("not on whitelist");
    if (at == std::string::npos) {
        return "";
    }
    const size_t line = said.rfind('\n', at);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    const size_t name = said.find(" @ ", start);
    if (said[start] != '[' || name == std::string::npos || name > at) {
        return "another kind of file";
    }
    return "\"" + said.substr(start + 1, name - start - 1) + "\"";
}

namespace {

// `said`: the last line ffprobe wrote to its error output, even when it
// ended well (a frame it could not decode is said there, and then left out).
ChildRead runProbe(const Input& in, const char* entries, std::string& text, std::string& said,
                   std::string& error, const std::atomic<bool>* stop) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error", "-select_streams", "v:0"};
    if (entries == kHeaderEntries) {
        argv.push_back("-nofind_stream_info");
    }
    argv.insert(argv.end(), in.options.begin(), in.options.end());
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "compact"});
    ChildProcess child;
    bool missing = false;
    if (!child.start(argv, error, &missing)) {
        error = missing ? std::string(kFfmpegMissing) : in.path + ": " + error;
        return ChildRead::Failed;
    }
    const ChildRead r = child.readAll(text, kMaxProbeBytes, kIdleMs, stop);
    if (r != ChildRead::Ok) {
        child.kill();
        error = r == ChildRead::TooMuch
                    ? in.path + ": more than " + std::to_string(kMaxFrames) + " frames"
                : r == ChildRead::TimedOut ? in.path + ": ffprobe stopped answering"
                : r == ChildRead::Stopped  ? std::string(kStoppedMessage)
                                           : in.path + ": ffprobe could not be read";
        return r;
    }
    const int status = child.finish(kIdleMs);
    said = child.lastError();
    if (status != 0) {
        const std::string refused = refusedKind(child.errors());
        error = !refused.empty()
                    ? in.path + ": ffmpeg takes it for " + refused +
                          ", not a kind Tavisto reads (a list or playlist would have it open "
                          "files that were not named)"
                    : in.path + ": not a video or picture ffmpeg can read" +
                          (said.empty() ? std::string() : " (" + said + ")");
        return ChildRead::Failed;
    }
    return ChildRead::Ok;
}

class FfmpegPictures : public PictureReader {
public:
    FfmpegPictures(Input in, ProbedVideo probed, size_t count, const std::atomic<bool>* stop)
        : mIn(std::move(in)), mProbed(std::move(probed)), mCount(count), mStop(stop) {}
    std::unique_ptr<PictureCursor> open() const override;
    size_t pictureBytes() const override { return (size_t)mProbed.width * mProbed.height * 4; }

    const Input mIn;
    const ProbedVideo mProbed;
    const size_t mCount;
    const std::atomic<bool>* const mStop;
};

class FfmpegCursor : public PictureCursor {
public:
    explicit FfmpegCursor(const FfmpegPictures& r) : mReader(r) {}

    bool picture(size_t n, Image& out, std::string& error) override {
        const FfmpegPictures& r = mReader;
        if (n >= r.mCount) {
            error = missingPicture(r.mIn.path, n);
            return false;
        }
        if (mChild == nullptr || n < mNext) {
            if (!restart(error)) {
                return false;
            }
        }
        const int w = r.mProbed.width, h = r.mProbed.height;
        if (out.width != w || out.height != h || out.rgba.size() != (size_t)w * h * 4) {
            out = Image(w, h);
        }
        while (mNext <= n) {
            const ChildRead got = mChild->read(out.rgba.data(), out.rgba.size(), kIdleMs, r.mStop);
            if (got != ChildRead::Ok) {
                const std::string said = mChild->lastError();
                mChild->kill();
                mChild.reset();
                error = got == ChildRead::Stopped ? std::string(kStoppedMessage)
                        : got == ChildRead::TimedOut
                            ? r.mIn.path + ": ffmpeg stopped answering at frame " +
                                  std::to_string(mNext + 1)
                            : r.mIn.path + ": ffmpeg gave out at frame " +
                                  std::to_string(mNext + 1) + " of " + std::to_string(r.mCount) +
                                  (said.empty() ? std::string() : " (" + said + ")");
                return false;
            }
            mNext++;
        }
        return true;
    }

private:
    bool restart(std::string& error) {
        const FfmpegPictures& r = mReader;
        mChild = std::make_unique<ChildProcess>();
        mNext = 0;
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
        if (r.mProbed.alphaTag && (r.mProbed.codec == "vp9" || r.mProbed.codec == "vp8")) {
            // FFmpeg's own VP8/VP9 decoders drop the alpha side stream.
            argv.insert(argv.end(), {"-c:v", r.mProbed.codec == "vp9" ? "libvpx-vp9" : "libvpx"});
        }
        argv.insert(argv.end(), r.mIn.options.begin(), r.mIn.options.end());
        const std::string size =
            std::to_string(r.mProbed.width) + ":" + std::to_string(r.mProbed.height);
        argv.insert(argv.end(), {"-map", "0:v:0", "-an", "-sn", "-dn", "-fps_mode", "passthrough",
                                 "-frames:v", std::to_string(r.mCount), "-vf",
                                 "scale=" + size + ":" + colourFilter(r.mProbed) + ",format=rgba",
                                 "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
        bool missing = false;
        if (!mChild->start(argv, error, &missing)) {
            error = missing ? std::string(kFfmpegMissing) : r.mIn.path + ": " + error;
            mChild.reset();
            return false;
        }
        return true;
    }

    const FfmpegPictures& mReader;
    std::unique_ptr<ChildProcess> mChild;
    size_t mNext = 0; // the picture the child gives next
};

std::unique_ptr<PictureCursor> FfmpegPictures::open() const {
    return std::make_unique<FfmpegCursor>(*this);
}

} // namespace

bool parseProbe(const std::string& text, ProbedVideo& out, std::string& error, bool frames) {
    out = ProbedVideo();
    bool stream = false;
    long rotation = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const bool isFrame = line.rfind("frame|", 0) == 0;
        const bool isStream = line.rfind("stream|", 0) == 0;
        if (!isFrame && !isStream) {
            continue;
        }
        if (isFrame && out.times.size() == kMaxFrames) {
            error = "more than " + std::to_string(kMaxFrames) + " frames";
            return false;
        }
        double time = NAN, duration = NAN;
        size_t f = line.find('|') + 1;
        while (f <= line.size()) {
            size_t bar = line.find('|', f);
            if (bar == std::string::npos) {
                bar = line.size();
            }
            const std::string field = line.substr(f, bar - f);
            f = bar + 1;
            const size_t eq = field.find('=');
            if (eq == std::string::npos) {
                continue;
            }
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (isFrame) {
                if (key == "best_effort_timestamp_time") {
                    time = number(value);
                } else if (key == "pkt_duration_time") {
                    duration = number(value);
                }
            } else if (key == "codec_name") {
                out.codec = value;
            } else if (key == "width" || key == "height") {
                const double d = number(value);
                (key == "width" ? out.width : out.height) =
                    isnan(d) || d < 0 || d > 1e6 ? -1 : (int)d;
            } else if (key == "pix_fmt") {
                out.pixelFormat = value;
            } else if (key == "color_space") {
                out.colourSpace = value;
            } else if (key == "color_range") {
                out.colourRange = value;
            } else if (key == "nb_frames") {
                const double d = number(value);
                out.declaredFrames = isnan(d) || d < 0 ? 0 : (size_t)std::min(d, 1e12);
            } else if (key == "rotation") {
                const double d = number(value);
                rotation = isnan(d) ? 0 : lround(fmod(d, 360));
            } else if (key == "tag:alpha_mode") {
                out.alphaTag = value == "1";
            } else if (key == "r_frame_rate") {
                int num = 0, den = 0;
                if (sscanf(value.c_str(), "%d/%d", &num, &den) == 2 && num > 0 && den > 0) {
                    out.rateNum = num;
                    out.rateDen = den;
                }
            }
        }
        if (isFrame) {
            out.times.push_back(time);
            out.durations.push_back(duration);
        } else {
            stream = true;
        }
    }
    if (!stream) {
        error = "no video stream";
        return false;
    }
    // ffmpeg turns a video stored on its side upright as it decodes it: the
    // pictures are the size it is displayed at.
    if (rotation == 90 || rotation == -90 || rotation == 270 || rotation == -270) {
        std::swap(out.width, out.height);
    }
    if (frames && out.times.empty()) {
        error = "no frame could be decoded";
        return false;
    }
    return true;
}

std::vector<int> frameDelays(const ProbedVideo& p) {
    const double period = p.rateNum > 0 && p.rateDen > 0 ? (double)p.rateDen / p.rateNum : 0.04;
    std::vector<int> delays(p.times.size());
    double end = 0; // where the frame ends on the clip's clock, in seconds
    FrameClock clock;
    for (size_t i = 0; i < p.times.size(); i++) {
        double d = NAN;
        if (i + 1 < p.times.size() && !isnan(p.times[i]) && !isnan(p.times[i + 1])) {
            d = p.times[i + 1] - p.times[i];
        }
        if (isnan(d) || d <= 0) {
            d = p.durations[i];
        }
        if (isnan(d) || d <= 0) {
            d = period;
        }
        // The last frame has no next one to end it, only its duration, which
        // a container of millisecond ticks rounds (a 60 fps frame is 16 ms
        // in MKV): within 2 ms of the stream's frame period, it is that.
        if (i + 1 == p.times.size() && p.rateNum > 0 && p.rateDen > 0 && fabs(d - period) < 0.002) {
            d = period;
        }
        end += d;
        delays[i] = clock.delayTo(end * 1000);
    }
    return delays;
}

std::string colourFilter(const ProbedVideo& p) {
    std::string matrix = "bt601";
    if (p.colourSpace == "bt709") {
        matrix = "bt709";
    } else if (p.colourSpace == "bt2020nc" || p.colourSpace == "bt2020c") {
        matrix = "bt2020";
    } else if (p.colourSpace == "smpte240m") {
        matrix = "smpte240m";
    } else if (p.colourSpace == "fcc") {
        matrix = "fcc";
    }
    const std::string range = p.colourRange == "pc" ? "pc" : "tv";
    return "in_color_matrix=" + matrix + ":in_range=" + range;
}

std::string shortDecodeProblem(size_t decoded, size_t declared, bool exact,
                               const std::string& said) {
    // An APNG's or a sequence's count is exact. A video container's may
    // count a packet or two that are not pictures (an AVI's index counts
    // one more), so there that much short is let pass unless ffmpeg said
    // something went wrong; a file cut short, which ffmpeg may read to its
    // end in silence, is shorter than that.
    const size_t slack = exact || !said.empty() ? 0 : 2 + declared / 100;
    if (declared == 0 || decoded + slack >= declared) {
        return "";
    }
    return "ffmpeg decoded only " + std::to_string(decoded) + " of the " +
           std::to_string(declared) + " frames the file holds" +
           (said.empty() ? std::string() : " (" + said + ")");
}

bool apngControl(const std::string& path, uint32_t& frames, bool& forever) {
    frames = 0;
    forever = false;
    std::ifstream in(path, std::ios::binary);
    unsigned char sig[8];
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!in.read((char*)sig, 8) || memcmp(sig, kPng, 8) != 0) {
        return false;
    }
    // acTL comes before the first IDAT; a few chunks in.
    for (int chunk = 0; chunk < 64; chunk++) {
        unsigned char head[8];
        if (!in.read((char*)head, 8)) {
            return false;
        }
        const uint32_t length = (uint32_t)head[0] << 24 | head[1] << 16 | head[2] << 8 | head[3];
        if (memcmp(head + 4, "IDAT", 4) == 0 || length > 0x7fffffff) {
            return false;
        }
        if (memcmp(head + 4, "acTL", 4) == 0 && length == 8) {
            unsigned char data[8];
            if (!in.read((char*)data, 8)) {
                return false;
            }
            frames = (uint32_t)data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3];
            forever = (data[4] | data[5] | data[6] | data[7]) == 0; // num_plays 0
            return true;
        }
        in.seekg((std::streamoff)length + 4, std::ios::cur);
    }
    return false;
}

namespace {

// A picture by its name: its header is read for its size (other kinds'
// first bytes could be taken for some picture's header).
bool isStillPicture(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

// The size a picture file's header claims is within the limits, before
// ffmpeg decodes it; "" when it is, or when the file is no picture stb
// knows (ffmpeg's own header is then looked at).
std::string pictureHeaderProblem(const std::string& file) {
    int w = 0, h = 0, channels = 0;
    if (!stbi_info(file.c_str(), &w, &h, &channels)) {
        return "";
    }
    const std::string problem = sourceSizeProblem("the picture", w, h);
    return problem.empty() ? "" : file + ": " + problem;
}

// ffprobe's account of the input, and what it said of errors. The size
// is checked before anything is decoded: a file of a few bytes may claim
// pictures of gigabytes.
bool probe(const Input& in, ProbedVideo& probed, std::string& error,
           const std::atomic<bool>* stop) {
    for (const std::string& file : in.pictures) {
        error = pictureHeaderProblem(file);
        if (!error.empty()) {
            return false;
        }
    }
    std::string text, said;
    if (runProbe(in, kHeaderEntries, text, said, error, stop) != ChildRead::Ok) {
        return false;
    }
    ProbedVideo header;
    if (parseProbe(text, header, error, false) && header.width > 0 && header.height > 0) {
        const std::string problem = sourceSizeProblem("the picture", header.width, header.height);
        if (!problem.empty()) {
            error = in.path + ": " + problem;
            return false;
        }
    }
    if (runProbe(in, kEntries, text, said, error, stop) != ChildRead::Ok) {
        return false;
    }
    if (!parseProbe(text, probed, error)) {
        error = in.path + ": " + error + (said.empty() ? std::string() : " (" + said + ")");
        return false;
    }
    const std::string problem = sourceSizeProblem("the picture", probed.width, probed.height);
    if (!problem.empty()) {
        error = in.path + ": " + problem;
        return false;
    }
    probed.said = said;
    return true;
}

// ffmpeg composes APNG frames only at 8 bits a channel: a 16-bit file is
// written again at 8 bits, in a folder of our own, and read from there.
// True with the input unchanged when the file is not one it would help.
bool eightBitApng(Input& in, std::string& error) {
    std::string bytes;
    std::string ignored;
    if (!readWholeFile(in.path, kMaxApngBytes, "APNG", bytes, ignored) || !isSixteenBitPng(bytes)) {
        return true;
    }
    std::string eight;
    if (!pngToEightBits(bytes, eight, error)) {
        error = in.path + ": " + error;
        return false;
    }
    auto folder = std::make_shared<LinkFolder>();
    if (!folder->create("the APNG file", error)) {
        return false;
    }
    const std::string written = folder->write("eight-bit.apng", eight, error);
    if (written.empty()) {
        return false;
    }
    in.options = confined({"-f", "apng", "-i", written});
    in.links = folder;
    return true;
}

} // namespace

bool openFfmpeg(const std::string& path, Clip& clip, std::string& error,
                const std::atomic<bool>* stop) {
    Input in;
    in.path = path;
    size_t exactCount = 0; // a count the file states for certain, else 0
    if (tav::isPictureSequence(path)) {
        std::vector<std::string> files;
        if (!tav::sequenceFiles(path, files, error, kMaxFrames)) {
            return false;
        }
        in.links = std::make_shared<LinkFolder>();
        if (!in.links->make(files, error)) {
            return false;
        }
        in.options =
            confined({"-f", "image2", "-framerate", kSequenceRate, "-i", in.links->pattern()});
        exactCount = files.size();
        in.pictures = std::move(files);
    } else if (path.find_first_of("%*?[{") != std::string::npos) {
        // ffmpeg's picture reader takes "%d" (and a glob) in a name as a
        // pattern: a file so named is read through a link of plain name.
        in.links = std::make_shared<LinkFolder>();
        std::string ext = fs::path(path).extension().string();
        if (ext.size() > 8 ||
            ext.find_first_not_of(".abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"
                                  "VWXYZ0123456789") != std::string::npos) {
            ext.clear();
        }
        const std::string linked =
            in.links->create("the file", error) ? in.links->link(path, "source" + ext, error) : "";
        if (linked.empty()) {
            error = path + ": " + error;
            return false;
        }
        in.options = confined({"-i", linked});
    } else {
        // An absolute path cannot be taken for an option or a protocol.
        std::error_code ec;
        in.options = confined({"-i", fs::absolute(path, ec).string()});
    }
    if (in.pictures.empty() && isStillPicture(path)) {
        in.pictures = {path};
    }
    ProbedVideo probed;
    if (!probe(in, probed, error, stop)) {
        return false;
    }
    uint32_t apngFrames = 0;
    bool forever = false;
    const bool apng = apngControl(path, apngFrames, forever);
    if (apng && probed.times.size() < apngFrames && !eightBitApng(in, error)) {
        return false;
    }
    if (apng && probed.times.size() < apngFrames && !probe(in, probed, error, stop)) {
        return false;
    }
    if (apng) {
        exactCount = apngFrames;
    }
    const std::string shortfall =
        shortDecodeProblem(probed.times.size(), exactCount > 0 ? exactCount : probed.declaredFrames,
                           exactCount > 0, probed.said);
    if (!shortfall.empty()) {
        error = path + ": " + shortfall;
        return false;
    }
    Clip found;
    found.delaysMs = frameDelays(probed);
    found.looping = forever;
    const size_t count = found.delaysMs.size();
    found.reader = std::make_shared<FfmpegPictures>(std::move(in), std::move(probed), count, stop);
    clip = std::move(found);
    return true;
}

} // namespace cvt
