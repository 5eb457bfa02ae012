#include "cvt_convert.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "cvt_coder.h"
#include "cvt_folder.h"
#include "cvt_gif.h"
#include "cvt_limits.h"
#include "cvt_pixels.h"
#include "cvt_yuv.h"
#include "tav_manifest.h"
#include "vid_tag.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

// Which source picture each output frame shows, sampled at a fixed period;
// empty when there would be more frames than an animation may have.
std::vector<size_t> timeline(const Clip& clip, int framesPerSecond, int& periodMs) {
    long total = 0;
    int shortest = INT32_MAX;
    for (int d : clip.delaysMs) {
        total += d;
        shortest = std::min(shortest, d);
    }
    periodMs = framesPerSecond > 0 ? std::max(1, (int)(1000.0 / framesPerSecond + 0.5)) : shortest;
    std::vector<size_t> shown;
    size_t picture = 0;
    long pictureEnd = clip.delaysMs[0];
    // One record more closes a loop.
    if ((total + periodMs - 1) / periodMs + 1 > (long)kMaxFrames) {
        return shown;
    }
    for (long t = 0; t < total; t += periodMs) {
        while (t >= pictureEnd && picture + 1 < clip.count()) {
            pictureEnd += clip.delaysMs[++picture];
        }
        shown.push_back(picture);
    }
    return shown;
}

// Which 4x4 blocks of `now` differ from `before`, counting the two pixels
// around each block that dithering looks at. False when the pictures are
// not comparable.
bool changedBlocks(const Image& before, const Image& now, std::vector<uint8_t>& changed) {
    if (before.width != now.width || before.height != now.height) {
        return false;
    }
    const int blocksX = (now.width + 3) / 4, blocksY = (now.height + 3) / 4;
    changed.assign((size_t)blocksX * blocksY, 0);
    for (int by = 0; by < blocksY; by++) {
        const int y0 = std::max(0, by * 4 - 2), y1 = std::min(now.height, by * 4 + 6);
        for (int bx = 0; bx < blocksX; bx++) {
            const int x0 = std::max(0, bx * 4 - 2), x1 = std::min(now.width, bx * 4 + 6);
            for (int y = y0; y < y1; y++) {
                if (memcmp(before.at(x0, y), now.at(x0, y), (size_t)(x1 - x0) * 4) != 0) {
                    changed[(size_t)by * blocksX + bx] = 1;
                    break;
                }
            }
        }
    }
    return true;
}

} // namespace

bool openSource(const Settings& s, Clip& clip, std::string& error) {
    std::error_code ec;
    if (!fs::is_regular_file(s.sourcePath, ec)) {
        error = s.sourcePath + ": no such file";
        return false;
    }
    bool ok;
    if (isGif(s.sourcePath)) {
        ok = openGif(s.sourcePath, clip, error);
    } else if (isY4m(s.sourcePath)) {
        ok = openY4m(s.sourcePath, clip, error);
    } else {
        std::string ext = fs::path(s.sourcePath).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext != ".yuv") {
            error = s.sourcePath + ": not a GIF, Y4M or raw YUV (.yuv) file";
            return false;
        }
        ok = openRawYuv(s.sourcePath, s.width, s.height, clip, error);
    }
    if (ok && !s.alphaPath.empty()) {
        ok = applyAlpha(s.alphaPath, clip, error);
    }
    return ok;
}

bool readSource(const Settings& s, Clip& clip, std::string& error) {
    return openSource(s, clip, error) && clip.load(error);
}

namespace {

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

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

} // namespace

int packLevelFor(int compression) {
    static const int levels[8] = {2, 2, 3, 4, 5, 6, 8, 9};
    return levels[std::clamp(compression, 1, 7)];
}

int packLevelFor(const TargetDevice& device, const Settings& settings) {
    return device.kind == PixelKind::Mono ? VID_LEVEL_FRAME_RUNS
                                          : packLevelFor(settings.compression);
}

