// The block coder: turns each picture into one frame record's data. Every
// frame is coded against the exact bitmap the decoder will hold, so decoding
// never drifts; within that, each 4x4 block takes the coding with the least
// error as seen plus lambda times its bytes.
#ifndef CVT_CODER_H
#define CVT_CODER_H

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "cvt_colours.h"
#include "cvt_image.h"
#include "cvt_pixels.h"

namespace cvt {

class RunWriter;

struct CodedFrame {
    std::vector<uint8_t> data;
    bool monoRaw = false; // monochrome: the data is a raw bitmap
};

// What a quality setting trades. Lambda: the seen squared error (summed
// over the three channels, tav_fidelity.h) one byte is worth; each block
// takes the coding with the least seen error plus lambda times its bytes.
// keepAllowance: how much further (squared, per pixel, averaged over the
// block) a block kept as it was may be from the picture than the coding
// that would replace it, so that kept blocks never drift far. monoKeepPixels: pixels per monochrome
// block that may differ from the mapped picture.
struct CodingQuality {
    double lambda = 0;
    int keepAllowance = 0;
    int monoKeepPixels = 0;
};

// The trade each quality (1 Low, 2 Medium, 3 High) makes.
CodingQuality codingQualityFor(int quality);

// A ladder of ever coarser trades, for fitting a file into a byte budget:
// step 0 is the quality's own trade; each step further makes a byte worth
// half as much error again (steps between whole ones lie between them), and
// the last step codes every block as cheaply as the format allows (kept as
// it was, or one colour).
constexpr int kTradeSteps = 24;
CodingQuality codingTrade(int quality, double step);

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
    struct Block;
    struct Choice;

    CodedFrame codeColour(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                          const std::vector<uint8_t>* changed);
    CodedFrame codeMono(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                        const std::vector<uint8_t>* changed);

    // The steps of a block, in the order they are taken: what it should
    // show and shows now; what the pixels around it add once seen; the
    // target's dither, placed where the eye sees least of it; the codings
    // tried; keeping what it has when that is allowed; the block written.
    bool gather(int bx, int by, const Image* picture, const std::vector<uint8_t>& target,
                Block& b) const;
    void forgetErrors(const std::vector<uint8_t>* changed);
    bool flatAround(const Image& picture, int x0, int y0) const;
    void context(Block& b) const;
    void placeDither(const Block& b, uint8_t values[16]) const;
    bool worthSearching(const float errors[2][3][16], const bool movable[16], int channels) const;
    void placeBetween(const Block& b, const uint8_t first[16], const uint8_t second[16],
                      uint8_t values[16], int sweeps) const;
    bool keepAllowed(const Block& b, const uint8_t values[16]) const;
    bool keepAlwaysAllowed(const Block& b) const;
    bool keepsWithoutTrying(const Block& b, bool startsRun) const;
    void tryCandidates(const Block& b, Choice& best, const RunWriter& runs) const;
    void keepIfAllowed(const Block& b, Choice& best, bool startsRun) const;
    void codeBlock(int bx, int by, const Image* picture, const std::vector<uint8_t>& target,
                   CodeMode mode, const std::vector<uint8_t>* changed, RunWriter& runs);
    void commit(const Block& b, const Choice& choice, bool lossy);
    // Records the errors a block shows with these values (null: as it is;
    // none: no error at all).
    void noteErrors(const Block& b, const uint8_t* values, bool none = false);

    int mWidth;
    int mHeight;
    const PixelMapper* mMapper;
    const DeviceColours* mColours;
    int mChannels; // of the errors: 3, or 1 (luma) on a monochrome screen
    int mPackLevel;
    int mMaxColors;
    CodingQuality mQuality;
    double mLambda;
    int mThreads;
    const std::atomic<bool>* mStop = nullptr;
    // Each pixel's error per channel (planes of width x height), as the
    // screen shows it after its block was last coded (none, ahead of the
    // block in this frame): what the pixels around a block add to its error
    // once seen. Empty until a frame is coded against a picture.
    std::vector<int16_t> mError;
    // The same errors blurred along each row (out to the reach of a block's
    // context): what context() needs of them.
    std::vector<float> mAcross;
    std::vector<uint8_t> mDecoded;
    std::vector<uint16_t> mBitmap;
};

} // namespace cvt

#endif
