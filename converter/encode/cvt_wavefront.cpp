#include "cvt_wavefront.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace cvt {

std::vector<std::vector<uint8_t>>
codeInWaves(int blocksX, int blocksY, int threads, const std::atomic<bool>* stop,
            const std::function<void(int bx, int by, RunWriter& runs)>& codeBlock) {
    std::vector<std::vector<uint8_t>> rows(blocksY);
    std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[blocksY]);
    for (int by = 0; by < blocksY; by++) {
        done[by].store(0, std::memory_order_relaxed);
    }
    threads = std::max(1, std::min(threads, blocksY));
    auto stopped = [&]() { return stop != nullptr && stop->load(std::memory_order_relaxed); };
    auto work = [&](int first) {
        for (int by = first; by < blocksY; by += threads) {
            RunWriter runs(rows[by]);
            for (int bx = 0; bx < blocksX; bx++) {
                // Each thread's first row starts that share of a row behind
                // the one above: the threads then keep out of each other's
                // way, where a row started as soon as it may would catch
                // up with the row above and wait at nearly every block.
                const int needed = std::min(
                    blocksX, by < threads && bx == 0 ? std::max(2, blocksX / threads) : bx + 2);
                // A short wait is spent watching (the row above is usually a
                // block away); a long one gives the core up.
                for (int spins = 0;
                     by > 0 && done[by - 1].load(std::memory_order_acquire) < needed && !stopped();
                     spins++) {
                    if (spins > 4000) {
                        std::this_thread::yield();
                    }
                }
                if (stopped()) {
                    // The frame is given up: the rows below stop waiting.
                    done[by].store(blocksX, std::memory_order_release);
                    break;
                }
                codeBlock(bx, by, runs);
                done[by].store(bx + 1, std::memory_order_release);
            }
            runs.flush();
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; t++) {
        helpers.emplace_back(work, t);
    }
    work(0);
    for (std::thread& t : helpers) {
        t.join();
    }
    return rows;
}

} // namespace cvt