const char* const kStoppedMessage = "the conversion was cancelled";

namespace {

bool stopped(const Settings& s) {
    return s.stop != nullptr && s.stop->load();
}

} // namespace

std::string stemOf(const std::string& path) {
    return fs::path(path).stem().string();
}

std::vector<size_t> recordPictures(const Clip& clip, const Settings& settings) {
    int periodMs = 0;
    std::vector<size_t> shown = timeline(clip, settings.framesPerSecond, periodMs);
    if (clip.looping && shown.size() > 1) {
        shown.push_back(shown.front());
    }
    return shown;
}

namespace {

// What every coding of one device's file shares.
struct Plan {
    int width = 0, height = 0;
    int packLevel = 0, maxColours = 0, periodMs = 0;
    bool mono = false, looping = false;
    std::vector<size_t> shown; // the source picture of each record
    std::vector<uint16_t> palette;
    std::unique_ptr<PixelMapper> mapper;
};

bool makePlan(const Clip& clip, const TargetDevice& device, const Settings& settings, Plan& plan,
              std::string& error) {
    plan.width = settings.width > 0 ? settings.width : device.width;
    plan.height = settings.height > 0 ? settings.height : device.height;
    plan.mono = device.kind == PixelKind::Mono;
    plan.packLevel = packLevelFor(device, settings);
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
    // A 16-bit device's palette comes from every picture the file shows;
    // pictures are fitted to the screen again when they are coded, so only
    // one is held at a time.
    if (device.kind == PixelKind::Palette16) {
        std::unique_ptr<PictureCursor> source = clip.cursor();
        Image picture;
        PaletteBuilder builder(settings.channelBits);
        std::vector<bool> seen(clip.count(), false);
        for (size_t n : plan.shown) {
            if (!seen[n]) {
                seen[n] = true;
                if (!source->picture(n, picture, error)) {
                    return false;
                }
                builder.add(fitInto(picture, plan.width, plan.height, settings.scaling));
            }
        }
        plan.palette = builder.build();
    }
    plan.mapper = std::make_unique<PixelMapper>(device.kind, settings.quality, settings.channelBits,
                                                plan.palette);
    return true;
}

// The pictures as the coder takes them: fitted to the screen, mapped to its
// colours, with the blocks that changed since the record before. Read from
// the source on each pass, or, when the same file is coded several times
// and they fit in kKeptPictureBytes, read once and kept.
class Pictures {
public:
    static const size_t kKeptPictureBytes = 64u << 20;

    Pictures(const Clip& clip, const Settings& settings, const Plan& plan, bool keep)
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

    // Starts a pass over the records.
    void rewind() {
        if (!mKept.empty()) {
            return;
        }
        mSource = mClip.cursor();
        mCurrent.reset();
    }

    // The picture record r starts showing (r from 0, in order); false when
    // the source cannot be read after all.
    bool start(size_t r, std::string& error) {
        if (!mKept.empty()) {
            mShown = mKept.at(r).get();
            return true;
        }
        if (!mSource->picture(mPlan.shown[r], mRead, error)) {
            return false;
        }
        // A fresh entry each picture, so that one kept is never copied;
        // unchanged blocks keep the values the last picture mapped.
        auto next = std::make_shared<Entry>();
        next->fitted = fitInto(mRead, mPlan.width, mPlan.height, mSettings.scaling);
        next->all =
            mCurrent == nullptr || !changedBlocks(mCurrent->fitted, next->fitted, next->changed);
        if (!next->all) {
            next->values = mKeep ? mCurrent->values : std::move(mCurrent->values);
        }
        mPlan.mapper->map(next->fitted, next->values, next->all ? nullptr : &next->changed);
        if (mKeep) {
            mFilling.emplace(r, next);
        }
        mCurrent = std::move(next);
        mShown = mCurrent.get();
        return true;
    }

