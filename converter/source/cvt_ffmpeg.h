// Video files, APNG, still pictures and numbered picture sequences, decoded
// by the ffmpeg program in a child process and streamed to us as raw RGBA
// frames through a pipe. FFmpeg's libraries are never linked: Debian builds
// them under the GPL.
#ifndef CVT_FFMPEG_H
#define CVT_FFMPEG_H

#include <atomic>
#include <string>
#include <vector>

#include "cvt_image.h"

namespace cvt {

// What ffprobe said of a file's first video stream and its frames.
struct ProbedVideo {
    std::string codec;
    int width = 0, height = 0;
    std::string pixelFormat;
    std::string colourSpace; // "bt709", "unknown", ...
    std::string colourRange; // "tv", "pc", "unknown"
    bool alphaTag = false;   // WebM's alpha_mode=1: alpha in a side stream
    int rateNum = 0, rateDen = 1;
    size_t declaredFrames = 0;     // the container's frame count (0: not said)
    std::string said;              // ffprobe's last error line, if any
    std::vector<double> times;     // each frame's time, seconds (NaN: none)
    std::vector<double> durations; // each frame's own duration (NaN: none)
};

// Parses ffprobe's compact output (stream and frame sections); a stream
// stored on its side (rotation 90 or 270) gives its displayed size. False,
// with a reason, when it names no usable stream, too many frames, or (with
// `frames`) none.
bool parseProbe(const std::string& text, ProbedVideo& out, std::string& error, bool frames = true);

// The kind of file ffmpeg refused to open because it is not one we let
// it read ("\"concat\"", "\"dash\""), from what it wrote to its error
// output; "" when it refused none.
std::string refusedKind(const std::string& said);

// How long each frame is shown, in milliseconds: the time to the next
// frame's, else the frame's own duration, else the stream's frame period.
std::vector<int> frameDelays(const ProbedVideo& probed);

// The arguments that select how ffmpeg decodes YUV to RGB: the stream's
// colour matrix and range, or BT.601 studio range when it has no tags.
std::string colourFilter(const ProbedVideo& probed);

// An APNG file's animation control: its frame count, and whether it plays
// forever. False for any other file.
bool apngControl(const std::string& path, uint32_t& frames, bool& forever);

// Why a decode that gave `decoded` pictures of the `declared` the file
// holds is not the clip its author made, or "" when it is. `exact`: the
// count is one the file states for certain (an APNG's, a sequence's);
// `said`: ffmpeg's last error line.
std::string shortDecodeProblem(size_t decoded, size_t declared, bool exact,
                               const std::string& said);

// Opens a file through ffprobe and ffmpeg: checked now (size, frames,
// durations), its pictures decoded as they are read. `stop` (optional)
// ends a running child.
bool openFfmpeg(const std::string& path, Clip& clip, std::string& error,
                const std::atomic<bool>* stop = nullptr);

// The one line said when ffmpeg is missing.
extern const char* const kFfmpegMissing;

} // namespace cvt

#endif
