// How close what a screen shows is to the picture it should show: the one
// measure behind every fidelity figure the converter, its report and the
// viewer give, and behind the encoder's choices.
//
// "Seen PSNR" models a small screen seen at arm's length: both pictures are
// blurred with a Gaussian of sigma 1 pixel, then compared as PSNR over their
// channels. A dither pattern averages out under the blur; bands, stairs and
// wrong colours do not. "Pixel PSNR" compares the pictures as they are and
// is given beside it.
//
// Only pixels the source shows (alpha kOpaqueAlpha or more) count: the
// screen shows the watch face elsewhere. They are left out of both blurs too
// (each blurred pixel is the weighted mean of the counted pixels around it),
// and so is everything past the picture's edges. A monochrome screen is
// measured on luma, one channel, instead of RGB.
#ifndef TAV_FIDELITY_H
#define TAV_FIDELITY_H

#include <stddef.h>
#include <stdint.h>

namespace tav {

// A source pixel is shown from this alpha up; below it, it is transparent.
inline constexpr int kOpaqueAlpha = 128;
// The PSNR of pictures that agree exactly (and the most any PSNR is given).
inline constexpr double kIdenticalPsnr = 99.0;
// The blur: sigma 1 pixel, sampled at whole offsets out to kSeenRadius.
inline constexpr int kSeenRadius = 3;
// Its weights at offsets 0..kSeenRadius, normalised so that the whole
// (symmetric) kernel sums to one.
const double* seenKernel();

// Brightness 0..255 of a colour: what a monochrome screen is chosen and
// measured by.
inline int luma(int r, int g, int b) {
    return (299 * r + 587 * g + 114 * b + 500) / 1000;
}

enum class Channels {
    Rgb, // colour screens
    Luma // monochrome screens
};

// A picture in memory: `rgb` points at the first pixel's red, `step` bytes
// from one pixel to the next (3 for RGB, 4 for RGBA), rows without padding.
// `alpha` (with `alphaStep`) may be null: every pixel opaque.
struct PictureView {
    int width = 0, height = 0;
    const uint8_t* rgb = nullptr;
    int step = 3;
    const uint8_t* alpha = nullptr;
    int alphaStep = 1;
};

// Squared errors summed over pictures, as seen and per pixel.
class Fidelity {
public:
    // Adds a picture: the source (with its alpha) against what the screen
    // shows (its alpha is not looked at). False, adding nothing, when the
    // two differ in size.
    bool add(const PictureView& source, const PictureView& shown, Channels channels);
    void add(const Fidelity& other);
    // Adds squared errors counted elsewhere, over `samples` channel values.
    void addSquares(double seen, double pixel, long samples);

    // In dB, at most kIdenticalPsnr (which also stands for "nothing
    // counted").
    double seenPsnr() const { return psnrOf(mSeen); }
    double pixelPsnr() const { return psnrOf(mPixel); }
    // Whether any pixel was counted, and whether every one agreed exactly.
    bool counted() const { return mSamples > 0; }
    bool identical() const { return mPixel == 0; }
    double seenSquares() const { return mSeen; }
    double pixelSquares() const { return mPixel; }
    long samples() const { return mSamples; }

private:
    double psnrOf(double squares) const;

    double mSeen = 0, mPixel = 0;
    long mSamples = 0;
};

} // namespace tav

#endif
