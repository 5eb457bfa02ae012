// The block coder: turns each picture into one frame record's data. Every
// frame is coded against the exact bitmap the decoder will hold, so decoding
// never drifts; within that, each 4x4 block takes the coding with the least
// error plus lambda times its bytes.
#ifndef CVT_CODER_H
#define CVT_CODER_H

#include <stdint.h>

#include <vector>

#include "cvt_colours.h"
#include "cvt_image.h"

namespace cvt {

struct CodedFrame {
    std::vector<uint8_t> data;
    bool monoRaw = false; // monochrome: the data is a raw bitmap
};

// What a quality setting trades. Lambda is the squared error (summed over
// the three channels) one byte is worth; it starts at `lambda` and is steered
// frame by frame so that coding adds about `extraError` times the error the
// device's colours already have (the mapped picture's), and never less than
// `extraFloor` per pixel, but never above `lambdaCap` times the mapped
// picture's error per pixel: a byte that buys back more than that is always
// spent. keepAllowance: how much further (squared, per pixel) a block kept as
// it was may be from the picture than the coding that would replace it. monoKeepPixels: pixels per
// monochrome block that may differ from the mapped picture. lambdaCeiling:
// lambda never goes above it.
struct CodingQuality {
    double lambda = 0;
    double extraError = 0;
    double extraFloor = 0;
    double lambdaCap = 0; // 0: none
    int keepAllowance = 0;
    int monoKeepPixels = 0;
    double lambdaCeiling = 1e5;
};

// The trade each quality (1 Low, 2 Medium, 3 High) makes.
CodingQuality codingQualityFor(int quality);

// A ladder of ever coarser trades, for fitting a file into a byte budget:
// step 0 is the quality's own trade; each step further lets coding add half
// as much error again for fewer bytes (steps between whole ones lie between
// them), and the last step codes every block as cheaply as the format
// allows (kept as it was, or one colour).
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
    BlockCoder(int width, int height, const DeviceColours& colours, int packLevel, int maxColors,
               const CodingQuality& quality);

    // target: the mapped picture, one value per pixel (monochrome: 0 or 1).
    // picture: the colours the error is measured against (width x height
    // RGBA); null measures against the target's own colours. changed: per
    // block in raster order, whether its picture changed since the last
    // frame; an unchanged block keeps what it has (null: all changed).
    CodedFrame code(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                    const std::vector<uint8_t>* changed = nullptr);

    // What the decoder's bitmap holds after the frames coded so far, one
    // value per pixel.
    const std::vector<uint8_t>& decoded() const { return mDecoded; }

private:
    CodedFrame codeColour(const Image* picture, const std::vector<uint8_t>& target, CodeMode mode,
                          const std::vector<uint8_t>* changed);
    CodedFrame codeMono(const std::vector<uint8_t>& target, CodeMode mode);

    int mWidth;
    int mHeight;
    const DeviceColours& mColours;
    int mPackLevel;
    int mMaxColors;
    CodingQuality mQuality;
    double mLambda;
    // The last frame's coded blocks: error added by coding, the mapped
    // picture's own error, opaque pixels.
    long mExtra = 0, mBase = 0, mPixels = 0;
    // Each block's share of mExtra, mBase and mPixels when it was last
    // looked at.
    std::vector<long> mBlockExtra;
    std::vector<long> mBlockBase;
    std::vector<int> mBlockPixels;
    std::vector<uint8_t> mDecoded;
};

} // namespace cvt

#endif
