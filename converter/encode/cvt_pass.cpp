/*
 * Runs one full coding pass. Pictures supplies each record's picture fitted to the screen, mapped
 * to a span's palette and marked with the 4x4 blocks that changed; the BlockCoder turns it into a
 * record, and an AnimationWriter writes the header and the records to the sink. FileScore gathers
 * fidelity and banding per record and scores the loop-closing record as a copy of record 0.
 * Pictures either rereads the source on each pass or, when the picture changes fit
 * kKeptPictureBytes, fills mFilling during a finished pass and serves later passes from mKept.
 * rewind must precede start, and start must be called with r rising.
 */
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
    // Different sizes return false, which the caller treats as every block changed.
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
                // Compares one row of the block as raw bytes, 4 per pixel; a block at the right
                // edge compares only its x1 - x0 pixels, and the first differing row ends the
                // search for that block.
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

Pictures::Pictures(const Clip& clip, const CodingPlan& plan, bool keep) : mClip(clip), mPlan(plan) {
    if (keep) {
        size_t changes = 0;
        for (size_t r = 0; r < plan.pictureOfRecord.size(); r++) {
            changes += r == 0 || plan.pictureOfRecord[r] != plan.pictureOfRecord[r - 1];
        }
        // Counts each change of shown picture from one record to the next and charges it 5 bytes a
        // pixel plus 64; at 160 x 128 that is 102464 bytes, so 654 picture changes fit in 64 MiB.
        const size_t perPicture = (size_t)plan.width * plan.height * 5 + 64;
        mKeep = changes <= kKeptPictureBytes / perPicture;
    }
}

void Pictures::rewind() {
    // Kept pictures are looked up by record, so no cursor is opened.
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
    auto next = std::make_shared<MappedPicture>();
    if (!fittedPicture(*mSource, mPlan.pictureOfRecord[r], mPlan.width, mPlan.height, mPlan.scaling,
                       next->fitted, error)) {
        return false;
    }
    // all is true for the first picture of a pass or when the sizes differ; every block then
    // counts as changed.
    next->all =
        mCurrent == nullptr || !changedBlocks(mCurrent->fitted, next->fitted, next->changed);
    const size_t span = mPlan.spanOf(r);
    // Values are remapped wholly when the whole picture changed or the palette span did; otherwise
    // the previous values are reused and only changed blocks are mapped. When keeping, they are
    // copied because the previous entry stays held in mFilling; otherwise they are moved.
    const bool remap = next->all || span != mCurrentSpan;
    if (!remap) {
        next->values = mKeep ? mCurrent->values : std::move(mCurrent->values);
    }
    mCurrentSpan = span;
    mapper(span).map(next->fitted, next->values, remap ? nullptr : &next->changed,
                     mPlan.codingThreads);
    // Entries are keyed by record, so that a later pass finds them with mKept.at(r).
    if (mKeep) {
        mFilling.emplace(r, next);
    }
    mCurrent = std::move(next);
    mShown = mCurrent.get();
    return true;
}

// A least-recently-used list of two: a hit rotates the entry to the front, and a miss drops the
// back entry when two are held and builds a new mapper at the front. The unique_ptr keeps a
// mapper's address fixed while entries rotate.
const PixelMapper& Pictures::mapper(size_t span) {
    for (size_t i = 0; i < mMappers.size(); i++) {
        if (mMappers[i].first == span) {
            std::rotate(mMappers.begin(), mMappers.begin() + (long)i,
                        mMappers.begin() + (long)i + 1);
            return *mMappers.front().second;
        }
    }
    if (mMappers.size() == 2) {
        mMappers.pop_back();
    }
    mMappers.emplace(
        mMappers.begin(), span,
        std::make_unique<PixelMapper>(mPlan.kind, mPlan.channelBits, mPlan.spans[span].palette));
    return *mMappers.front().second;
}

void Pictures::finish() {
    // Only the first finished pass moves its pictures across; the source cursor is then released,
    // since later passes read nothing from it.
    if (mKeep && mKept.empty()) {
        mKept = std::move(mFilling);
        mSource.reset();
    }
}

void addFidelity(tav::Fidelity& fidelity, PixelKind kind, const Image& fitted,
                 const std::vector<uint16_t>& bitmap, tav::Banding* banding) {
    // Turns each bitmap value into the RGB its kind shows, three bytes a pixel, for comparison
    // with the fitted RGBA, whose alpha sits at offset 3 with a step of 4.
    std::vector<uint8_t> rgb(bitmap.size() * 3);
    for (size_t i = 0; i < bitmap.size(); i++) {
        int c[3];
        bitmapShown(kind, bitmap[i], c);
        rgb[3 * i] = (uint8_t)c[0];
        rgb[3 * i + 1] = (uint8_t)c[1];
        rgb[3 * i + 2] = (uint8_t)c[2];
    }
    tav::PictureView source, shown;
    source.width = shown.width = fitted.width;
    source.height = shown.height = fitted.height;
    source.rgb = fitted.rgba.data();
    source.step = 4;
    source.alpha = fitted.rgba.data() + 3;
    source.alphaStep = 4;
    shown.rgb = rgb.data();
    const tav::Channels channels = tav::channelsFor(bitsOf(kind));
    fidelity.add(source, shown, channels);
    if (banding != nullptr) {
        banding->add(source, shown, channels);
    }
}

