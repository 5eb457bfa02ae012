/*
 * Fits a picture into a fixed canvas. fittedSize computes the largest size with the same aspect
 * ratio; resize scales to it, by nearest neighbour or through stb_image_resize. centred then
 * copies the result into the middle of a fresh canvas. fitInto runs that chain on a decoded
 * picture. fittedPicture asks a cursor that can draw at any size to draw at the fitted size
 * directly, and only centres what it returns.
 */
#include "cvt_scale.h"

#include <stb_image_resize.h>
#include <string.h>

#include <algorithm>
#include <cmath>

namespace cvt {

namespace {

Image resize(const Image& in, int w, int h, Scaling scaling) {
    Image out(w, h);
    if (w == in.width && h == in.height) {
        return in;
    }
    if (scaling == Scaling::Nearest) {
        for (int y = 0; y < h; y++) {
            // Each output pixel samples the source pixel under its centre: shrinking a width of 4
            // to 2 takes x = (0.5 * 4 / 2) = 1 and (1.5 * 4 / 2) = 3. The min guards against
            // rounding past the last row or column.
            const int sy = std::min(in.height - 1, (int)((y + 0.5) * in.height / h));
            for (int x = 0; x < w; x++) {
                const int sx = std::min(in.width - 1, (int)((x + 0.5) * in.width / w));
                memcpy(out.at(x, y), in.at(sx, sy), 4);
            }
        }
        return out;
    }
    // Shrinking averages the covered area (the library's triangle filter
    // trips its own check on some shrink factors); enlarging interpolates.
    const bool shrinking = w < in.width || h < in.height;
    // High always uses Catmull-Rom. Otherwise, shrinking in either direction uses the box filter,
    // and only enlarging in both uses the triangle (bilinear) filter. Nearest never reaches here.
    const stbir_filter filter = scaling == Scaling::High ? STBIR_FILTER_CATMULLROM
                                : shrinking              ? STBIR_FILTER_BOX
                                                         : STBIR_FILTER_TRIANGLE;
    // Alpha-weighted, so transparent pixels do not bleed their colour in.
    stbir_resize_uint8_generic(in.rgba.data(), in.width, in.height, 0, out.rgba.data(), w, h, 0, 4,
                               3, 0, STBIR_EDGE_CLAMP, filter, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

} // namespace

void fittedSize(int inWidth, int inHeight, int width, int height, int& w, int& h) {
    // The smaller ratio keeps the whole picture inside the canvas: 640x480 into 240x240 gives
    // min(0.375, 0.5) = 0.375, so 240x180.
    const double scale = std::min((double)width / inWidth, (double)height / inHeight);
    // Rounding may not push a side past the canvas, and a very thin picture still keeps at least
    // one pixel.
    w = std::clamp((int)std::lround(inWidth * scale), 1, width);
    h = std::clamp((int)std::lround(inHeight * scale), 1, height);
}

namespace {

Image centred(const Image& scaled, int width, int height) {
    Image out(width, height);
    // A picture larger than the canvas is cut to its top-left part. A smaller one is offset by
    // half the margin: 180 rows on a 240-row canvas start at row 30.
    const int w = std::min(scaled.width, width), h = std::min(scaled.height, height);
    const int left = (width - w) / 2, top = (height - h) / 2;
    for (int y = 0; y < h; y++) {
        memcpy(out.at(left, top + y), scaled.at(0, y), (size_t)w * 4);
    }
    return out;
}

} // namespace

Image fitInto(const Image& in, int width, int height, Scaling scaling) {
    // A picture already at the canvas size is returned as it is, without resampling.
    if (in.width == width && in.height == height) {
        return in;
    }
    int w, h;
    fittedSize(in.width, in.height, width, height, w, h);
    return centred(resize(in, w, h, scaling), width, height);
}

bool fittedPicture(PictureCursor& cursor, size_t n, int width, int height, Scaling scaling,
                   Image& out, std::string& error) {
    Image read;
    int ownWidth = 0, ownHeight = 0;
    if (!cursor.drawsAtAnySize(ownWidth, ownHeight)) {
        if (!cursor.picture(n, read, error)) {
            return false;
        }
        out = fitInto(read, width, height, scaling);
        return true;
    }
    int w, h;
    fittedSize(ownWidth, ownHeight, width, height, w, h);
    if (!cursor.pictureAt(n, w, h, read, error)) {
        return false;
    }
    // The drawn picture is centred only when it does not already fill the canvas.
    out = read.width == width && read.height == height ? std::move(read)
                                                       : centred(read, width, height);
    return true;
}

} // namespace cvt