    // Ends a pass: what was kept serves the passes after it.
    void finish() {
        if (mKeep && mKept.empty()) {
            mKept = std::move(mFilling);
            mSource.reset();
        }
    }

    // Whether every picture is held: passes read nothing.
    bool kept() const { return !mKept.empty(); }

    const Image& fitted() const { return mShown->fitted; }
    const std::vector<uint8_t>& values() const { return mShown->values; }
    // Null: every block changed.
    const std::vector<uint8_t>* changed() const { return mShown->all ? nullptr : &mShown->changed; }

private:
    struct Entry {
        Image fitted;
        std::vector<uint8_t> values;
        std::vector<uint8_t> changed;
        bool all = true;
    };
    const Clip& mClip;
    const Settings& mSettings;
    const Plan& mPlan;
    bool mKeep = false;
    std::unique_ptr<PictureCursor> mSource;
    Image mRead;
    std::shared_ptr<Entry> mCurrent;
    const Entry* mShown = nullptr;
    std::map<size_t, std::shared_ptr<Entry>> mFilling, mKept;
};

// A file's fidelity, record by record: what the screen shows after each
// against the picture it stands for; the record that closes a loop shows
// the first picture again, and scores as the first record did.
class FileScore {
public:
    FileScore(const TargetDevice& device, const Plan& plan)
        : mScreen(device.kind, plan.palette), mPlan(plan) {}

