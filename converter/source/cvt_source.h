// A conversion's source, opened: the switches that say what to read, the
// reader a path goes to, the alpha mask laid over it, and which picture
// each record of an animation shows. The readers' side of the converter,
// without the encoder: the window's comparison with the source opens
// sources through here too.
#ifndef CVT_SOURCE_H
#define CVT_SOURCE_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "cvt_image.h"
#include "cvt_scale.h"

namespace cvt {

// What a conversion is asked to do: the converter's switches, read.
struct Settings {
    std::string sourcePath;
    std::string outputDir;
    std::string resourceId;
    std::string alphaPath;
    int quality = 3;                     // -q 1 Low, 2 Medium, 3 High
    Scaling scaling = Scaling::Bilinear; // -s
    int framesPerSecond = 0;             // -f; 0: the source's own timing
    int channelBits = 8;                 // -c 1..6; 8: untouched
    int compression = 1;                 // -p 1..7
    int width = 0, height = 0;           // -r; 0: each device's screen
    int jobs = 0;                        // -j; 0: one device per core
    // Threads one device's frames may be coded on; 0: one per core. (A
    // conversion of several devices shares the cores out.)
    int codingThreads = 0;
    // --max-bytes: each device's file at most this many bytes, at the best
    // quality (up to -q) that fits; 0: no budget.
    uint64_t maxBytes = 0;
    bool writeManifest = false;
    // What the GUI passed, echoed into the manifest.
    bool qualitySet = false, scalingSet = false, fpsSet = false, depthSet = false,
         compressionSet = false;
    // When set (by a signal handler, say), coding stops at the next frame
    // and the conversion fails with kStoppedMessage, the folder as it was.
    const std::atomic<bool>* stop = nullptr;

    // The size of the animation for a screen of this size: -r's, when
    // given, else the screen's own.
    int widthOn(int screenWidth) const { return width > 0 ? width : screenWidth; }
    int heightOn(int screenHeight) const { return height > 0 ? height : screenHeight; }
};

// Opens the source (and the alpha mask) of a conversion: checked now, its
// pictures read as they are coded.
bool openSource(const Settings& settings, Clip& clip, std::string& error);

// The same, with every picture read into memory.
bool readSource(const Settings& settings, Clip& clip, std::string& error);

// Which source picture each record shows, sampled at a fixed period; empty
// when there would be more records than an animation may have.
std::vector<size_t> timeline(const Clip& clip, int framesPerSecond, int& periodMs);

// The source picture each record of a device's file shows, in order, the
// record that closes a loop included; empty when the source gives more
// frames than an animation may have. `periodMs` (optional): each record's
// time on screen.
std::vector<size_t> recordPictures(const Clip& clip, const Settings& settings,
                                   int* periodMs = nullptr);

} // namespace cvt

#endif
