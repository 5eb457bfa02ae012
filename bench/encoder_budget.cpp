// The encoder bench's budget table: see encoder_bench.h.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cvt_container.h"
#include "encoder_bench.h"

namespace bench {

namespace {

// A screen of the budget table, and the clips it is measured on.
struct BudgetScreen {
    int size;
    cvt::PixelKind kind;
    const char* name;
    int runs; // timed runs, the best taken
    std::vector<const char*> clips;
};

// Encodes as the converter does, `runs` times: the best time, and the last
// run's file, result and success.
double timedEncode(const cvt::Clip& clip, const cvt::TargetDevice& device, const cvt::Settings& s,
                   int runs, std::vector<uint8_t>& file, cvt::DeviceResult& result, bool& fitted,
                   std::string& error) {
    // Starts above any real timing so the first run's time always replaces it; with `runs` of 0
    // the loop never runs, 1e9 comes back and `file`, `result` and `fitted` are left as the caller
    // passed them.
    double best = 1e9;
    for (int run = 0; run < runs; run++) {
        // Cleared before every run so the bytes left behind after the loop are the last run's
        // alone.
        file.clear();
        cvt::MemorySink sink(file);
        const auto start = Clock::now();
        // The progress callback does nothing and both pointer arguments are null; `result` and
        // `error` are overwritten by each run, so only the last run's survive.
        fitted = cvt::encodeTo(
            clip, device, s, sink, [](int, int) {}, nullptr, nullptr, &result, error);
        // The clock stops right after the encode, so each timing covers encodeTo alone.
        best = std::min(best, secondsSince(start));
    }
    return best;
}

// One clip's rows of the budget table; a budget that looks worse than the
// -q that fits it is added to `worse`.
bool budgetRows(const std::string& dir, const BudgetScreen& screen, const char* clipName,
                std::vector<std::string>& worse) {
    const cvt::TargetDevice device = benchDevice(screen.kind, screen.size);
    cvt::Settings settings;
    cvt::Clip clip;
    if (!readClip(dir + "/" + clipName + "_" + std::to_string(screen.size), settings, clip)) {
        return false;
    }
    std::string error;
    // Indexed by quality 1 to 3; slot 0 stays unused, and names[0] "none" is what a budget prints
    // when no -q fits it.
    size_t bytes[4] = {0, 0, 0, 0};
    double seen[4] = {0, 0, 0, 0};
    double highTime = 0;
    for (int q = 1; q <= 3; q++) {
        cvt::Settings s = settings;
        s.quality = q;
        // Encoded as the budgeted runs are.
        std::vector<uint8_t> file;
        cvt::DeviceResult result;
        bool fitted = false;
        // Overwritten on each pass, so after the loop it holds the q = 3 (High) time, the divisor
        // of every budget row's x time column.
        highTime = timedEncode(clip, device, s, screen.runs, file, result, fitted, error);
        bytes[q] = file.size();
        seen[q] = result.seenPsnr;
    }
    const char* names[] = {"none", "Low", "Medium", "High"};
    for (int q = 1; q <= 3; q++) {
        // High's x time is printed as 1.00 because it is the baseline the budgeted runs are
        // divided by.
        printf("%-10s %5s %8s %8s %7s %7s %8zu %7.2f %7s\n", clipName, "-", "-", "-", "-", names[q],
               bytes[q], seen[q], q == 3 ? "1.00" : "-");
    }
    for (int percent : {100, 50, 25}) {
        cvt::Settings s = settings;
        s.quality = 3;
        // Integer division rounds down: a 10,001-byte High file at 25% gives 10,001 * 25 / 100 =
        // 2,500 bytes.
        s.maxBytes = bytes[3] * percent / 100;
        std::vector<uint8_t> file;
        cvt::DeviceResult result;
        bool fitted = false;
        const double took = timedEncode(clip, device, s, screen.runs, file, result, fitted, error);
        int fit = 0;
        // Scans from High down and stops at the first quality whose file fits; with Low 3,000,
        // Medium 5,000 and High 10,000 bytes, the 50% budget of 5,000 picks Medium, and 25%
        // (2,500) leaves fit at 0.
        for (int q = 3; q >= 1 && fit == 0; q--) {
            fit = bytes[q] <= s.maxBytes ? q : 0;
        }
        char fitBytes[32] = "-", fitSeen[32] = "-";
        if (fit > 0) {
            snprintf(fitBytes, sizeof(fitBytes), "%zu", bytes[fit]);
            snprintf(fitSeen, sizeof(fitSeen), "%.2f", seen[fit]);
        }
        // When encodeTo reports failure there is no size or PSNR to show, so the row carries the
        // error text instead.
        if (fitted) {
            printf("%-10s %4d%% %8llu %8zu %7.2f %7s %8s %7s %7.2f\n", clipName, percent,
                   (unsigned long long)s.maxBytes, file.size(), result.seenPsnr, names[fit],
                   fitBytes, fitSeen, took / highTime);
            // Only budgets that have a fitting -q are compared; the recorded difference is
            // negative, in dB.
            if (fit > 0 && result.seenPsnr < seen[fit]) {
                worse.push_back(std::string(screen.name) + " " + clipName + " at " +
                                std::to_string(percent) +
                                "%: " + std::to_string(result.seenPsnr - seen[fit]) + " dB below " +
                                names[fit]);
            }
        } else {
            printf("%-10s %4d%% %8llu %8s %7s %7s %8s %7s %7.2f  (%s)\n", clipName, percent,
                   (unsigned long long)s.maxBytes, "-", "-", names[fit], fitBytes, fitSeen,
                   took / highTime, error.c_str());
        }
        fflush(stdout);
    }
    return true;
}

} // namespace

// A budget should never look worse than the -q that fits it.
bool budgetTable(const std::string& dir) {
    // The 454x454 screen is timed once per encoding, the 240x240 one three times.
    const BudgetScreen screens[] = {
        {240,
         cvt::PixelKind::Rgb332,
         "RGB332 240x240",
         3,
         {"watchface", "photo", "pattern", "gradient", "fractal"}},
        {454, cvt::PixelKind::Palette16, "16-bit 454x454", 1, {"photo", "fractal"}},
    };
    std::vector<std::string> worse;
    for (const BudgetScreen& screen : screens) {
        printf("\nByte budgets, %s (60 frames, 10 fps). A budget is a share of the High\n"
               "file; -q fit: the best quality whose file fits it; seen: seen PSNR; x time: the\n"
               "budgeted run's time / the High run's (each the best of %d)\n",
               screen.name, screen.runs);
        printf("%-10s %5s %8s %8s %7s %7s %8s %7s %7s\n", "clip", "share", "budget", "bytes",
               "seen", "-q fit", "bytes", "seen", "x time");
        for (const char* clipName : screen.clips) {
            // The first clip that cannot be read ends the whole table without the summary line.
            if (!budgetRows(dir, screen, clipName, worse)) {
                return false;
            }
        }
    }
    // Prints "all met" only when no budget in any screen fell below its fitting -q.
    printf("budgets never below the -q that fits: %s\n", worse.empty() ? "all met" : "missed:");
    for (const std::string& w : worse) {
        printf("  %s\n", w.c_str());
    }
    return true;
}

} // namespace bench