void FileScore::add(size_t r, const Image& fitted, const std::vector<uint16_t>& bitmap) {
    // The loop-closing record repeats record 0's figures instead of measuring again, which needs
    // record 0 to have been added first.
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

void describe(const CodingPlan& plan, const FileScore& score, DeviceResult& result) {
    result.frames = (int)plan.pictureOfRecord.size();
    result.packLevel = plan.packLevel;
    result.seenPsnr = score.fidelity().seenPsnr();
    result.pixelPsnr = score.fidelity().pixelPsnr();
    result.banding = score.banding().levels();
}

bool codePass(const CodingPlan& plan, Pictures& pictures, const CodingQuality& quality,
              ByteSink& sink, const PassHooks& hooks, std::string& error) {
    const std::vector<size_t>& shown = plan.pictureOfRecord;
    // The coder starts with span 0's mapper; each later span swaps its mapper in at its first
    // record.
    BlockCoder coder(plan.width, plan.height, pictures.mapper(0), plan.packLevel, plan.maxColours,
                     quality);
    coder.setThreads(plan.codingThreads);
    coder.setStop(plan.stop);

    AnimationHeader header;
    header.frames = (uint32_t)shown.size();
    header.width = (uint16_t)plan.width;
    header.height = (uint16_t)plan.height;
    channelBits(plan.kind, header.channelBits);
    header.packLevel = (uint8_t)plan.packLevel;
    // The period is clamped to fit the 16-bit header field.
    header.msPerFrame = (uint16_t)std::min(plan.periodMs, 65535);
    header.deviceBpp = (uint8_t)plan.bitsPerPixel;
    header.looping = plan.looping;
    AnimationWriter writer(sink, header);

    pictures.rewind();
    // SIZE_MAX makes the first non-closing record always start a picture.
    size_t current = SIZE_MAX;
    std::vector<uint8_t> first;
    std::unique_ptr<FileScore> score;
    if (hooks.result != nullptr) {
        score = std::make_unique<FileScore>(plan);
    }
    const bool palettes = plan.kind == PixelKind::Palette16;
    for (size_t r = 0; r < shown.size(); r++) {
        if (plan.stopped()) {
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
                coder.setMapper(pictures.mapper(0));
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
                coder.setMapper(pictures.mapper(plan.spanOf(r)));
            }
            // Record 0 is coded as First, which rules out keeping; a new picture after it is coded
            // as Update over its changed blocks only.
            coded = coder.code(&pictures.fitted(), pictures.values(),
                               r == 0 ? CodeMode::First : CodeMode::Update, pictures.changed());
        } else {
            // A picture shown for several records is refined in each, where
            // it changed: what it did not change stays as it is.
            coded = coder.code(&pictures.fitted(), pictures.values(), CodeMode::Update,
                               pictures.changed());
        }
        if (plan.stopped()) {
            error = kStoppedMessage; // the frame may be unfinished
            return false;
        }
        if (r == 0) {
            // What the decoder holds after record 0 is the exact target the closing record returns
            // to.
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
        // Returning here skips writer.finish() and pictures.finish(), so a pass stopped early
        // leaves nothing kept for later passes.
        if (hooks.stopEarly && r + 1 < shown.size() && hooks.stopEarly(r + 1, sink.size())) {
            return true;
        }
    }
    writer.finish();
    pictures.finish();
    if (hooks.result != nullptr) {
        // score is not null here, since it was made whenever hooks.result is set.
        describe(plan, *score, *hooks.result);
    }
    return true;
}

FileScore scoreRecords(const CodingPlan& plan, Pictures& pictures,
                       const std::vector<std::vector<uint16_t>>& bitmaps) {
    FileScore score(plan);
    std::string unused;
    size_t current = SIZE_MAX;
    pictures.rewind();
    // Records are scored in order, so record 0's figures exist before a closing record reuses
    // them; the error from start is ignored.
    for (size_t r = 0; r < bitmaps.size(); r++) {
        // The record closing a loop starts no picture: it scores as the first.
        if (!plan.closes(r) && plan.pictureOfRecord[r] != current) {
            current = plan.pictureOfRecord[r];
            pictures.start(r, unused); // kept: nothing is read
        }
        score.add(r, pictures.fitted(), bitmaps[r]);
    }
    return score;
}

} // namespace cvt
