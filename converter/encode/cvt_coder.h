// The block coder: turns each picture into one frame record's data. Every
// frame is coded against the exact bitmap the decoder will hold, so decoding
// never drifts; within that, each 4x4 block takes the coding with the least
// error as seen plus lambda times its bytes. The steps of a block, in the
// order they are taken: what it should show and shows now (cvt_block.h);
// what the pixels around it add once seen (cvt_seen.h); keeping what it has,
// when that is allowed (cvt_keep.h); the codings tried (cvt_candidates.h),
// with the target's dither placed where the eye sees least of it
// (cvt_dither.h); the block written (cvt_blocks.h). Rows of blocks go side
// by side (cvt_wavefront.h); a monochrome screen has its own, simpler
// choice (cvt_mono.cpp).
//
// Words this coder uses, and what the field calls them:
// - seen error: the squared error after both pictures are blurred as the
//   eye blurs them (a perceptual MSE; tav_fidelity.h defines the blur).
// - trade: the rate-distortion balance of a quality setting, above all its
//   lambda, the seen error one byte is worth (cvt_quality.h).
// - plan: what is decided for a device before any frame is coded: size,
//   pack level, colours, the timeline, the palettes (cvt_plan.h).
// - stretch: a run of frames that shares one palette on a 16-bit screen; a
//   cut or a pan over new content starts another (cvt_plan.cpp).
// - keep: leaving a block as the decoder's bitmap already holds it, which
//   costs next to nothing (cvt_keep.h).
#ifndef CVT_CODER_H
#define CVT_CODER_H

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "cvt_block.h"
#include "cvt_colours.h"
#include "cvt_image.h"
#include "cvt_pixels.h"
#include "cvt_quality.h"
#include "cvt_seen.h"

namespace cvt {

struct CodedFrame {
    std::vector<uint8_t> data;
    bool monoRaw = false; // monochrome: the data is a raw bitmap
};

enum class CodeMode {
    First,  // every block is coded: the bitmap may hold anything before it
    Update, // blocks may be kept as the bitmap holds them
    Exact   // the bitmap must end up holding exactly the target values
};

class BlockCoder {
public:
    // packLevel 0..2: runs of skip, solid, two-colour and raw blocks (the
    // only codings of monochrome files); 3..9: also multi-colour blocks of
    // up to maxColors (3..8) colours; 9: raw blocks become sorted-raw.
    // mapper: the screen's colours and how pictures are dithered to them.
    BlockCoder(int width, int height, const PixelMapper& mapper, int packLevel, int maxColors,
               const CodingQuality& quality);

    // The colours of the blocks coded from now on: a 16-bit screen's new
    // palette. Pixels already on the screen keep the colours they have.
    void setMapper(const PixelMapper& mapper);
    // How many threads a frame's blocks may be coded on (the file is the
    // same whatever it is).
    void setThreads(int threads) { mThreads = std::max(1, threads); }
    // When set (by a signal handler, say), a frame being coded is given up
    // at its next block: the caller is to stop too.
    void setStop(const std::atomic<bool>* stop) { mStop = stop; }

    // target: the mapped picture, one value per pixel (monochrome: 0 or 1).
    // picture: the colours the error is measured against (width x height
    // RGBA); null measures against the target's own colours. changed: per
    // block in raster order, whether its picture changed since the last
    // frame; an unchanged block keeps what it has (null: all changed).
    CodedFrame code(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                    const std::vector<uint8_t>* changed = nullptr);

    // The values the frames coded so far wrote, one per pixel (each in the
    // colours in use when it was written).
    const std::vector<uint8_t>& decoded() const { return mDecoded; }
    // What the decoder's bitmap holds after them, one value per pixel (see
    // DeviceColours::bitmapValue).
    const std::vector<uint16_t>& bitmap() const { return mBitmap; }

private:
    CodedFrame codeColour(const FrameInput& frame, CodeMode mode,
                          const std::vector<uint8_t>* changed);
    CodedFrame codeMono(const FrameInput& frame, CodeMode mode,
                        const std::vector<uint8_t>* changed);
    void codeBlock(const FrameInput& frame, int bx, int by, CodeMode mode,
                   const std::vector<uint8_t>* changed, RunWriter& runs);
    // Before a frame is coded, the blocks it will code count as showing no
    // error to the blocks coded before them.
    void forgetErrors(const std::vector<uint8_t>* changed);
    void commit(const Block& b, const Choice& choice, bool lossy);
    // Records the errors a block shows with these values (null: as it is).
    void noteErrors(const Block& b, const uint8_t* values);

    int mWidth;
    int mHeight;
    BlockRules mRules;
    int mThreads;
    const std::atomic<bool>* mStop = nullptr;
    // The picture a block shows (a hash of its pixels) and for how many
    // records it has stood, and the picture that stood longest with the
    // values it had then; reuse of these makes an area the source returns
    // to (once a moving object has passed) show exactly what it showed
    // before, whatever is around it now.
    struct Remembered {
        uint64_t now = 0, stood = 0;
        uint32_t nowRecords = 0, stoodRecords = 0;
        // The palette the values the block holds were written in, and the
        // one the values kept for the picture that stood were
        // (mColourEpoch).
        uint32_t written = 0, stoodColours = 0;
        uint8_t values[16];
    };
    static uint64_t pictureHash(const Image& picture, int x0, int y0);
    // Counts another record for the picture an unchanged block shows.
    void remember(int bx, int by);
    // A changed block: keeps the picture it showed until now, with its
    // values, when that stood longest; gives the values its new picture
    // showed when it last stood, or null.
    const uint8_t* recall(const FrameInput& frame, int bx, int by);

    std::vector<Remembered> mRemembered;
    uint32_t mColourEpoch = 1;
    // What the screen shows wrong at each pixel, for the blocks around the
    // one being coded; empty until a frame is coded against a picture.
    ErrorField mErrors;
    // The same per block, for the bands they make.
    BlockSums mSums;
    std::vector<uint8_t> mDecoded;
    std::vector<uint16_t> mBitmap;
};

} // namespace cvt

#endif