    void add(size_t r, const Image& fitted, const std::vector<uint8_t>& decoded) {
        if (mPlan.looping && r + 1 == mPlan.shown.size()) {
            mFile.add(mFirst);
            return;
        }
        Fidelity f;
        for (size_t i = 0; i < decoded.size(); i++) {
            f.add(&fitted.rgba[i * 4], mScreen.shown(decoded[i]));
        }
        mFile.add(f);
        if (r == 0) {
            mFirst = f;
        }
    }
    double psnr() const { return mFile.psnr(); }

private:
    const DeviceColours mScreen;
    const Plan& mPlan;
    Fidelity mFile, mFirst;
};

// Tries a budgeted file may take after the first, halving the steps
// between too large and fitting each time; a file within 1/kCloseEnough of
// its budget ends the search.
const int kBudgetProbes = 5;
const uint64_t kCloseEnough = 50;
// A try past half its records whose size foretells a file under this share
// of the budget stops there: a finer step is tried next all the same.
const double kWellUnder = 0.85;

// One coding of the file at one trade. With stopEarly, told after each
// record how many records and bytes there are, a pass it answers true is
// left unfinished (and still succeeds). With decodedOut, what the screen
// holds after each record.
bool codePass(const Plan& plan, const TargetDevice& device, const Settings& settings,
              Pictures& pictures, const CodingQuality& quality, ByteSink& sink,
              const std::function<void(int, int)>& progress,
              const std::function<void(size_t, const std::vector<uint8_t>&)>& record,
              DeviceResult* result, std::string& error,
              const std::function<bool(size_t, size_t)>& stopEarly,
              std::vector<std::vector<uint8_t>>* decodedOut = nullptr) {
    const std::vector<size_t>& shown = plan.shown;
    BlockCoder coder(plan.width, plan.height, plan.mapper->colours(), plan.packLevel,
                     plan.maxColours, quality);

    AnimationHeader header;
    header.frames = (uint32_t)shown.size();
    header.width = (uint16_t)plan.width;
    header.height = (uint16_t)plan.height;
    channelBits(device.kind, header.channelBits);
    header.packLevel = (uint8_t)plan.packLevel;
    header.msPerFrame = (uint16_t)std::min(plan.periodMs, 65535);
    header.deviceBpp = plan.mono ? 1 : (uint8_t)device.bitsPerPixel;
    header.looping = plan.looping;
    AnimationWriter writer(sink, header);

    pictures.rewind();
    size_t current = SIZE_MAX;
    std::vector<uint8_t> first;
    std::unique_ptr<FileScore> score;
    if (result != nullptr) {
        score = std::make_unique<FileScore>(device, plan);
    }
    for (size_t r = 0; r < shown.size(); r++) {
        if (stopped(settings)) {
            error = kStoppedMessage;
            return false;
        }
        progress((int)r + 1, (int)shown.size());
        CodedFrame coded;
        const bool closing = plan.looping && r + 1 == shown.size();
        if (closing) {
            // The loop closes on exactly the picture the first record left.
            coded = coder.code(nullptr, first, CodeMode::Exact);
        } else if (shown[r] != current) {
            current = shown[r];
            if (!pictures.start(r, error)) {
                return false;
            }
            coded = coder.code(&pictures.fitted(), pictures.values(),
                               r == 0 ? CodeMode::First : CodeMode::Update, pictures.changed());
        } else {
            // A picture shown for several records is refined in each.
            coded = coder.code(&pictures.fitted(), pictures.values(), CodeMode::Update);
        }
        if (r == 0) {
            first = coder.decoded();
        }
        if (score != nullptr) {
            score->add(r, pictures.fitted(), coder.decoded());
        }
        const bool withPalette = r == 0 && device.kind == PixelKind::Palette16;
        writer.addRecord(withPalette ? plan.palette.data() : nullptr, coded.data, plan.mono,
                         coded.monoRaw);
        if (record) {
            record(shown[r], coder.decoded());
        }
        if (decodedOut != nullptr) {
            decodedOut->push_back(coder.decoded());
        }
        if (stopEarly && r + 1 < shown.size() && stopEarly(r + 1, sink.size())) {
            return true;
        }
    }
    writer.finish();
    pictures.finish();
    if (result != nullptr) {
        result->frames = (int)shown.size();
        result->packLevel = plan.packLevel;
        result->psnr = score->psnr();
    }
    return true;
}

// A whole file's fidelity from what the screen holds after each record,
// on pictures already kept.
double scoreRecords(const Plan& plan, const TargetDevice& device, Pictures& pictures,
                    const std::vector<std::vector<uint8_t>>& decoded) {
    FileScore score(device, plan);
    std::string unused;
    size_t current = SIZE_MAX;
    pictures.rewind();
    for (size_t r = 0; r < decoded.size(); r++) {
        // The record closing a loop starts no picture: it scores as the first.
        const bool closing = plan.looping && r + 1 == plan.shown.size();
        if (!closing && plan.shown[r] != current) {
            current = plan.shown[r];
            pictures.start(r, unused); // kept: nothing is read
        }
        score.add(r, pictures.fitted(), decoded[r]);
    }
    return score.psnr();
}

} // namespace

