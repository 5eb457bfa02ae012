/*
 * Opens a conversion's source. The path goes to the reader for the kind sourceKindOf reports, and
 * the alpha file, if one is given, is then laid over the resulting clip. timeline and
 * recordPictures map the clip's per-picture delays onto a fixed record period, giving the source
 * picture each record of a device's file shows.
 */
#include "cvt_source.h"

#include <stdint.h>

#include <algorithm>

#include "cvt_ffmpeg.h"
#include "cvt_gif.h"
#include "cvt_kinds.h"
#include "cvt_limits.h"
#include "cvt_lottie.h"
#include "cvt_webp.h"
#include "cvt_yuv.h"

namespace cvt {

bool openSource(const Settings& s, Clip& clip, std::string& error) {
    const std::string& path = s.sourcePath;
    bool ok = false;
    switch (sourceKindOf(path)) {
        case SourceKind::Missing:
            error = path + ": no such file";
            return false;
        case SourceKind::Special:
            error = specialFileProblem(path);
            return false;
        case SourceKind::Unknown:
            error = path + ": not a kind of file Tavisto reads (" + sourceKindsText() + ")";
            return false;
        case SourceKind::Gif:
            ok = openGif(path, clip, error);
            break;
        case SourceKind::Y4m:
            ok = openY4m(path, clip, error);
            break;
        case SourceKind::RawYuv:
            ok = openRawYuv(path, s.width, s.height, clip, error);
            break;
        case SourceKind::Webp:
            ok = openWebp(path, clip, error);
            break;
        case SourceKind::Lottie:
            ok = openLottie(path, clip, error, s.stop);
            break;
        case SourceKind::Ffmpeg:
        // Video files and numbered picture sequences are both opened by the ffmpeg reader.
        case SourceKind::Sequence:
            ok = openFfmpeg(path, clip, error, s.stop);
            break;
    }
    // The alpha file is checked as a special file first; a non-empty problem refuses it before
    // applyAlpha reads it.
    if (ok && !s.alphaPath.empty()) {
        error = specialFileProblem(s.alphaPath);
        ok = error.empty() && applyAlpha(s.alphaPath, clip, error);
    }
    return ok;
}

bool readSource(const Settings& s, Clip& clip, std::string& error) {
    return openSource(s, clip, error) && clip.load(error);
}

std::vector<size_t> timeline(const Clip& clip, int framesPerSecond, int& periodMs) {
    long total = 0;
    int shortest = INT32_MAX;
    for (int d : clip.delaysMs) {
        total += d;
        shortest = std::min(shortest, d);
    }
    // A set frame rate gives a rounded period of at least 1 ms (25 fps gives 40). Without one, the
    // shortest delay becomes the period, so no picture is skipped.
    periodMs = framesPerSecond > 0 ? std::max(1, (int)(1000.0 / framesPerSecond + 0.5)) : shortest;
    std::vector<size_t> shown;
    size_t picture = 0;
    // Requires at least one delay; pictureEnd is the time at which the current picture stops
    // showing.
    long pictureEnd = clip.delaysMs[0];
    // One record more closes a loop; a clip that plays once has none.
    const long closing = clip.looping && clip.count() > 1 ? 1 : 0;
    // Record count is ceil(total / period), plus the closing record; over kMaxFrames, the empty
    // result signals the refusal.
    if ((total + periodMs - 1) / periodMs + closing > (long)kMaxFrames) {
        return shown;
    }
    // Delays 100, 50 and 100 with no frame rate give a period of 50 and samples at 0, 50, 100, 150
    // and 200, showing pictures 0, 0, 1, 2 and 2.
    for (long t = 0; t < total; t += periodMs) {
        while (t >= pictureEnd && picture + 1 < clip.count()) {
            pictureEnd += clip.delaysMs[++picture];
        }
        shown.push_back(picture);
    }
    return shown;
}

std::vector<size_t> recordPictures(const Clip& clip, const Settings& settings, int* periodMs) {
    int period = 0;
    std::vector<size_t> shown = timeline(clip, settings.framesPerSecond, period);
    if (periodMs != nullptr) {
        *periodMs = period;
    }
    // A looping clip gets one more record repeating the first picture, closing the loop.
    if (clip.looping && shown.size() > 1) {
        shown.push_back(shown.front());
    }
    return shown;
}

} // namespace cvt
