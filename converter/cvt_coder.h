// The block coder: turns each picture into one frame record's data, coding
// against the exact bitmap the decoder will hold, so decoding never drifts.
#ifndef CVT_CODER_H
#define CVT_CODER_H

#include <stdint.h>

#include <vector>

#include "cvt_device.h"

namespace cvt {

struct CodedFrame {
    std::vector<uint8_t> data;
    bool monoRaw = false; // monochrome: the data is a raw bitmap
};

class BlockCoder {
public:
    // packLevel 0..2: runs of skip, solid, two-colour and raw blocks (the
    // only codings of monochrome files); 3..9: also multi-colour blocks of
    // up to maxColors (3..8) colours; 9: raw blocks become sorted-raw.
    BlockCoder(int width, int height, PixelKind kind, int packLevel, int maxColors);

    // One value per pixel (monochrome: 0 or 1). `full` codes every block,
    // as the first record must: the bitmap may hold anything before it.
    CodedFrame code(const std::vector<uint8_t>& target, bool full);

    // What the decoder's bitmap holds after the frames coded so far, one
    // value per pixel.
    const std::vector<uint8_t>& decoded() const { return mDecoded; }

private:
    CodedFrame codeColour(const std::vector<uint8_t>& target, bool full);
    CodedFrame codeMono(const std::vector<uint8_t>& target, bool full);

    int mWidth;
    int mHeight;
    PixelKind mKind;
    int mPackLevel;
    int mMaxColors;
    std::vector<uint8_t> mDecoded;
};

} // namespace cvt

#endif
