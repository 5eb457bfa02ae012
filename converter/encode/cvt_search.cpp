#include "cvt_search.h"

#include "cvt_seen.h"

namespace cvt {

namespace {

// Pairs of neighbouring pixels of a block, for moves of two at once, by
// direction: right, down, down-right and down-left. Pixel i's partner is
// i + kStep[dir], where it has one.
const int kDirections = 4;
const int kStep[kDirections] = {1, 4, 5, 3};
struct Pairing {
    // 0 where pixel i has a partner that way, else a gain no move takes.
    float outside[kDirections][16];
    float weight[kDirections]; // twice the seen weight between the two
    Pairing() {
        const int dx[kDirections] = {1, 0, 1, -1};
        const int dy[kDirections] = {0, 1, 1, 1};
        for (int dir = 0; dir < kDirections; dir++) {
            for (int i = 0; i < 16; i++) {
                const int x = i % 4 + dx[dir], y = i / 4 + dy[dir];
                outside[dir][i] = x >= 0 && x < 4 && y < 4 ? 0.0f : 1e30f;
            }
            weight[dir] = 2 * seenWeights().pair[1][1 + kStep[dir]];
        }
    }
};

template <int Channels>
void search(const float errors[2][3][16], const bool movable[16], const float around[3][16],
            uint8_t state[16], int sweeps) {
    static const Pairing pairing;
    const SeenWeights& w = seenWeights();
    int n = 0;
    for (int i = 0; i < 16; i++) {
        n += movable[i];
    }
    if (n == 0) {
        return;
    }
    // K times the errors now.
    float g[Channels][16];
    for (int c = 0; c < Channels; c++) {
        float now[16];
        for (int i = 0; i < 16; i++) {
            now[i] = errors[state[i]][c][i];
        }
        seenBlur(now, g[c]);
    }
    // What moving each pixel changes its error by, and what moving it alone
    // does to the seen error. A pixel that cannot move changes nothing and
    // has a gain no move takes; so do the five past the block, read as
    // partners of the pixels on its edge.
    const float self = w.pair[0][0];
    const float kNever = 1e30f;
    float gain[16 + 5], d[Channels][16 + 5];
    for (int i = 0; i < 16 + 5; i++) {
        const bool can = i < 16 && movable[i];
        float sum = 0;
        for (int c = 0; c < Channels; c++) {
            d[c][i] = can ? errors[1 - state[i]][c][i] - errors[state[i]][c][i] : 0.0f;
            sum += can ? d[c][i] * (2 * g[c][i] + around[c][i] + self * d[c][i]) : 0.0f;
        }
        gain[i] = can ? sum : kNever;
    }
    // Moving pixel i changes every other pixel's gain through the weight
    // between them, and turns its own gain round.
    auto flip = [&](int i) {
        state[i] = (uint8_t)(1 - state[i]);
        const float own = gain[i];
        float moved[Channels];
        for (int c = 0; c < Channels; c++) {
            moved[c] = 2 * d[c][i];
            d[c][i] = -d[c][i];
        }
        const float* weights = w.pair[i];
        for (int j = 0; j < 16; j++) {
            float cross = 0;
            for (int c = 0; c < Channels; c++) {
                cross += d[c][j] * moved[c];
            }
            gain[j] += weights[j] * cross;
        }
        gain[i] = -own;
    };
    for (int made = 0; made < sweeps * n; made++) {
        // Every single move and every pair's, and the best of them at each
        // pixel (a pair at its first pixel); written so that the compiler
        // takes the sixteen pixels four or eight at a time.
        float moves[1 + kDirections][16], least[16];
        for (int i = 0; i < 16; i++) {
            moves[0][i] = least[i] = gain[i];
        }
        for (int dir = 0; dir < kDirections; dir++) {
            const int step = kStep[dir];
            const float weight = pairing.weight[dir];
            const float* outside = pairing.outside[dir];
            for (int i = 0; i < 16; i++) {
                float cross = 0;
                for (int c = 0; c < Channels; c++) {
                    cross += d[c][i] * d[c][i + step];
                }
                const float sum = gain[i] + gain[i + step] + weight * cross + outside[i];
                moves[1 + dir][i] = sum;
                least[i] = sum < least[i] ? sum : least[i];
            }
        }
        int at = 0;
        for (int i = 1; i < 16; i++) {
            at = least[i] < least[at] ? i : at;
        }
        if (!(least[at] < -1e-3f)) {
            break;
        }
        int dir = 0;
        while (moves[dir][at] != least[at]) {
            dir++;
        }
        flip(at);
        if (dir > 0) {
            flip(at + kStep[dir - 1]);
        }
    }
}

} // namespace

void searchStates(int channels, TwoColourPixels& two, const float around[3][16], int sweeps) {
    if (channels == 1) {
        search<1>(two.errors, two.movable, around, two.state, sweeps);
    } else {
        search<3>(two.errors, two.movable, around, two.state, sweeps);
    }
}

} // namespace cvt
