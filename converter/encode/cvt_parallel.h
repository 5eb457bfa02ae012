// Work shared out over threads: one item at a time to whichever thread is
// free, so that long and short items balance.
#ifndef CVT_PARALLEL_H
#define CVT_PARALLEL_H

#include <stddef.h>

#include <functional>

namespace cvt {

// The threads `jobs` asks for: itself when positive, else one per core.
size_t threadsFor(int jobs);

// The threads worth starting for work over a picture of this many pixels:
// a small one is done on the calling thread alone (starting a thread would
// cost more than it saves).
size_t threadsForPicture(size_t pixels, size_t threads);

// Runs work(0) .. work(count - 1) on up to `threads` threads (the calling
// thread among them) and returns when all are done.
void runParallel(size_t count, size_t threads, const std::function<void(size_t)>& work);

} // namespace cvt

#endif
