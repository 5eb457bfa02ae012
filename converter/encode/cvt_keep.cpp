/*
 * Decides whether a block may stay as the screen already shows it, by comparing the block's summed
 * kept error per channel (keptSum) with a slack derived from the quality's keepAllowance.
 * keepAlwaysAllowed is the test that needs no candidate values. keepAllowed falls back to the
 * summed error of given values. keepsWithoutTrying and keepIfAllowed then weigh the kept block's
 * seen error against lambda or against the best choice's cost.
 */
#include "cvt_keep.h"

#include <cmath>

namespace cvt {

bool keepAlwaysAllowed(const BlockRules& rules, const Block& b) {
    if (!b.keptShows || b.opaqueCount == 0) {
        return b.keptShows;
    }
    // Slack per opaque pixel is sqrt(allowance / 3): an allowance of 12 gives 2, so a block with 4
    // opaque pixels may drift by a channel sum of up to 8.
    const float slack = std::sqrt(rules.quality.keepAllowance / 3.0f);
    for (int c = 0; c < b.channels(); c++) {
        if (std::abs(b.keptSum[c]) > slack * b.opaqueCount) {
            return false;
        }
    }
    return true;
}

bool keepAllowed(const BlockRules& rules, const Block& b, const uint8_t values[16]) {
    if (keepAlwaysAllowed(rules, b)) {
        return true;
    }
    float coded[3][16];
    if (!b.keptShows || !b.errors(values, coded)) {
        return false;
    }
    const float slack = std::sqrt(rules.quality.keepAllowance / 3.0f);
    for (int c = 0; c < b.channels(); c++) {
        float v = 0;
        for (int i = 0; i < 16; i++) {
            v += coded[c][i];
        }
        // The kept drift may exceed the candidate's own summed error by at most the slack, so
        // keeping is never judged against a stricter bar than the coding it replaces.
        if (std::abs(b.keptSum[c]) > std::abs(v) + slack * b.opaqueCount) {
            return false;
        }
    }
    return true;
}

bool keepsWithoutTrying(const BlockRules& rules, const Block& b, bool startsRun) {
    if (!keepAllowed(rules, b, b.want)) {
        return false;
    }
    const double seen = b.keptSeen();
    // Starting a run adds lambda, so a kept block then passes only when seen is at most 0;
    // otherwise seen may reach lambda.
    return seen < kForbidden && seen + rules.lambda * (startsRun ? 1 : 0) <= rules.lambda;
}

void keepIfAllowed(const BlockRules& rules, const Block& b, Choice& best, bool startsRun) {
    if (best.keep || !keepAllowed(rules, b, best.values)) {
        return;
    }
    const double seen = b.keptSeen();
    const double cost = seen + rules.lambda * (startsRun ? 1 : 0);
    if (seen < kForbidden && cost <= best.cost) {
        best.keep = true;
        best.code = BlockCode();
        best.seen = seen;
        best.cost = cost;
    }
}

} // namespace cvt
