#include "cvt_sources.h"

#include <algorithm>
#include <filesystem>

#include "cvt_ffmpeg.h"
#include "cvt_gif.h"
#include "cvt_lottie.h"
#include "cvt_webp.h"
#include "cvt_yuv.h"
#include "tav_sequence.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

std::string extensionOf(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext;
}

} // namespace

SourceKind sourceKindOf(const std::string& path) {
    std::error_code ec;
    const std::string ext = extensionOf(path);
    if (tav::isPictureSequence(path)) {
        return SourceKind::Sequence;
    }
    if (!fs::is_regular_file(path, ec)) {
        return SourceKind::Missing;
    }
    if (isGif(path)) {
        return SourceKind::Gif;
    }
    if (isY4m(path)) {
        return SourceKind::Y4m;
    }
    if (isWebp(path)) {
        return SourceKind::Webp;
    }
    if (isLottieName(path)) {
        return SourceKind::Lottie;
    }
    if (ext == ".yuv") {
        return SourceKind::RawYuv;
    }
    return isFfmpegKind(ext) ? SourceKind::Ffmpeg : SourceKind::Unknown;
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
            return extensionOf(path).substr(1);
        default:
            return "yuv";
    }
}

std::string sourceKindsText() {
    return "GIF, APNG, animated WebP, Lottie (.json, .tgs), video (MP4, MOV, MKV, WebM, AVI), "
           "PNG, JPEG and BMP pictures, numbered PNG sequences (frame_%04d.png, or a folder), "
           "Y4M and raw YUV (.yuv)";
}

std::vector<std::string> sourcePatterns() {
    return {"*.gif", "*.png",  "*.apng", "*.webp", "*.json", "*.tgs", "*.mp4", "*.m4v", "*.mov",
            "*.mkv", "*.webm", "*.avi",  "*.jpg",  "*.jpeg", "*.bmp", "*.y4m", "*.yuv"};
}

} // namespace cvt
