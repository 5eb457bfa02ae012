#include "cvt_budget.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace cvt {

namespace {

// Tries a budgeted file may take after the first, halving the steps
// between too large and fitting each time; a file within 1/kCloseEnough of
// its budget ends the search.
const int kBudgetProbes = 5;
const uint64_t kCloseEnough = 50;
// A try past half its records whose size foretells a file under this share
// of the budget stops there: a finer step is tried next all the same.
const double kWellUnder = 0.85;

// The search's progress as one count of the file's records, never going
// back: the first try fills the first half, each later try half of what is
// left, and the end fills the rest. (Restarting the count for every try
// looked like a stall on a terminal, and sent the window's gauge back.)
class SearchProgress {
public:
    SearchProgress(const std::function<void(int, int)>& out, size_t records)
        : mOut(out), mRecords((int)records) {}

    // The progress for the next try.
    std::function<void(int, int)> nextTry() {
        if (!mOut) {
            return nullptr;
        }
        const double from = 1 - mLeft, to = 1 - mLeft / 2;
        mLeft /= 2;
        return [this, from, to](int frame, int frames) {
            show(from + (to - from) * frame / std::max(1, frames));
        };
    }
    void done() { show(1); }

private:
    void show(double share) {
        const int frame = std::min(mRecords, (int)(share * mRecords));
        if (mOut && frame > mShown) {
            mShown = frame;
            mOut(frame, mRecords);
        }
    }

    const std::function<void(int, int)>& mOut;
    const int mRecords;
    double mLeft = 1; // the share of the count later tries fill
    int mShown = 0;
};

// One coding of the file, kept while the search goes on.
struct Try {
    std::vector<uint8_t> file;
    // Once the pictures are kept: what the bitmap holds after each record,
    // to score if chosen. (Before, a try is scored as it is coded.)
    std::vector<std::vector<uint16_t>> bitmaps;
    bool whole = false; // else stopped, well under the budget
};

// The search. The quality's own trade first (most budgets are met at
// once), then halving the steps between the last too large and the first
// that fits, until one fits within a few bytes of the budget. The steps
// tried depend only on which fitted, so a larger budget never ends on a
// coarser step. A try stops as soon as it is over the budget, or, past
// half the records, once it is bound to end well under it (as the first
// try grew from there): to go finer, that is all the search needs to know;
// the one chosen is finished afterwards. Once the pictures are kept, a try
// keeps what the screen shows after each record instead of scoring it:
// only the one chosen is scored.
class BudgetSearch {
public:
    BudgetSearch(const CodingPlan& plan, Pictures& pictures, SearchProgress& progress)
        : mPlan(plan), mPictures(pictures), mProgress(progress), mBudget(plan.maxBytes) {}

    // The finest step that fits, or -1; false when a pass failed.
    bool run(double& fitting, std::string& error) {
        fitting = -1;
        if (fits(0, false, error)) {
            fitting = 0;
            return true;
        }
        if (!mOk) {
            return false;
        }
        const double graded = kTradeSteps - 2; // the last step before the coarsest
        double tooLarge = 0, above = graded;
        std::set<double> fitted;
        // The lower qualities' own trades first, finest first: a budget one
        // of them meets is then met at least as well (below).
        for (int lower = mPlan.quality - 1; lower >= 1 && mOk; lower--) {
            const double anchor = tradeStepOf(mPlan.quality, lower);
            if (fits(anchor, false, error)) {
                above = anchor;
                fitted.insert(anchor);
                mAnchor = anchor;
                break;
            }
            tooLarge = anchor;
        }
        for (int probe = 0; probe < kBudgetProbes && mOk; probe++) {
            const double step = (tooLarge + above) / 2;
            if (fits(step, true, error)) {
                above = step;
                fitted.insert(step);
                const Try& t = mTries.at(step);
                if (t.whole && t.file.size() >= mBudget - mBudget / kCloseEnough) {
                    break; // a finer step could gain only a few bytes
                }
            } else {
                tooLarge = step;
            }
        }
        // The finest that fitted, finished if it was stopped under the
        // budget; should it not fit after all, the next coarser.
        for (double step : fitted) {
            if (!mOk || mTries.at(step).whole || fits(step, false, error)) {
                fitting = step;
                break;
            }
        }
        for (double last : {graded, (double)(kTradeSteps - 1)}) {
            if (mOk && fitting < 0 && fits(last, false, error)) {
                fitting = last;
            }
        }
        // A finer trade nearly always looks better, but not always: a lower
        // quality's own file that fits is never beaten by a worse-looking one.
        if (mOk && mAnchor >= 0 && fitting >= 0 && fitting < mAnchor &&
            seenOf(mAnchor) > seenOf(fitting)) {
            fitting = mAnchor;
        }
        return mOk;
    }