bool encodeTo(const Clip& clip, const TargetDevice& device, const Settings& settings,
              ByteSink& sink, const std::function<void(int, int)>& progress,
              const std::function<void(size_t, const std::vector<uint8_t>&)>& record,
              std::vector<uint16_t>* paletteOut, DeviceResult* result, std::string& error) {
    Plan plan;
    if (!makePlan(clip, device, settings, plan, error)) {
        return false;
    }
    if (paletteOut != nullptr) {
        *paletteOut = plan.palette;
    }
    const uint64_t budget = settings.maxBytes;
    Pictures pictures(clip, settings, plan, budget > 0);
    if (budget == 0) {
        return codePass(plan, device, settings, pictures, codingQualityFor(settings.quality), sink,
                        progress, record, result, error, nullptr);
    }

    // The finest step of the trade ladder whose file fits: the quality's own
    // trade first (most budgets are met at once), then halving the steps
    // between the last too large and the first that fits, until one fits
    // within a few bytes of the budget. The steps tried depend only on which
    // fitted, so a larger budget never ends on a coarser step. A try stops
    // as soon as it is over the budget, or, past half the records, once it
    // is bound to end well under it (as the first try grew from there): to
    // go finer, that is all the search needs to know; the one chosen is
    // finished afterwards. Once the pictures are kept, a try keeps what the
    // screen shows after each record instead of scoring it: only the one
    // chosen is scored.
    struct Try {
        std::vector<uint8_t> file;
        double psnr = 0;                           // scored as coded, before the pictures were kept
        std::vector<std::vector<uint8_t>> decoded; // else, to score if chosen
        bool whole = false;                        // else stopped, well under the budget
    };
    std::map<double, Try> tries;
    std::vector<size_t> firstSizes; // the first try's size after each record
    bool ok = true;
    auto fits = [&](double step, bool mayStopUnder) {
        Try& t = tries[step];
        t.decoded.clear();
        MemorySink memory(t.file);
        const bool late = pictures.kept();
        const size_t records = plan.shown.size();
        bool under = false;
        DeviceResult scored;
        ok = codePass(
            plan, device, settings, pictures, codingTrade(settings.quality, step), memory, progress,
            nullptr, late ? nullptr : &scored, error,
            [&](size_t coded, size_t bytes) {
                if (step == 0) {
                    firstSizes.push_back(bytes);
                    return false;
                }
                if (bytes > budget) {
                    return true; // too large already: the rest would not change that
                }
                under = mayStopUnder && late && coded * 2 >= records &&
                        coded <= firstSizes.size() &&
                        (double)bytes * (double)tries.at(0).file.size() /
                                (double)std::max<size_t>(1, firstSizes[coded - 1]) <=
                            kWellUnder * (double)budget;
                return under;
            },
            late ? &t.decoded : nullptr);
        t.whole = ok && !under && t.file.size() <= budget;
        t.psnr = scored.psnr;
        if (!t.whole) {
            t.decoded.clear();
        }
        return ok && (under || t.whole);
    };
    double fitting = -1;
    if (fits(0, false)) {
        fitting = 0;
    } else if (ok) {
        const double graded = kTradeSteps - 2; // the last step before the coarsest
        double tooLarge = 0, above = graded;
        std::set<double> fitted;
        for (int probe = 0; probe < kBudgetProbes && ok; probe++) {
            const double step = (tooLarge + above) / 2;
            if (fits(step, true)) {
                above = step;
                fitted.insert(step);
                const Try& t = tries.at(step);
                if (t.whole && t.file.size() >= budget - budget / kCloseEnough) {
                    break; // a finer step could gain only a few bytes
                }
            } else {
                tooLarge = step;
            }
        }
        // The finest that fitted, finished if it was stopped under the
        // budget; should it not fit after all, the next coarser.
        for (double step : fitted) {
            if (!ok || tries.at(step).whole || fits(step, false)) {
                fitting = step;
                break;
            }
        }
        for (double last : {graded, (double)(kTradeSteps - 1)}) {
            if (ok && fitting < 0 && fits(last, false)) {
                fitting = last;
            }
        }
        if (ok && fitting < 0) {
            // Coded whole (no early stop) to say how small it can get.
            std::vector<uint8_t> smallest;
            MemorySink memory(smallest);
            if (codePass(plan, device, settings, pictures,
                         codingTrade(settings.quality, kTradeSteps - 1), memory, progress, nullptr,
                         nullptr, error, nullptr)) {
                error = device.id + ": no coding fits the budget of " + std::to_string(budget) +
                        " bytes; the smallest file it can have is " +
                        std::to_string(smallest.size()) + " bytes";
            }
            return false;
        }
    }
    if (!ok) {
        return false;
    }
    const Try& chosen = tries.at(fitting);
    if (record) {
        // Tries keep no per-record pictures: the chosen one is coded again
        // for whoever wants them.
        if (!codePass(plan, device, settings, pictures, codingTrade(settings.quality, fitting),
                      sink, progress, record, result, error, nullptr)) {
            return false;
        }
    } else {
        sink.append(chosen.file.data(), chosen.file.size());
        if (result != nullptr) {
            result->frames = (int)plan.shown.size();
            result->packLevel = plan.packLevel;
            result->psnr = chosen.decoded.empty()
                               ? chosen.psnr
                               : scoreRecords(plan, device, pictures, chosen.decoded);
        }
    }
    if (result != nullptr) {
        result->budget = budget;
    }
    return true;
}

