// Block rows coded side by side, each row a wave behind the one above: a
// block starts once the row above has finished the block after it, so
// every block sees the same neighbours however many threads there are, and
// the file is the same. (A block's choice reads the rows above and below
// its own, out to a few pixels: within the next block across.)
#ifndef CVT_WAVEFRONT_H
#define CVT_WAVEFRONT_H

#include <stdint.h>

#include <atomic>
#include <functional>
#include <vector>

#include "cvt_blocks.h"

namespace cvt {

// Codes every block of a frame with codeBlock(bx, by, runs) on up to
// `threads` threads; each row is written as its own runs of tags into its
// own buffer, which are returned in order. When `stop` is set, rows give up
// at their next block (the frame is then unfinished).
std::vector<std::vector<uint8_t>>
codeInWaves(int blocksX, int blocksY, int threads, const std::atomic<bool>* stop,
            const std::function<void(int bx, int by, RunWriter& runs)>& codeBlock);

} // namespace cvt

#endif
