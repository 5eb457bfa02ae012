#ifndef CVT_SCALE_H
#define CVT_SCALE_H

#include "cvt_image.h"

namespace cvt {

// 1 nearest neighbour, 2 bilinear, 3 a high-quality filter.
enum class Scaling {
    Nearest = 1,
    Bilinear = 2,
    High = 3
};

// The picture scaled to fit a width x height canvas with its aspect ratio
// kept, centred; the margins are transparent.
Image fitInto(const Image& in, int width, int height, Scaling scaling);

} // namespace cvt

#endif
