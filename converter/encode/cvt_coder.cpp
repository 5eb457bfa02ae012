#include "cvt_coder.h"

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cvt_blocks.h"
#include "cvt_candidates.h"
#include "cvt_keep.h"
#include "cvt_parallel.h"
#include "cvt_wavefront.h"
#include "vid_tag.h"

namespace cvt {

BlockCoder::BlockCoder(int width, int height, const PixelMapper& mapper, int packLevel,
                       int maxColors, const CodingQuality& quality)
    : mWidth(width), mHeight(height), mThreads(1), mDecoded((size_t)width * height, 0),
      mBitmap((size_t)width * height, mapper.colours().bitmapValue(0)) {
    mRules.mapper = &mapper;
    mRules.colours = &mapper.colours();
    mRules.channels = mapper.colours().kind() == PixelKind::Mono ? 1 : 3;
    mRules.packLevel = packLevel;
    mRules.maxColors = std::clamp(maxColors, 2, (int)VID_MAX_COLORS);
    mRules.quality = quality;
    mRules.lambda = quality.lambda;
    // On a screen of few colours (steps of 36 and 85 levels) the dither is
    // coarse, and weighing bands as much as on a 16-bit screen takes more
    // from what is seen than it gives back: half as much there.
    mRules.bandWeight = quality.bandWeight * (mapper.fewColours() ? 0.5 : 1.0);
}

void BlockCoder::setMapper(const PixelMapper& mapper) {
    mRules.mapper = &mapper;
    mRules.colours = &mapper.colours();
    mColourEpoch++; // values remembered so far stand for other colours
}

uint64_t BlockCoder::pictureHash(const Image& picture, int x0, int y0) {
    // Each row's pixels eight bytes at a time, mixed by multiplication and
    // a shift (collisions are one in 2^64; the rows are the block's own).
    uint64_t h = 0x9e3779b97f4a7c15ull ^ (uint64_t)(x0 * 31 + y0);
    const int x1 = std::min(picture.width, x0 + 4), y1 = std::min(picture.height, y0 + 4);
    for (int y = y0; y < y1; y++) {
        const uint8_t* p = picture.at(x0, y);
        for (int i = 0; i < (x1 - x0) * 4; i += 8) {
            uint64_t word = 0;
            memcpy(&word, p + i, (size_t)std::min(8, (x1 - x0) * 4 - i));
            h = (h ^ word) * 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
    }
    return h | 1; // never 0: nothing remembered
}

void BlockCoder::remember(int bx, int by) {
    mRemembered[(size_t)by * ((mWidth + 3) / 4) + bx].nowRecords++;
}

const uint8_t* BlockCoder::recall(const FrameInput& frame, int bx, int by) {
    Remembered& r = mRemembered[(size_t)by * ((mWidth + 3) / 4) + bx];
    // The values the block holds are the ones coded (or kept) for the
    // picture it showed until now; they stand for it only in the palette
    // they were written in.
    const bool longer = r.now == r.stood
                            ? r.stoodColours == mColourEpoch
                            : r.nowRecords > r.stoodRecords || r.stoodColours != mColourEpoch;
    if (r.now != 0 && r.written == mColourEpoch && longer) {
        r.stoodRecords = r.now == r.stood ? std::max(r.stoodRecords, r.nowRecords) : r.nowRecords;
        r.stood = r.now;
        r.stoodColours = r.written;
        for (int i = 0; i < 16; i++) {
            const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
            r.values[i] = x < mWidth && y < mHeight ? mDecoded[(size_t)y * mWidth + x] : 0;
        }
    }
    r.now = pictureHash(*frame.picture, bx * 4, by * 4);
    r.nowRecords = 1;
    return r.now == r.stood && r.stoodColours == mColourEpoch ? r.values : nullptr;
}

CodedFrame BlockCoder::code(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                            const std::vector<uint8_t>* changed) {
    FrameInput frame;
    frame.width = mWidth;
    frame.height = mHeight;
    frame.picture = picture;
    frame.target = &target;
    frame.bitmap = &mBitmap;
    return mRules.colours->kind() == PixelKind::Mono ? codeMono(frame, mode, changed)
                                                     : codeColour(frame, mode, changed);
}

// What the blocks a frame will code are going to show is not known yet, and
// a guess (their targets' errors) misleads the choices around them more
// than it helps: they count as showing no error.
void BlockCoder::forgetErrors(const std::vector<uint8_t>* changed) {
    const size_t plane = (size_t)mWidth * mHeight;
    const bool all =
        changed == nullptr || std::find(changed->begin(), changed->end(), 0) == changed->end();
    const int blocksX = (mWidth + 3) / 4, blocksY = (mHeight + 3) / 4;
    if (mErrors.empty() || all) {
        mErrors.reset(mWidth, mHeight, mRules.channels);
        mSums.reset(blocksX, blocksY, mRules.channels);
        return;
    }
    // Rows of blocks touch only their own rows' errors: they go side by side.
    runParallel((size_t)blocksY, threadsForPicture(plane, (size_t)mThreads), [&](size_t by) {
        const float none[3][16] = {};
        const float nothing[3] = {0, 0, 0};
        for (int bx = 0; bx < blocksX; bx++) {
            if ((*changed)[by * blocksX + bx]) {
                mErrors.note(bx * 4, (int)by * 4, none);
                mSums.note(bx, (int)by, nothing);
            }
        }
    });
}

void BlockCoder::noteErrors(const Block& b, const uint8_t* values) {
    float e[3][16] = {};
    if (!b.errors(values, e)) {
        // A transparency the block cannot show: what it shows now counts.
        b.errors(nullptr, e);
    }
    mErrors.note(b.x0, b.y0, e);
    float sums[3] = {0, 0, 0};
    for (int c = 0; c < mRules.channels; c++) {
        for (int i = 0; i < 16; i++) {
            sums[c] += e[c][i];
        }
    }
    mSums.note(b.x0 / 4, b.y0 / 4, sums);
}

void BlockCoder::commit(const Block& b, const Choice& choice, bool lossy) {
    if (lossy) {
        noteErrors(b, choice.keep ? nullptr : choice.values);
    }
    if (choice.keep) {
        return;
    }
    for (int i = 0; i < 16; i++) {
        if (b.inside[i]) {
            const size_t p = (size_t)(b.y0 + i / 4) * mWidth + b.x0 + i % 4;
            mDecoded[p] = choice.values[i];
            mBitmap[p] = mRules.colours->bitmapValue(choice.values[i]);
        }
    }
    const size_t block = (size_t)(b.y0 / 4) * ((mWidth + 3) / 4) + b.x0 / 4;
    if (block < mRemembered.size()) {
        mRemembered[block].written = mColourEpoch;
    }
}

namespace {

// Whether the bitmap already shows these values at every pixel inside.
bool shows(const Block& b, const uint8_t values[16]) {
    for (int i = 0; i < 16; i++) {
        if (b.inside[i] && b.have[i] != b.colours->bitmapValue(values[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// One block of a colour frame, from what it should show to its coding.
void BlockCoder::codeBlock(const FrameInput& frame, int bx, int by, CodeMode mode,
                           const std::vector<uint8_t>* changed, RunWriter& runs) {
    const bool lossy = mode != CodeMode::Exact && frame.picture != nullptr;
    const size_t index = (size_t)by * ((mWidth + 3) / 4) + bx;
    if (mode == CodeMode::Update && changed != nullptr && !(*changed)[index]) {
        // Nothing new to say: what the block showed stands.
        if (lossy) {
            remember(bx, by);
        }
        runs.add(BlockCode());
        return;
    }
    Block b;
    const bool same = gatherBlock(mRules, frame, bx, by, b);
    Choice best;
    const bool skipStarts = runs.startsRun(TAG_SKIP);
    const uint8_t* before = lossy ? recall(frame, bx, by) : nullptr;
    if (same && mode != CodeMode::First) {
        // A skip: nothing could be better.
        best.keep = true;
    } else if (!lossy || before != nullptr) {
        // The target exactly, or what this picture showed before.
        memcpy(best.values, before != nullptr ? before : b.want, 16);
        best.keep = before != nullptr && mode != CodeMode::First && shows(b, before);
        if (!best.keep) {
            codeValues(best.values, b.inside, mRules.packLevel, mRules.maxColors, best.code);
        }
    } else {
        mErrors.around(b.x0, b.y0, b.around);
        if (b.smooth) {
            mSums.around(bx, by, b.bandsAround);
        }
        if (mode == CodeMode::Update) {
            b.measureKept();
        }
        if (mode == CodeMode::Update && keepsWithoutTrying(mRules, b, skipStarts)) {
            // Kept: no coding could cost less, so none is tried (nor the
            // target's dither placed).
            best.keep = true;
        } else {
            if (mode == CodeMode::Update && keepAlwaysAllowed(mRules, b)) {
                // Kept whatever would win: a coding must cost less than
                // keeping, which spares working out most of them.
                best.keep = true;
                best.seen = b.keptSeen();
                best.cost = best.seen + mRules.lambda * (skipStarts ? 1 : 0);
            }
            tryCandidates(mRules, b, best, runs);
            if (mode == CodeMode::Update) {
                keepIfAllowed(mRules, b, best, skipStarts);
            }
            if (!best.keep) {
                codeValues(best.values, b.inside, mRules.packLevel, mRules.maxColors, best.code);
            }
        }
    }
    runs.add(best.keep ? BlockCode() : best.code);
    commit(b, best, lossy);
}

CodedFrame BlockCoder::codeColour(const FrameInput& frame, CodeMode mode,
                                  const std::vector<uint8_t>* changed) {
    const int blocksX = (mWidth + 3) / 4;
    const int blocksY = (mHeight + 3) / 4;
    mRemembered.resize((size_t)blocksX * blocksY);
    if (mode != CodeMode::Exact && frame.picture != nullptr) {
        forgetErrors(mode == CodeMode::Update ? changed : nullptr);
    }
    const int threads = (int)threadsForPicture((size_t)mWidth * mHeight, (size_t)mThreads);
    const std::vector<std::vector<uint8_t>> rows =
        codeInWaves(blocksX, blocksY, threads, mStop, [&](int bx, int by, RunWriter& runs) {
            codeBlock(frame, bx, by, mode, changed, runs);
        });
    CodedFrame coded;
    coded.data = frameOfRows(rows, blocksX, mRules.packLevel);
    return coded;
}

} // namespace cvt