DeviceAnimation encode(const Clip& clip, const TargetDevice& device, const Settings& settings,
                       const std::function<void(int, int)>& progress) {
    DeviceAnimation anim;
    anim.width = settings.width > 0 ? settings.width : device.width;
    anim.height = settings.height > 0 ? settings.height : device.height;
    MemorySink sink(anim.file);
    std::string error;
    if (!encodeTo(
            clip, device, settings, sink, progress,
            [&](size_t picture, const std::vector<uint8_t>& values) {
                anim.pictures.push_back(picture);
                anim.decodedFrames.push_back(values);
            },
            &anim.palette, nullptr, error)) {
        anim = DeviceAnimation(); // a source that fails when read gives no file
    }
    return anim;
}

namespace {

// Codes every device into its staged file, side by side on the machine's
// cores. False with an error line per failed device's first failure.
bool encodeDevices(const Clip& clip, const Settings& s, const std::vector<TargetDevice>& devices,
                   const std::vector<std::string>& stagedPaths,
                   const std::vector<std::string>& finalPaths, const ProgressCallback& progress,
                   std::vector<DeviceResult>& results, std::vector<std::string>& errors) {
    std::vector<char> failed(devices.size(), 0);
    std::vector<std::string> readErrors(devices.size());
    std::mutex reporting;
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t d = next++; d < devices.size(); d = next++) {
            FileSink out(stagedPaths[d]);
            const bool encoded = encodeTo(
                clip, devices[d], s, out,
                [&](int frame, int frames) {
                    if (progress) {
                        Progress p;
                        p.device = d + 1;
                        p.devices = devices.size();
                        p.deviceId = devices[d].id;
                        p.frame = frame;
                        p.frames = frames;
                        std::lock_guard<std::mutex> lock(reporting);
                        progress(p);
                    }
                },
                nullptr, nullptr, &results[d], readErrors[d]);
            results[d].deviceId = devices[d].id;
            results[d].bytes = out.size();
            failed[d] = !out.close() || !encoded;
        }
    };
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>(devices.size(), s.jobs > 0 ? (size_t)s.jobs : cores);
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; t++) {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& t : pool) {
        t.join();
    }
    for (size_t d = 0; d < devices.size(); d++) {
        if (failed[d]) {
            errors.push_back(!readErrors[d].empty() ? readErrors[d]
                                                    : finalPaths[d] + ": cannot be written");
            return false;
        }
    }
    return true;
}

