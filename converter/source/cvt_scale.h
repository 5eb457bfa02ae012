// A picture fitted to a screen: scaled (nearest, bilinear or stb's
// high-quality filter, by -s) to fit inside it with its aspect ratio kept,
// centred, and the margins left transparent.
#ifndef CVT_SCALE_H
#define CVT_SCALE_H

#include <string>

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

// The size a picture of inWidth x inHeight takes when fitted so.
void fittedSize(int inWidth, int inHeight, int width, int height, int& w, int& h);

// Picture n of a source fitted so: a vector source draws it at the fitted
// size, any other is read and scaled.
bool fittedPicture(PictureCursor& cursor, size_t n, int width, int height, Scaling scaling,
                   Image& out, std::string& error);

} // namespace cvt

#endif
