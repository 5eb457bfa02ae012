#include "cvt_pass.h"

#include <string.h>

#include <algorithm>
#include <cmath>

#include "cvt_limits.h"
#include "cvt_parallel.h"
#include "cvt_scale.h"
#include "vid_tag.h"

namespace cvt {

namespace {

// Which 4x4 blocks of `now` differ from `before`. False when the pictures
// are not comparable.
bool changedBlocks(const Image& before, const Image& now, std::vector<uint8_t>& changed) {
    if (before.width != now.width || before.height != now.height) {
        return false;
    }
    const int blocksX = (now.width + 3) / 4, blocksY = (now.height + 3) / 4;
    changed.assign((size_t)blocksX * blocksY, 0);
    for (int by = 0; by < blocksY; by++) {
        const int y1 = std::min(now.height, by * 4 + 4);
        for (int bx = 0; bx < blocksX; bx++) {
            const int x0 = bx * 4, x1 = std::min(now.width, bx * 4 + 4);
            for (int y = by * 4; y < y1; y++) {
                if (memcmp(before.at(x0, y), now.at(x0, y), (size_t)(x1 - x0) * 4) != 0) {
                    changed[(size_t)by * blocksX + bx] = 1;
                    break;
                }
            }
        }
    }
    return true;
}

void channelBits(PixelKind kind, uint8_t* bits) {
    switch (kind) {
        case PixelKind::Palette16:
            bits[0] = 5, bits[1] = 6, bits[2] = 5;
            break;
        case PixelKind::Rgb332:
            bits[0] = 3, bits[1] = 3, bits[2] = 2;
            break;
        case PixelKind::Argb2222:
            bits[0] = bits[1] = bits[2] = 2;
            break;
        default:
            bits[0] = bits[1] = bits[2] = 1;
            break;
    }
}

// The colours of a picture at 4 bits a channel, as shares of its opaque
// pixels: enough to tell that a clip's colours have moved on.
class CoarseColours {
public:
    CoarseColours() : mCounts(4096, 0) {}
    void add(const Image& picture) {
        for (size_t i = 0; i < picture.rgba.size(); i += 4) {
            if (picture.rgba[i + 3] >= tav::kOpaqueAlpha) {
                mCounts[(picture.rgba[i] >> 4) << 8 | (picture.rgba[i + 1] >> 4) << 4 |
                        picture.rgba[i + 2] >> 4]++;
                mTotal++;
            }
        }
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
bool planPalettes(const Clip& clip, const Settings& settings, Plan& plan, std::string& error) {
    std::unique_ptr<PictureCursor> source = clip.cursor();
    const double byteWorth = codingQualityFor(settings.quality).lambda;
    auto span = std::make_unique<PaletteBuilder>(settings.channelBits);
    auto stretch = std::make_unique<PaletteBuilder>(settings.channelBits);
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
        stretch = std::make_unique<PaletteBuilder>(settings.channelBits);
        stretchColours = CoarseColours();
    };
    // Pictures are fitted to the screen again when they are coded, so only
    // one is held at a time.
    for (size_t r = 0; r < plan.shown.size(); r++) {
        if (plan.closes(r) || (r > 0 && plan.shown[r] == plan.shown[r - 1])) {
            continue;
        }
        Image fitted;
        if (!fittedPicture(*source, plan.shown[r], plan.width, plan.height, settings.scaling,
                           fitted, error)) {
            return false;
        }
        CoarseColours colours;
        colours.add(fitted);
        if (!stretchColours.empty() && colours.distance(stretchColours) > kNewColours) {
            endStretch();
            stretchStart = r;
        }
        stretchColours.add(colours);
        stretch->add(fitted);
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

size_t Plan::spanOf(size_t record) const {
    size_t span = 0;
    while (span + 1 < spans.size() && spans[span + 1].firstRecord <= record) {
        span++;
    }
    return span;
}

bool makePlan(const Clip& clip, const TargetDevice& device, const Settings& settings, Plan& plan,
              std::string& error) {
    plan.width = settings.width > 0 ? settings.width : device.width;
    plan.height = settings.height > 0 ? settings.height : device.height;
    plan.kind = device.kind;
    plan.mono = device.kind == PixelKind::Mono;
    plan.bitsPerPixel = plan.mono ? 1 : device.bitsPerPixel;
    plan.packLevel = packLevelFor(device, settings);
    plan.codingThreads = (int)threadsFor(settings.codingThreads);
    plan.maxColours = settings.compression <= 2 ? 4 : 8;
    plan.shown = timeline(clip, settings.framesPerSecond, plan.periodMs);
    if (plan.shown.empty()) {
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
    plan.looping = clip.looping && plan.shown.size() > 1;
    if (plan.looping) {
        plan.shown.push_back(plan.shown.front()); // brings the last picture back to the first
    }
    if (device.kind == PixelKind::Palette16) {
        if (!planPalettes(clip, settings, plan, error)) {
            return false;
        }
    } else {
        plan.spans.emplace_back();
    }
    for (PaletteSpan& span : plan.spans) {
        span.mapper =
            std::make_unique<PixelMapper>(device.kind, settings.channelBits, span.palette);
    }
    return true;
}

Pictures::Pictures(const Clip& clip, const Settings& settings, const Plan& plan, bool keep)
    : mClip(clip), mSettings(settings), mPlan(plan) {
    if (keep) {
        size_t changes = 0;
        for (size_t r = 0; r < plan.shown.size(); r++) {
            changes += r == 0 || plan.shown[r] != plan.shown[r - 1];
        }
        const size_t perPicture = (size_t)plan.width * plan.height * 5 + 64;
        mKeep = changes <= kKeptPictureBytes / perPicture;
    }
}

void Pictures::rewind() {
    if (!mKept.empty()) {
        return;
    }
    mSource = mClip.cursor();
    mCurrent.reset();
}

bool Pictures::start(size_t r, std::string& error) {
    if (!mKept.empty()) {
        mShown = mKept.at(r).get();
        return true;
    }
    // A fresh entry each picture, so that one kept is never copied;
    // unchanged blocks keep the values the last picture mapped, unless the
    // colours changed with it.
    auto next = std::make_shared<Entry>();
    if (!fittedPicture(*mSource, mPlan.shown[r], mPlan.width, mPlan.height, mSettings.scaling,
                       next->fitted, error)) {
        return false;
    }
    next->all =
        mCurrent == nullptr || !changedBlocks(mCurrent->fitted, next->fitted, next->changed);
    const size_t span = mPlan.spanOf(r);
    const bool remap = next->all || span != mCurrentSpan;
    if (!remap) {
        next->values = mKeep ? mCurrent->values : std::move(mCurrent->values);
    }
    mCurrentSpan = span;
    mPlan.spans[span].mapper->map(next->fitted, next->values, remap ? nullptr : &next->changed,
                                  mPlan.codingThreads);
    if (mKeep) {
        mFilling.emplace(r, next);
    }
    mCurrent = std::move(next);
    mShown = mCurrent.get();
    return true;
}

void Pictures::finish() {
    if (mKeep && mKept.empty()) {
        mKept = std::move(mFilling);
        mSource.reset();
    }
}

void FileScore::add(size_t r, const Image& fitted, const std::vector<uint16_t>& bitmap) {
    if (mPlan.closes(r)) {
        mFile.add(mFirst);
        mBanding.add(mFirstBanding);
        return;
    }
    tav::Fidelity f;
    tav::Banding b;
    addFidelity(f, mPlan.kind, fitted, bitmap, &b);
    mFile.add(f);
    mBanding.add(b);
    if (r == 0) {
        mFirst = f;
        mFirstBanding = b;
    }
}

void describe(const Plan& plan, const FileScore& score, DeviceResult& result) {
    result.frames = (int)plan.shown.size();
    result.packLevel = plan.packLevel;
    result.seenPsnr = score.fidelity().seenPsnr();
    result.pixelPsnr = score.fidelity().pixelPsnr();
    result.banding = score.banding().levels();
}

bool codePass(const Plan& plan, const Settings& settings, Pictures& pictures,
              const CodingQuality& quality, ByteSink& sink, const PassHooks& hooks,
              std::string& error) {
    const std::vector<size_t>& shown = plan.shown;
    BlockCoder coder(plan.width, plan.height, *plan.spans[0].mapper, plan.packLevel,
                     plan.maxColours, quality);
    coder.setThreads(plan.codingThreads);
    coder.setStop(settings.stop);

    AnimationHeader header;
    header.frames = (uint32_t)shown.size();
    header.width = (uint16_t)plan.width;
    header.height = (uint16_t)plan.height;
    channelBits(plan.kind, header.channelBits);
    header.packLevel = (uint8_t)plan.packLevel;
    header.msPerFrame = (uint16_t)std::min(plan.periodMs, 65535);
    header.deviceBpp = (uint8_t)plan.bitsPerPixel;
    header.looping = plan.looping;
    AnimationWriter writer(sink, header);

    pictures.rewind();
    size_t current = SIZE_MAX;
    std::vector<uint8_t> first;
    std::unique_ptr<FileScore> score;
    if (hooks.result != nullptr) {
        score = std::make_unique<FileScore>(plan);
    }
    const bool palettes = plan.kind == PixelKind::Palette16;
    for (size_t r = 0; r < shown.size(); r++) {
        if (settings.stop != nullptr && settings.stop->load()) {
            error = kStoppedMessage;
            return false;
        }
        if (hooks.progress) {
            hooks.progress((int)r + 1, (int)shown.size());
        }
        CodedFrame coded;
        const uint16_t* palette = nullptr;
        if (plan.closes(r)) {
            // The loop closes on exactly the picture the first record left,
            // in its colours; the records after the first then find the
            // palette they were coded in.
            if (palettes && plan.spans.size() > 1) {
                palette = plan.spans[0].palette.data();
                coder.setMapper(*plan.spans[0].mapper);
            }
            coded = coder.code(nullptr, first, CodeMode::Exact);
        } else if (shown[r] != current) {
            current = shown[r];
            if (!pictures.start(r, error)) {
                return false;
            }
            const PaletteSpan& span = plan.spans[plan.spanOf(r)];
            if (palettes && span.firstRecord == r) {
                palette = span.palette.data();
                coder.setMapper(*span.mapper);
            }
            coded = coder.code(&pictures.fitted(), pictures.values(),
                               r == 0 ? CodeMode::First : CodeMode::Update, pictures.changed());
        } else {
            // A picture shown for several records is refined in each, where
            // it changed: what it did not change stays as it is.
            coded = coder.code(&pictures.fitted(), pictures.values(), CodeMode::Update,
                               pictures.changed());
        }
        if (settings.stop != nullptr && settings.stop->load()) {
            error = kStoppedMessage; // the frame may be unfinished
            return false;
        }
        if (r == 0) {
            first = coder.decoded();
        }
        if (score != nullptr) {
            score->add(r, pictures.fitted(), coder.bitmap());
        }
        writer.addRecord(palette, coded.data, plan.mono, coded.monoRaw);
        if (hooks.record) {
            hooks.record(shown[r], coder.bitmap());
        }
        if (hooks.bitmaps != nullptr) {
            hooks.bitmaps->push_back(coder.bitmap());
        }
        if (hooks.stopEarly && r + 1 < shown.size() && hooks.stopEarly(r + 1, sink.size())) {
            return true;
        }
    }
    writer.finish();
    pictures.finish();
    if (hooks.result != nullptr) {
        describe(plan, *score, *hooks.result);
    }
    return true;
}

FileScore scoreRecords(const Plan& plan, Pictures& pictures,
                       const std::vector<std::vector<uint16_t>>& bitmaps) {
    FileScore score(plan);
    std::string unused;
    size_t current = SIZE_MAX;
    pictures.rewind();
    for (size_t r = 0; r < bitmaps.size(); r++) {
        // The record closing a loop starts no picture: it scores as the first.
        if (!plan.closes(r) && plan.shown[r] != current) {
            current = plan.shown[r];
            pictures.start(r, unused); // kept: nothing is read
        }
        score.add(r, pictures.fitted(), bitmaps[r]);
    }
    return score;
}

} // namespace cvt
