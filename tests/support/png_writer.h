/*
 * Writes PNG files for tests and fuzz seeds chunk by chunk, in forms the
 * usual tools do not write.
 */
#ifndef TAVISTO_TESTS_PNG_WRITER_H
#define TAVISTO_TESTS_PNG_WRITER_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

struct Apng16Frame {
    std::array<uint32_t, 4> box;  // x, y, width, height
    std::array<uint16_t, 4> rgba; // one colour, 16-bit samples
};

// The bytes of an APNG of 16-bit RGBA frames, each one colour over its
// box, 100 ms each, playing forever; frames after the first are blended
// over the ones before (blend_op 1).
std::string apng16(uint32_t width, uint32_t height, const std::vector<Apng16Frame>& frames);

#endif
