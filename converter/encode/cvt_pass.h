// One coding of a device's file from start to end, by its plan
// (cvt_plan.h): the pictures as the coder takes them, the records written,
// and how close the result is to the source.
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
#include "cvt_plan.h"
#include "cvt_result.h"
#include "tav_fidelity.h"

namespace cvt {

// The pictures as the coder takes them: fitted to the screen, mapped to its
// colours, with the blocks that changed since the picture before. Read from
// the source on each pass, or, when the same file is coded several times
// and they fit in kKeptPictureBytes, read once and kept.
class Pictures {
public:
    static const size_t kKeptPictureBytes = 64u << 20;

    Pictures(const Clip& clip, const CodingPlan& plan, bool keep);

    // Starts a pass over the records.
    void rewind();
    // The picture record r starts showing (r from 0, in order); false when
    // the source cannot be read after all.
    bool start(size_t r, std::string& error);
    // Ends a pass: what was kept serves the passes after it.
    void finish();
    // Whether every picture is held: passes read nothing.
    bool kept() const { return !mKept.empty(); }
    // The mapping to a span's colours, made now if it is not held. Only the
    // two asked for last are held (the coder may still hold the one before),
    // so that memory does not grow with the palettes of a long clip.
    const PixelMapper& mapper(size_t span);

    const Image& fitted() const { return mShown->fitted; }
    const std::vector<uint8_t>& values() const { return mShown->values; }
    // Per 4x4 block, whether the picture changed there; null: everywhere.
    const std::vector<uint8_t>* changed() const { return mShown->all ? nullptr : &mShown->changed; }

private:
    struct MappedPicture {
        Image fitted;
        std::vector<uint8_t> values;
        std::vector<uint8_t> changed;
        bool all = true;
    };
    const Clip& mClip;
    const CodingPlan& mPlan;
    bool mKeep = false;
    std::unique_ptr<PictureCursor> mSource;
    std::shared_ptr<MappedPicture> mCurrent;
    size_t mCurrentSpan = 0;
    const MappedPicture* mShown = nullptr;
    std::map<size_t, std::shared_ptr<MappedPicture>> mFilling, mKept;
    // The mappings held, the last asked for first.
    std::vector<std::pair<size_t, std::unique_ptr<PixelMapper>>> mMappers;
};

// Adds one picture to a fidelity sum (and, when given, to a banding
// figure): a source picture fitted to the screen against what a bitmap of
// this kind shows (a monochrome screen is measured on luma).
void addFidelity(tav::Fidelity& fidelity, PixelKind kind, const Image& fitted,
                 const std::vector<uint16_t>& bitmap, tav::Banding* banding = nullptr);
// A file's fidelity, record by record: what the screen shows after each
// against the picture it stands for; the record that closes a loop shows
// the first picture again, and scores as the first record did.
class FileScore {
public:
    explicit FileScore(const CodingPlan& plan) : mPlan(plan) {}
    // bitmap: what the decoder's bitmap holds after record r.
    void add(size_t r, const Image& fitted, const std::vector<uint16_t>& bitmap);
    const tav::Fidelity& fidelity() const { return mFile; }
    const tav::Banding& banding() const { return mBanding; }

private:
    const CodingPlan& mPlan;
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
bool codePass(const CodingPlan& plan, Pictures& pictures, const CodingQuality& quality,
              ByteSink& sink, const PassHooks& hooks, std::string& error);

// A whole file's fidelity from what the bitmap holds after each record, on
// pictures already kept.
FileScore scoreRecords(const CodingPlan& plan, Pictures& pictures,
                       const std::vector<std::vector<uint16_t>>& bitmaps);

// The bits a channel the header names for a pixel kind (RGB565's 5, 6, 5;
// RGB332's 3, 3, 2; ...): the decoder does not read them, and they tell
// the two 8-bit kinds apart.
void channelBits(PixelKind kind, uint8_t* bits);

// Fills a result's frames, pack level and fidelity figures.
void describe(const CodingPlan& plan, const FileScore& score, DeviceResult& result);

} // namespace cvt

#endif
