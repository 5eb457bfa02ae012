#include "cvt_plan.h"

#include <algorithm>
#include <cmath>

#include "cvt_limits.h"
#include "cvt_parallel.h"
#include "tav_fidelity.h"
#include "vid_tag.h"

namespace cvt {

namespace {

// The colours of a picture at 4 bits a channel, as shares of its opaque
// pixels: enough to tell that a clip's colours have moved on.
class CoarseColours {
public:
    CoarseColours() : mCounts(4096, 0) {}
    // Each colour of a picture at the mean of the pixels that take it.
    void add(const DitheredColours& picture) {
        picture.forEach([&](uint16_t, uint32_t count, const uint64_t* sums) {
            const int r = (int)(sums[0] / count), g = (int)(sums[1] / count),
                      b = (int)(sums[2] / count);
            mCounts[(size_t)((r >> 4) << 8 | (g >> 4) << 4 | b >> 4)] += count;
            mTotal += count;
        });
    }
    void add(const CoarseColours& other) {
        for (size_t i = 0; i < mCounts.size(); i++) {
            mCounts[i] += other.mCounts[i];
        }
        mTotal += other.mTotal;
    }
    bool empty() const { return mTotal == 0; }
    // How much of one's colours the other lacks: half the summed difference
    // of their shares, 0 (alike) to 1 (nothing in common).
    double distance(const CoarseColours& other) const {
        if (mTotal == 0 || other.mTotal == 0) {
            return 0;
        }
        double sum = 0;
        for (size_t i = 0; i < mCounts.size(); i++) {
            sum += std::abs((double)mCounts[i] / mTotal - (double)other.mCounts[i] / other.mTotal);
        }
        return sum / 2;
    }

private:
    std::vector<uint64_t> mCounts;
    uint64_t mTotal = 0;
};

// A picture whose colours differ this much from those of the pictures
// since the last palette starts a stretch that may get its own.
const double kNewColours = 0.25;
// A palette record's bytes: its marker and 256 colours.
const double kPaletteBytes = 4 + 2 * VID_PALETTE_ENTRIES;
// What share of a mapping's squared error a dithered picture still shows
// once seen: how a palette's gain in mapped error is weighed in bytes.
const double kSeenShare = 0.25;

// A 16-bit screen's palettes. The pictures the file shows are read in
// order; where their colours move away from those of the stretch so far (a
// cut, a pan over new content), a new stretch begins. A stretch gets its
// own palette when that buys back more seen error, at the quality's price
// of a byte, than the palette record costs; otherwise it joins the
// palette before it.
bool planPalettes(const Clip& clip, CodingPlan& plan, std::string& error) {
    std::unique_ptr<PictureCursor> source = clip.cursor();
    const double byteWorth = plan.trade.lambda;
    auto span = std::make_unique<PaletteBuilder>(plan.channelBits);
    auto stretch = std::make_unique<PaletteBuilder>(plan.channelBits);
    CoarseColours stretchColours;
    size_t spanStart = 0, stretchStart = 0;
    std::vector<std::pair<size_t, std::vector<uint16_t>>> palettes;
    // Ends the stretch so far: it joins the span, or starts one.
    auto endStretch = [&]() {
        if (span->empty()) {
            std::swap(span, stretch);
        } else {
            const std::vector<uint16_t> carried = span->build();
            const double gain = stretch->error(carried) - stretch->error(stretch->build());
            if (gain * kSeenShare > kPaletteBytes * byteWorth) {
                palettes.emplace_back(spanStart, carried);
                spanStart = stretchStart;
                std::swap(span, stretch);
            } else {
                span->merge(*stretch);
            }
        }
        stretch = std::make_unique<PaletteBuilder>(plan.channelBits);
        stretchColours = CoarseColours();
    };
    // Pictures are fitted to the screen again when they are coded, so only
    // one is held at a time (and the last, to count only what changed).
    DitheredColours dithered(plan.channelBits);
    for (size_t r = 0; r < plan.pictureOfRecord.size(); r++) {
        if (plan.closes(r) || (r > 0 && plan.pictureOfRecord[r] == plan.pictureOfRecord[r - 1])) {
            continue;
        }
        Image fitted;
        if (!fittedPicture(*source, plan.pictureOfRecord[r], plan.width, plan.height, plan.scaling,
                           fitted, error)) {
            return false;
        }
        dithered.set(fitted);
        CoarseColours colours;
        colours.add(dithered);
        if (!stretchColours.empty() && colours.distance(stretchColours) > kNewColours) {
            endStretch();
            stretchStart = r;
        }
        stretchColours.add(colours);
        stretch->add(dithered);
    }
    endStretch();
    palettes.emplace_back(spanStart, span->build());
    for (auto& p : palettes) {
        PaletteSpan s;
        s.firstRecord = p.first;
        s.palette = std::move(p.second);
        plan.spans.push_back(std::move(s));
    }
    return true;
}

} // namespace

int packLevelFor(const TargetDevice& device, int compression) {
    // -p 1..7 to the pack level the file is written with (index 0, an
    // unset -p, as 1). The coder tells three kinds of level apart: 2, a
    // frame of simple blocks in one sequence of runs; 3 to 8, block rows
    // with multi-colour blocks (up to maxColoursFor's colours); 9, the
    // same with sorted-raw blocks in place of raw ones. Levels 3 to 8
    // decode alike; -p 3 to 6 are written as 4, 5, 6 and 8.
    static const int levels[8] = {2, 2, 3, 4, 5, 6, 8, 9};
    return device.kind == PixelKind::Mono ? VID_LEVEL_FRAME_RUNS
                                          : levels[std::clamp(compression, 1, 7)];
}

int maxColoursFor(int compression) {
    return compression <= 2 ? 4 : 8;
}

size_t CodingPlan::spanOf(size_t record) const {
    size_t span = 0;
    while (span + 1 < spans.size() && spans[span + 1].firstRecord <= record) {
        span++;
    }
    return span;
}

bool makePlan(const Clip& clip, const TargetDevice& device, const Settings& settings,
              CodingPlan& plan, std::string& error) {
    plan.width = settings.widthOn(device.width);
    plan.height = settings.heightOn(device.height);
    plan.kind = device.kind;
    plan.mono = device.kind == PixelKind::Mono;
    plan.bitsPerPixel = plan.mono ? 1 : device.bitsPerPixel;
    plan.packLevel = packLevelFor(device, settings.compression);
    plan.maxColours = maxColoursFor(settings.compression);
    plan.quality = std::clamp(settings.quality, 1, 3);
    plan.trade = plan.tradeAt(0);
    plan.maxBytes = settings.maxBytes;
    plan.scaling = settings.scaling;
    plan.channelBits = settings.channelBits;
    plan.codingThreads = (int)threadsFor(settings.codingThreads);
    plan.stop = settings.stop;
    // A looping clip's last record brings the last picture back to the first.
    plan.pictureOfRecord = recordPictures(clip, settings, &plan.periodMs);
    if (plan.pictureOfRecord.empty()) {
        error = settings.sourcePath + ": the animation would have more than " +
                std::to_string(kMaxFrames) + " frames (the most it may have)";
        return false;
    }
    if (plan.width < 1 || plan.height < 1 || plan.width > kMaxOutputSide ||
        plan.height > kMaxOutputSide) {
        error = std::to_string(plan.width) + "x" + std::to_string(plan.height) +
                ": an animation's size is 1 to " + std::to_string(kMaxOutputSide) + " a side";
        return false;
    }
    plan.looping = clip.looping && plan.pictureOfRecord.size() > 1;
    if (device.kind == PixelKind::Palette16) {
        return planPalettes(clip, plan, error);
    }
    plan.spans.emplace_back();
    return true;
}

} // namespace cvt
