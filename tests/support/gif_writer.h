/*
 * Writes GIFs for tests from plain data: a palette, and per frame its
 * rectangle, indices, delay, disposal and transparent index.
 */
#ifndef TAVISTO_TESTS_GIF_WRITER_H
#define TAVISTO_TESTS_GIF_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

struct GifColour {
    uint8_t r, g, b;
};

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices; // width * height
    int delayCs = 10;             // hundredths of a second
    int disposal = 1;             // 0..3
    int transparent = -1;         // index, or -1
    bool interlaced = false;      // rows stored in the four interlace passes
};

// loopCount < 0: no looping extension; 0: forever.
void writeGif(const std::string& path, int width, int height, const std::vector<GifColour>& palette,
              const std::vector<GifFrame>& frames, int loopCount = 0);

// A small clip of `frames` pictures in which one dot moves: long enough,
// converted to a large size, for a test to stop it midway.
void writeMovingDotGif(const std::string& path, int width, int height, int frames);

// The bytes of a one-image GIF whose LZW data starts at `codeSize` bits (2
// to 11; giflib writes only the least that holds the palette), coded as an
// encoder does: the longest string the table knows, a clear once it is
// full.
std::string lzwGif(int width, int height, const std::vector<GifColour>& palette,
                   const std::vector<int>& indices, int codeSize);

#endif
