// What the encoder bench's tables share: the clock, the bench's devices
// and its clips (<clip>_<size>.y4m, which scripts/bench.sh makes).
#ifndef TAVISTO_BENCH_ENCODER_BENCH_H
#define TAVISTO_BENCH_ENCODER_BENCH_H

#include <chrono>
#include <string>

#include "cvt_convert.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// How many times each encoding is timed, on our side and the peers'.
extern const int kTimedRuns;

double secondsSince(Clock::time_point start);

// A screen of this kind, size x size, as the encoder sees a device.
cvt::TargetDevice benchDevice(cvt::PixelKind kind, int size);

// Reads a clip of the sources, <base>.y4m, into memory; false (having said
// why) when it cannot.
bool readClip(const std::string& base, cvt::Settings& settings, cvt::Clip& clip);

// Byte budgets: the fidelity --max-bytes reaches at a share of the High
// file's size, against the best of -q 1/2/3 whose file fits the same
// budget, and what the fitting costs in time (encoder_budget.cpp).
bool budgetTable(const std::string& dir);

} // namespace bench

#endif
