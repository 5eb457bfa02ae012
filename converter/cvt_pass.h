// One coding of a device's file from start to end: what every coding of it
// shares (the plan: size, timeline, palettes), the pictures as the coder
// takes them, and how close the result is to the source.
#ifndef CVT_PASS_H
#define CVT_PASS_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cvt_coder.h"
#include "cvt_container.h"
#include "cvt_convert.h"
#include "cvt_pixels.h"
#include "tav_fidelity.h"

namespace cvt {

// The records coded in one set of colours, from firstRecord on: a 16-bit
// screen's palette (carried by its first record) and the mapping to it.
// Other screens have a single span and no palette.
struct PaletteSpan {
    size_t firstRecord = 0;
    std::vector<uint16_t> palette;
    std::unique_ptr<PixelMapper> mapper;
};

// What every coding of one device's file shares.
struct Plan {
    int width = 0, height = 0;
    int packLevel = 0, maxColours = 0, periodMs = 0;
    bool mono = false, looping = false;
    PixelKind kind = PixelKind::Rgb332;
    int bitsPerPixel = 8;
    int codingThreads = 1;
    std::vector<size_t> shown; // the source picture of each record
    std::vector<PaletteSpan> spans;

    // The span record r is coded in.
    size_t spanOf(size_t record) const;
    // Whether record r closes a loop (and so shows the first record again).
    bool closes(size_t record) const { return looping && record + 1 == shown.size(); }
};

// The size, the timeline and the colours of a device's file; a 16-bit
// screen's palettes are chosen from the pictures the file shows.
bool makePlan(const Clip& clip, const TargetDevice& device, const Settings& settings, Plan& plan,
              std::string& error);

// The pictures as the coder takes them: fitted to the screen, mapped to its
// colours, with the blocks that changed since the picture before. Read from
// the source on each pass, or, when the same file is coded several times
// and they fit in kKeptPictureBytes, read once and kept.
class Pictures {
public:
    static const size_t kKeptPictureBytes = 64u << 20;

    Pictures(const Clip& clip, const Settings& settings, const Plan& plan, bool keep);

    // Starts a pass over the records.
    void rewind();
    // The picture record r starts showing (r from 0, in order); false when
    // the source cannot be read after all.
    bool start(size_t r, std::string& error);
    // Ends a pass: what was kept serves the passes after it.
    void finish();
    // Whether every picture is held: passes read nothing.
    bool kept() const { return !mKept.empty(); }

    const Image& fitted() const { return mShown->fitted; }
    const std::vector<uint8_t>& values() const { return mShown->values; }
    // Per 4x4 block, whether the picture changed there; null: everywhere.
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
    std::shared_ptr<Entry> mCurrent;
    size_t mCurrentSpan = 0;
    const Entry* mShown = nullptr;
    std::map<size_t, std::shared_ptr<Entry>> mFilling, mKept;
};

// A file's fidelity, record by record: what the screen shows after each
// against the picture it stands for; the record that closes a loop shows
// the first picture again, and scores as the first record did.
class FileScore {
public:
    explicit FileScore(const Plan& plan) : mPlan(plan) {}
    // bitmap: what the decoder's bitmap holds after record r.
    void add(size_t r, const Image& fitted, const std::vector<uint16_t>& bitmap);
    const tav::Fidelity& fidelity() const { return mFile; }
    const tav::Banding& banding() const { return mBanding; }

private:
    const Plan& mPlan;
    tav::Fidelity mFile, mFirst;
    tav::Banding mBanding, mFirstBanding;
};

// How one pass reports. progress: after each record started. record: what
// the bitmap holds after each record, and the source picture it shows.
// stopEarly: told after each record how many records and bytes there are;
// a pass it answers true is left unfinished (and still succeeds). bitmaps:
// receives what the bitmap holds after each record. result: frames, pack
// level and fidelity of a finished pass.
struct PassHooks {
    std::function<void(int frame, int frames)> progress;
    RecordCallback record;
    std::function<bool(size_t records, size_t bytes)> stopEarly;
    std::vector<std::vector<uint16_t>>* bitmaps = nullptr;
    DeviceResult* result = nullptr;
};

// One coding of the file at one trade. False (with a message) when the
// source cannot be read after all, or the conversion was stopped.
bool codePass(const Plan& plan, const Settings& settings, Pictures& pictures,
              const CodingQuality& quality, ByteSink& sink, const PassHooks& hooks,
              std::string& error);

// A whole file's fidelity from what the bitmap holds after each record, on
// pictures already kept.
FileScore scoreRecords(const Plan& plan, Pictures& pictures,
                       const std::vector<std::vector<uint16_t>>& bitmaps);

// Fills a result's frames, pack level and fidelity figures.
void describe(const Plan& plan, const FileScore& score, DeviceResult& result);

} // namespace cvt

#endif
