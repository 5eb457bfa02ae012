// The kinds of source file the converter reads, in one place: the error for
// an unknown kind, --help, the window's file dialog and the documentation
// all name them from here.
#ifndef CVT_KINDS_H
#define CVT_KINDS_H

#include <string>
#include <vector>

namespace cvt {

enum class SourceKind {
    Gif,
    Y4m,
    RawYuv,
    Webp,
    Lottie,
    Ffmpeg,   // video, APNG and still pictures, through the ffmpeg program
    Sequence, // numbered PNGs, or a folder of them
    Missing,  // no such file
    Special,  // a FIFO, device or socket: never opened
    Unknown
};

// Which reader a source path goes to: by signature where the kind has one,
// else by its name.
SourceKind sourceKindOf(const std::string& path);

// Why `path` is not read when it names a FIFO, a device or a socket
// (opened, one would wait for ever or read without end); "" otherwise.
std::string specialFileProblem(const std::string& path);

// The kind's name in reports: "gif", "y4m", "yuv", "webp", "lottie",
// "sequence", or a file ffmpeg reads by its extension ("mp4", "apng", ...).
std::string sourceFormatName(const std::string& path);

// "GIF, APNG, animated WebP, Lottie (.json, .tgs, .lottie), video (...)...": what
// an unknown kind's error line lists.
std::string sourceKindsText();

} // namespace cvt

#endif
