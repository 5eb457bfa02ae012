// What a device's file is coded with, worked out once from the switches:
// the one place the quality, the compression level and the other switches
// are read for coding. Everything downstream (the passes, the budget
// search, the block coder) takes the plan, never the switches.
#ifndef CVT_PLAN_H
#define CVT_PLAN_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cvt_device.h"
#include "cvt_image.h"
#include "cvt_pixels.h"
#include "cvt_quality.h"
#include "cvt_scale.h"
#include "cvt_source.h"

namespace cvt {

// The records coded in one set of colours, from firstRecord on: a 16-bit
// screen's palette, carried by its first record. Other screens have a
// single span and no palette. (The mapping to a span's colours is made when
// its records are coded, and let go after: cvt_pass.h.)
struct PaletteSpan {
    size_t firstRecord = 0;
    std::vector<uint16_t> palette;
};

// What every coding of one device's file shares.
struct CodingPlan {
    // The screen and the file's size.
    int width = 0, height = 0;
    PixelKind kind = PixelKind::Rgb332;
    bool mono = false;
    int bitsPerPixel = 8;
    // How blocks may be coded: the pack level (cvt_blocks.h) and the most
    // colours a multi-colour block may have.
    int packLevel = 0, maxColours = 0;
    // The quality (1 Low .. 3 High) and the trade it makes; a byte budget
    // (0: none) walks down the quality's ladder from there.
    int quality = 3;
    CodingQuality trade;
    uint64_t maxBytes = 0;
    // How pictures are fitted and reduced before they are mapped.
    Scaling scaling = Scaling::Bilinear;
    int channelBits = 8;
    int codingThreads = 1;
    // When set, coding stops at the next frame (or block).
    const std::atomic<bool>* stop = nullptr;
    // The timeline: the source picture of each record, and their period.
    int periodMs = 0;
    bool looping = false;
    std::vector<size_t> pictureOfRecord;
    std::vector<PaletteSpan> spans;

    // The trade at a step of the quality's ladder (0: its own).
    CodingQuality tradeAt(double step) const { return codingTrade(quality, step); }
    bool stopped() const { return stop != nullptr && stop->load(); }
    // The span record r is coded in.
    size_t spanOf(size_t record) const;
    // Whether record r closes a loop (and so shows the first record again).
    bool closes(size_t record) const { return looping && record + 1 == pictureOfRecord.size(); }
};

// The pack level a device's file is coded with at a compression level (a
// monochrome screen's is fixed), and the most colours a multi-colour block
// may then have.
int packLevelFor(const TargetDevice& device, int compression);
int maxColoursFor(int compression);
inline int packLevelFor(const TargetDevice& device, const Settings& settings) {
    return packLevelFor(device, settings.compression);
}

// The plan of a device's file: its size, the timeline and the colours; a
// 16-bit screen's palettes are chosen from the pictures the file shows.
bool makePlan(const Clip& clip, const TargetDevice& device, const Settings& settings,
              CodingPlan& plan, std::string& error);

} // namespace cvt

#endif
