// The trades the qualities make, and the ladder a byte budget walks down.
#include "cvt_quality.h"

#include <gtest/gtest.h>

namespace {

void expectSame(const cvt::CodingQuality& a, const cvt::CodingQuality& b, const char* what) {
    EXPECT_DOUBLE_EQ(a.lambda, b.lambda) << what;
    EXPECT_EQ(a.keepAllowance, b.keepAllowance) << what;
    EXPECT_EQ(a.monoKeepPixels, b.monoKeepPixels) << what;
    EXPECT_DOUBLE_EQ(a.bandWeight, b.bandWeight) << what;
}

// The ladder starts at the quality's own trade, passes through every lower
// quality's own trade exactly, only ever gives a byte less worth and keeps
// more, and ends where every block costs more than any error.
TEST(TradeLadder, PassesThroughTheLowerQualitiesAndOnlyCoarsens) {
    for (int quality = 1; quality <= 3; quality++) {
        expectSame(cvt::codingQualityFor(quality), cvt::codingTrade(quality, 0), "step 0");
        for (int lower = 1; lower < quality; lower++) {
            const double step = cvt::tradeStepOf(quality, lower);
            EXPECT_GT(step, 0);
            expectSame(cvt::codingQualityFor(lower), cvt::codingTrade(quality, step),
                       "a lower quality's step");
        }
        cvt::CodingQuality before = cvt::codingTrade(quality, 0);
        for (double step = 0.25; step <= cvt::kTradeSteps - 1; step += 0.25) {
            const cvt::CodingQuality now = cvt::codingTrade(quality, step);
            EXPECT_GT(now.lambda, before.lambda) << quality << " at " << step;
            EXPECT_GE(now.keepAllowance, before.keepAllowance) << quality << " at " << step;
            EXPECT_GE(now.monoKeepPixels, before.monoKeepPixels) << quality << " at " << step;
            before = now;
        }
        const cvt::CodingQuality last = cvt::codingTrade(quality, cvt::kTradeSteps - 1);
        EXPECT_GE(last.lambda, 1e12);
        EXPECT_EQ(16, last.monoKeepPixels);
    }
}

} // namespace