// The animation manifest: the settings the caller passed, then a line per
// device.
std::string manifestText(const Settings& s, const std::vector<TargetDevice>& devices,
                         const std::vector<std::string>& names) {
    using namespace tav;
    std::error_code ec;
    std::string text = "# Tavisto animation manifest\n";
    text += manifestSettingLine(kManifestVideoFile, fs::absolute(s.sourcePath, ec).string());
    text += manifestSettingLine(kManifestOutputPath, ".");
    if (!s.alphaPath.empty()) {
        text += manifestSettingLine(kManifestAlphaFile, s.alphaPath);
    }
    if (!s.resourceId.empty()) {
        text += manifestSettingLine(kManifestResourceId, s.resourceId);
    }
    if (s.width > 0 && s.height > 0) {
        text += manifestSettingLine(kManifestResolution,
                                    std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    if (s.qualitySet) {
        text += manifestSettingLine(kManifestImageQuality, std::to_string(s.quality));
    }
    if (s.fpsSet) {
        text += manifestSettingLine(kManifestFrameRate, std::to_string(s.framesPerSecond));
    }
    if (s.depthSet) {
        text += manifestSettingLine(kManifestColorDepth, std::to_string(s.channelBits));
    }
    if (s.scalingSet) {
        text += manifestSettingLine(kManifestScalingQuality, std::to_string((int)s.scaling));
    }
    if (s.compressionSet) {
        text += manifestSettingLine(kManifestCompression, std::to_string(s.compression));
    }
    if (s.maxBytes > 0) {
        text += manifestSettingLine(kManifestByteBudget, std::to_string(s.maxBytes));
    }
    for (size_t d = 0; d < devices.size(); d++) {
        text += manifestDeviceLine(devices[d].partNumber, names[d]);
    }
    return text;
}

// The resource file that declares the animation under the caller's id.
std::string resourceText(const Settings& s, const std::string& stem,
                         const std::vector<TargetDevice>& devices,
                         const std::vector<std::string>& names) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<resources>\n  <animation id=\"" +
        xmlEscape(s.resourceId) + "\" manifest=\"" + xmlEscape(stem) + ".tvm\">\n";
    for (size_t d = 0; d < devices.size(); d++) {
        xml += "    <device partNumber=\"" + xmlEscape(devices[d].partNumber) + "\" file=\"" +
               xmlEscape(names[d]) + "\"/>\n";
    }
    return xml + "  </animation>\n</resources>\n";
}

} // namespace

bool convert(const Settings& s, const std::vector<TargetDevice>& devices,
             std::vector<std::string>& errors, const ProgressCallback& progress,
             std::vector<DeviceResult>* resultsOut) {
    std::string error;
    Clip clip;
    if (!openSource(s, clip, error)) {
        errors.push_back(error);
        return false;
    }
    std::error_code ec;
    fs::create_directories(s.outputDir, ec);
    if (!fs::is_directory(s.outputDir, ec)) {
        errors.push_back(s.outputDir + ": the output folder cannot be created");
        return false;
    }

    // Everything is staged first: a conversion that fails at any point, or
    // is killed, leaves the folder as it was (what was staged goes with the
    // transaction).
    FolderTransaction folder(s.outputDir);
    if (!folder.open(error)) {
        errors.push_back(error);
        return false;
    }
    auto pathOf = [&](const std::string& name) { return (fs::path(s.outputDir) / name).string(); };
    const std::string stem = stemOf(s.sourcePath);
    std::vector<std::string> names, staged, finals;
    for (const TargetDevice& device : devices) {
        names.push_back(stem + "_" + device.id + ".bin");
        staged.push_back(folder.stage(names.back()));
        finals.push_back(pathOf(names.back()));
    }
    std::vector<DeviceResult> results(devices.size());
    if (!encodeDevices(clip, s, devices, staged, finals, progress, results, errors)) {
        return false;
    }
    for (size_t d = 0; d < devices.size(); d++) {
        results[d].fileName = names[d];
    }

    auto writeFile = [&](const std::string& name, const std::string& text) {
        FileSink out(folder.stage(name));
        out.append((const uint8_t*)text.data(), text.size());
        if (!out.close()) {
            errors.push_back(pathOf(name) + ": cannot be written");
            return false;
        }
        return true;
    };
    if (s.writeManifest && !writeFile(stem + ".tvm", manifestText(s, devices, names))) {
        return false;
    }
    if (!s.resourceId.empty() &&
        !writeFile(stem + "_resource.xml", resourceText(s, stem, devices, names))) {
        return false;
    }
    // Past this point the switch-over runs to its end: a stop now would
    // leave the caller unsure which folder it has.
    if (stopped(s)) {
        errors.push_back(kStoppedMessage);
        return false;
    }
    if (!folder.commit(error)) {
        errors.push_back(error);
        return false;
    }
    if (resultsOut != nullptr) {
        *resultsOut = std::move(results);
    }
    return true;
}

} // namespace cvt
