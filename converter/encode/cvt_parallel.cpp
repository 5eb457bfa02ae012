/*
 * Shares indexed work over threads through one atomic counter that each worker, including the
 * calling thread, advances to claim its next item.
 */
#include "cvt_parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace cvt {

size_t threadsFor(int jobs) {
    return jobs > 0 ? (size_t)jobs : std::max(1u, std::thread::hardware_concurrency());
}

size_t threadsForPicture(size_t pixels, size_t threads) {
    return pixels >= 128 * 128 ? std::max<size_t>(1, threads) : 1;
}

void runParallel(size_t count, size_t threads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto worker = [&]() {
        for (size_t i = next++; i < count; i = next++) {
            work(i);
        }
    };
    std::vector<std::thread> pool;
    // Starts min(count, threads) - 1 extra threads, because the caller works too; a count of 0 or
    // 1 starts none.
    for (size_t t = 1; t < std::min(count, threads); t++) {
        pool.emplace_back(worker);
    }
    worker();
    for (std::thread& t : pool) {
        t.join();
    }
}

} // namespace cvt
