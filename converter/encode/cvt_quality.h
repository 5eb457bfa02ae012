// What a quality setting trades, and the ladder of ever coarser trades a
// byte budget walks down.
#ifndef CVT_QUALITY_H
#define CVT_QUALITY_H

namespace cvt {

// What a quality setting trades. Lambda: the seen squared error (summed
// over the three channels, tav_fidelity.h) one byte is worth; each block
// takes the coding with the least seen error plus lambda times its bytes.
// keepAllowance: how much further (squared, per pixel, averaged over the
// block) a block kept as it was may be from the picture than the coding
// that would replace it, so that kept blocks never drift far.
// monoKeepPixels: pixels per monochrome block that may differ from the
// mapped picture. bandWeight: how many times its seen error an error that
// stays after the banding blur (tav_fidelity.h) costs where the source is
// smooth: a band or a patch there is what the eye finds first.
struct CodingQuality {
    double lambda = 0;
    int keepAllowance = 0;
    int monoKeepPixels = 0;
    double bandWeight = 0;
};

// The trade each quality (1 Low, 2 Medium, 3 High) makes.
CodingQuality codingQualityFor(int quality);

// A ladder of ever coarser trades, for fitting a file into a byte budget:
// step 0 is the quality's own trade; each step further makes a byte worth
// half as much error again (steps between whole ones lie between them), and
// the last step codes every block as cheaply as the format allows (kept as
// it was, or one colour). The ladder passes through each lower quality's
// own trade exactly (tradeStepOf), and between two of them the allowances
// move with lambda, so that a budget a lower quality's file fits is met at
// least as finely.
constexpr int kTradeSteps = 24;
CodingQuality codingTrade(int quality, double step);
// The step of quality's ladder that is exactly `lower`'s own trade.
double tradeStepOf(int quality, int lower);

} // namespace cvt

#endif
