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

#include <vector>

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

// What a screen of this many bits a pixel is scored on: a 1-bit screen
// shows brightness only, so its pictures are compared on luma.
inline Channels channelsFor(int bitsPerPixel) {
    return bitsPerPixel == 1 ? Channels::Luma : Channels::Rgb;
}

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

// "Banding": how deep the bands and rings are that a screen shows where the
// source is a smooth gradient, in 8-bit levels. Seen PSNR averages over the
// whole picture and is nearly blind to a band a few levels deep across a
// third of the screen, which the eye sees at once; this figure looks only
// there.
//
// Both pictures are blurred with a Gaussian of sigma kBandingSigma (a fine
// dither averages out; bands, rings and flat patches stay). Only the
// source's smooth pixels count: where the largest channel's gradient of the
// blurred source is under kSmoothGradient levels a pixel, and no source pixel
// within kEdgeReach pixels (a square around it, inside the picture) differs
// from the pixel's blurred value by more than kEdgeLevels in any channel (no
// edge near). A pixel with a transparent one within that reach is not
// smooth either. Banding is the 99.9th percentile (nearest rank), over those
// pixels of every picture added, of the largest channel's |difference| of
// the blurred pictures (a monochrome screen's luma), to 1/64 of a level.
// It checks gradients; it is not what the encoder optimises.
inline constexpr double kBandingSigma = 2.5;
inline constexpr int kBandingRadius = 8; // the blur's reach, about 3.2 sigma
inline constexpr double kSmoothGradient = 2.0;
inline constexpr int kEdgeReach = 4;
inline constexpr int kEdgeLevels = 12;
inline constexpr double kBandingPercentile = 99.9;
// The banding blur's weights at offsets 0..kBandingRadius, normalised so
// that the whole (symmetric) kernel sums to one.
const double* bandingKernel();

class Banding {
public:
    // Adds a picture, as Fidelity::add does. False, adding nothing, when
    // the two differ in size. `map` (optional) receives each pixel's
    // largest blurred |difference| where the source is smooth, and -1
    // elsewhere (width x height, rows top to bottom): where the bands are.
    bool add(const PictureView& source, const PictureView& shown, Channels channels,
             std::vector<float>* map = nullptr);
    void add(const Banding& other);

    // The 99.9th percentile in levels; 0 when no pixel was smooth.
    double levels() const;
    // How many smooth pixels were counted.
    uint64_t smoothPixels() const { return mSmooth; }

    // The histogram's resolution: steps of a level.
    static constexpr int kSteps = 64;

private:
    std::vector<uint64_t> mHistogram; // by |difference| in 1/kSteps levels
    uint64_t mSmooth = 0;
};

} // namespace tav

#endif
