#include "cvt_quality.h"

#include <algorithm>
#include <cmath>

namespace cvt {

CodingQuality codingQualityFor(int quality) {
    // Lambda: the seen squared error a byte is worth. High is set where a
    // 16-bit file comes out at the seen fidelity of a GIF's in fewer bytes
    // (scripts/bench.sh), Medium and Low each give four times as much
    // error for a byte. The band weight is the same for all three: a band
    // costs three times its seen error (half that on a screen of few
    // colours, BlockCoder), which keeps High's gradients within a level of
    // a plain ordered dither's (scripts/bench.sh), while Medium and Low,
    // whose bytes are dearer, flatten more of them. Fields:
    // lambda, keepAllowance, monoKeepPixels, bandWeight.
    static const CodingQuality kQualities[3] = {
        {384, 3 * 16 * 16, 3, 3},
        {96, 3 * 8 * 8, 1, 3},
        {24, 3 * 3 * 3, 0, 3},
    };
    return kQualities[std::clamp(quality, 1, 3) - 1];
}

double tradeStepOf(int quality, int lower) {
    return std::log(codingQualityFor(lower).lambda / codingQualityFor(quality).lambda) /
           std::log(1.5);
}

CodingQuality codingTrade(int quality, double step) {
    quality = std::clamp(quality, 1, 3);
    CodingQuality q = codingQualityFor(quality);
    step = std::clamp(step, 0.0, (double)(kTradeSteps - 1));
    if (step >= kTradeSteps - 1) {
        // Every byte costs more than any error it could buy back, and every
        // block may stay as it was.
        q.lambda = 1e12;
        q.keepAllowance = 1 << 28;
        q.monoKeepPixels = 16;
        return q;
    }
    if (step <= 0) {
        return q;
    }
    // The anchors below: each lower quality's trade, at its own step.
    int from = quality;
    while (from > 1 && tradeStepOf(quality, from - 1) <= step) {
        from--;
    }
    const CodingQuality a = codingQualityFor(from);
    const double at = tradeStepOf(quality, from);
    q.lambda = a.lambda * std::pow(1.5, step - at); // exactly a's own at its step
    if (from > 1) {
        // Between two qualities: the allowances move with lambda, from one's
        // to the other's (the last whole pixel where they are counted).
        const CodingQuality b = codingQualityFor(from - 1);
        const double t = (step - at) / (tradeStepOf(quality, from - 1) - at);
        q.keepAllowance = (int)std::lround(a.keepAllowance *
                                           std::pow((double)b.keepAllowance / a.keepAllowance, t));
        q.monoKeepPixels = a.monoKeepPixels + (int)((b.monoKeepPixels - a.monoKeepPixels) * t);
        return q;
    }
    // Past the lowest quality: as before, half as much error a byte again a
    // step, and a stray pixel more every few.
    const double beyond = step - at;
    const double f = std::pow(1.5, beyond);
    q.keepAllowance = (int)std::min(a.keepAllowance * f, (double)(1 << 28));
    q.monoKeepPixels =
        std::min(16, a.monoKeepPixels + (int)std::ceil(16 * beyond / (kTradeSteps - 1)));
    return q;
}

} // namespace cvt
