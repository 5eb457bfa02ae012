// The codings a block may take, each made by a named generator and weighed
// by one `consider`: the least seen error plus lambda times its bytes (and
// its tag, when it starts a run) wins. In the order they are tried:
//   - target: the mapped picture as it is, which bounds what the others
//     may cost;
//   - target pairs: in a smooth block whose target takes three or four
//     colours, each two of them, every pixel dithered between the two (four
//     bytes where more colours cost up to sixteen);
//   - split groups: the opaque pixels split into ever more groups (the one
//     with the largest spread, along its widest channel), each shown by the
//     screen colour nearest its mean, every pixel taking the nearest;
//   - mixes: the groups' colours mixed as the target mixes its own (one
//     group with the colour beyond it, more groups each pixel between its
//     two nearest);
//   - nearest-mix placement: the mix that came nearest to winning, placed
//     pixel by pixel where the eye sees least of it;
//   - placed dither: the target with its dither placed.
// (A step of k-means on the groups' colours was tried too, and hardly ever
// won.) Keeping the block is judged apart (cvt_keep.h).
#ifndef CVT_CANDIDATES_H
#define CVT_CANDIDATES_H

#include "cvt_block.h"
#include "cvt_blocks.h"

namespace cvt {

// Tries every candidate against `best` (which may already hold a choice to
// beat, such as keeping the block) and leaves the winner there.
void tryCandidates(const BlockRules& rules, const Block& b, Choice& best, const RunWriter& runs);

} // namespace cvt

#endif
