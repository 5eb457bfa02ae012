// When a block may stay as the screen shows it: kept blocks cost nothing
// but a share of a tag, and they never drift far from their picture.
#ifndef CVT_KEEP_H
#define CVT_KEEP_H

#include <stdint.h>

#include "cvt_block.h"

namespace cvt {

// Whether keeping the block is allowed against any coding: its colour,
// averaged over the block, is within the quality's allowance of the
// picture's.
bool keepAlwaysAllowed(const BlockRules& rules, const Block& b);
// Whether keeping the block leaves its colour, averaged over the block, no
// further from the picture than these values would, plus the allowance:
// kept blocks never drift, whatever the pattern of their pixels.
bool keepAllowed(const BlockRules& rules, const Block& b, const uint8_t values[16]);
// Every coding costs at least a byte: a kept block that is allowed and
// costs no more than a byte wins before any coding is tried.
bool keepsWithoutTrying(const BlockRules& rules, const Block& b, bool startsRun);
// Makes the choice keeping, when that is allowed and costs least: a block
// once approximated is not sent again just to be approximated the same way.
void keepIfAllowed(const BlockRules& rules, const Block& b, Choice& best, bool startsRun);

} // namespace cvt

#endif
