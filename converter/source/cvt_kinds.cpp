/*
 * Decides which reader takes a source path. Special files, picture sequences and missing paths are
 * sorted out first, then GIF, Y4M and WebP signatures, and only then the lowercased extension
 * table. sourceFormatName turns the chosen kind into a short name, and sourceKindsText is the
 * fixed list shown to users.
 */
#include "cvt_kinds.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "cvt_gif.h"
#include "cvt_webp.h"
#include "cvt_yuv.h"
#include "tav_sequence.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

std::string extensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    // Lowercased so that ".GIF" or ".Mp4" match the table.
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext;
}

// Every name a source may have, and the reader that takes a file of that
// name. GIF, Y4M and WebP are known by their first bytes alone: under
// their names other bytes are no kind read.
const struct {
    const char* extension;
    SourceKind kind;
} kExtensions[] = {
    {".gif", SourceKind::Unknown},   {".png", SourceKind::Ffmpeg},  {".apng", SourceKind::Ffmpeg},
    {".webp", SourceKind::Unknown},  {".json", SourceKind::Lottie}, {".tgs", SourceKind::Lottie},
    {".lottie", SourceKind::Lottie}, {".mp4", SourceKind::Ffmpeg},  {".m4v", SourceKind::Ffmpeg},
    {".mov", SourceKind::Ffmpeg},    {".mkv", SourceKind::Ffmpeg},  {".webm", SourceKind::Ffmpeg},
    {".avi", SourceKind::Ffmpeg},    {".jpg", SourceKind::Ffmpeg},  {".jpeg", SourceKind::Ffmpeg},
    {".bmp", SourceKind::Ffmpeg},    {".y4m", SourceKind::Unknown}, {".yuv", SourceKind::RawYuv},
};

} // namespace

std::string specialFileProblem(const std::string& path) {
    struct stat st;
    // A failed stat is not a special-file problem; such paths are sorted out by the later checks.
    // Directories pass because a folder can be a picture sequence.
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        return "";
    }
    return path + ": not a regular file (a FIFO, device or socket is not read)";
}

SourceKind sourceKindOf(const std::string& path) {
    std::error_code ec;
    // Checked before anything opens the file to look at its signature.
    if (!specialFileProblem(path).empty()) {
        return SourceKind::Special;
    }
    // Tested before the regular-file check, since a sequence may be a folder or a numbered pattern
    // rather than one file.
    if (tav::isPictureSequence(path)) {
        return SourceKind::Sequence;
    }
    // The error_code form does not throw; any error counts as Missing.
    if (!fs::is_regular_file(path, ec)) {
        return SourceKind::Missing;
    }
    // A signature is surer than a name.
    if (isGif(path)) {
        return SourceKind::Gif;
    }
    if (isY4m(path)) {
        return SourceKind::Y4m;
    }
    if (isWebp(path)) {
        return SourceKind::Webp;
    }
    const std::string ext = extensionOf(path);
    for (const auto& e : kExtensions) {
        if (ext == e.extension) {
            return e.kind;
        }
    }
    return SourceKind::Unknown;
}

std::string sourceFormatName(const std::string& path) {
    switch (sourceKindOf(path)) {
        case SourceKind::Gif:
            return "gif";
        case SourceKind::Y4m:
            return "y4m";
        case SourceKind::Webp:
            return "webp";
        case SourceKind::Lottie:
            return "lottie";
        case SourceKind::Sequence:
            return "sequence";
        case SourceKind::Ffmpeg:
            // Ffmpeg kinds come only from the table, so the extension starts with a dot:
            // "clip.MOV" gives "mov".
            return extensionOf(path).substr(1);
        // RawYuv and every kind not named above, Unknown, Missing and Special among them, give
        // "yuv".
        default:
            return "yuv";
    }
}

// A fixed text that is not built from kExtensions.
std::string sourceKindsText() {
    return "GIF, APNG, animated WebP, Lottie (.json, .tgs, .lottie), video (MP4, MOV, MKV, WebM, "
           "AVI), "
           "PNG, JPEG and BMP pictures, numbered PNG sequences (frame_%04d.png, or a folder), "
           "Y4M and raw YUV (.yuv)";
}

} // namespace cvt