    const Try& chosen(double step) const { return mTries.at(step); }

private:
    // Codes the file at one step; true when it fits (or was stopped well
    // under the budget, when that may be).
    bool fits(double step, bool mayStopUnder, std::string& error) {
        Try& t = mTries[step];
        t.bitmaps.clear();
        MemorySink memory(t.file);
        const bool late = mPictures.kept();
        const size_t records = mPlan.pictureOfRecord.size();
        bool under = false;
        DeviceResult scored;
        PassHooks hooks;
        hooks.progress = mProgress.nextTry();
        hooks.result = late ? nullptr : &scored;
        hooks.bitmaps = late ? &t.bitmaps : nullptr;
        hooks.stopEarly = [&](size_t coded, size_t bytes) {
            if (step == 0) {
                mFirstSizes.push_back(bytes);
                return false;
            }
            if (bytes > mBudget) {
                return true; // too large already: the rest would not change that
            }
            under = mayStopUnder && late && coded * 2 >= records && coded <= mFirstSizes.size() &&
                    (double)bytes * (double)mTries.at(0).file.size() /
                            (double)std::max<size_t>(1, mFirstSizes[coded - 1]) <=
                        kWellUnder * (double)mBudget;
            return under;
        };
        mOk = codePass(mPlan, mPictures, mPlan.tradeAt(step), memory, hooks, error);
        t.whole = mOk && !under && t.file.size() <= mBudget;
        if (!late) {
            mScored[step] = scored;
        }
        if (!t.whole) {
            t.bitmaps.clear();
        }
        return mOk && (under || t.whole);
    }

    // A whole try's seen PSNR, scored now if it was coded with the pictures
    // kept.
    double seenOf(double step) {
        const Try& t = mTries.at(step);
        return t.bitmaps.empty() ? mScored.at(step).seenPsnr
                                 : scoreRecords(mPlan, mPictures, t.bitmaps).fidelity().seenPsnr();
    }

public:
    // The chosen try's figures, scored now if it was coded with the
    // pictures kept.
    void describeChosen(double step, DeviceResult& result) {
        const Try& t = mTries.at(step);
        if (t.bitmaps.empty()) {
            const DeviceResult& scored = mScored.at(step);
            result.frames = scored.frames;
            result.packLevel = scored.packLevel;
            result.seenPsnr = scored.seenPsnr;
            result.pixelPsnr = scored.pixelPsnr;
            result.banding = scored.banding;
        } else {
            describe(mPlan, scoreRecords(mPlan, mPictures, t.bitmaps), result);
        }
    }

private:
    const CodingPlan& mPlan;
    Pictures& mPictures;
    SearchProgress& mProgress;
    const uint64_t mBudget;
    std::map<double, Try> mTries;
    std::map<double, DeviceResult> mScored;
    std::vector<size_t> mFirstSizes; // the first try's size after each record
    double mAnchor = -1;             // the lower quality's trade that fitted, if any
    bool mOk = true;
};

} // namespace

bool fitBudget(const CodingPlan& plan, const TargetDevice& device, Pictures& pictures,
               ByteSink& sink, const PassHooks& hooks, std::string& error) {
    SearchProgress progress(hooks.progress, plan.pictureOfRecord.size());
    BudgetSearch search(plan, pictures, progress);
    double fitting = -1;
    if (!search.run(fitting, error)) {
        return false;
    }
    const uint64_t budget = plan.maxBytes;
    if (fitting < 0) {
        // Coded whole (no early stop) to say how small it can get.
        std::vector<uint8_t> smallest;
        MemorySink memory(smallest);
        PassHooks quiet;
        quiet.progress = progress.nextTry();
        if (codePass(plan, pictures, plan.tradeAt(kTradeSteps - 1), memory, quiet, error)) {
            error = device.id + ": no coding fits the budget of " + std::to_string(budget) +
                    " bytes; the smallest file it can have is " + std::to_string(smallest.size()) +
                    " bytes";
        }
        return false;
    }
    if (hooks.record) {
        // Tries keep no per-record pictures: the chosen one is coded again
        // for whoever wants them.
        PassHooks again;
        again.progress = progress.nextTry();
        again.record = hooks.record;
        again.result = hooks.result;
        if (!codePass(plan, pictures, plan.tradeAt(fitting), sink, again, error)) {
            return false;
        }
    } else {
        const Try& chosen = search.chosen(fitting);
        sink.append(chosen.file.data(), chosen.file.size());
        if (hooks.result != nullptr) {
            search.describeChosen(fitting, *hooks.result);
        }
    }
    if (hooks.result != nullptr) {
        hooks.result->budget = budget;
    }
    progress.done();
    return true;
}

} // namespace cvt
