// Pictures and clips as the converter handles them: straight RGBA, 8 bits a
// channel, rows top to bottom with no padding.
#ifndef CVT_IMAGE_H
#define CVT_IMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

namespace cvt {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba((size_t)w * h * 4, 0) {}
    uint8_t* at(int x, int y) { return &rgba[((size_t)y * width + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &rgba[((size_t)y * width + x) * 4]; }
};

// A source animation: its pictures and how long each is shown.
struct Clip {
    std::vector<Image> frames;
    std::vector<int> delaysMs; // one per frame
    bool looping = false;      // plays forever
};

} // namespace cvt

#endif
