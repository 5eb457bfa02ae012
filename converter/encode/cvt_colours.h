// What a device's screen shows for each value its file can store, and the
// one rounding rule from a source colour to a stored value. Everything that
// chooses a value (palette, mapping, block coding) and everything that
// scores one (tests, benchmarks) goes through here.
#ifndef CVT_COLOURS_H
#define CVT_COLOURS_H

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "cvt_device.h"
#include "tav_fidelity.h"
#include "vid_tag.h"

namespace cvt {

// Values that stand for "transparent" in each kind's file.
const uint8_t kTransparentRgb332 = VID_TRANSPARENT_RGB332;
const uint8_t kTransparentArgb2222 = 64;
const uint8_t kTransparentPaletteIndex = 255; // its colour is 0xFFFF
const uint16_t kTransparentRgb565 = VID_TRANSPARENT_RGB565;
const int kOpaquePaletteEntries = 255;

// RGB565 of a colour: each channel rounded to the nearest level the screen
// shows (red and blue as r5 << 3, green as g6 << 2), with opaque white
// nudged off the transparent value.
// (Inline: every pixel of a 16-bit picture goes through it.)
inline uint16_t toRgb565(uint8_t r, uint8_t g, uint8_t b) {
    const int r5 = std::min(31, (r + 4) >> 3);
    const int g6 = std::min(63, (g + 2) >> 2);
    const int b5 = std::min(31, (b + 4) >> 3);
    const uint16_t c = (uint16_t)(r5 << 11 | g6 << 5 | b5);
    return c == kTransparentRgb565 ? 0xFFDF : c;
}
// What a 16-bit screen shows for an RGB565 colour.
void rgb565Shown(uint16_t c, int rgb[3]);

// Squared distance of two colours, as pixel PSNR counts it.
inline int colourDistance(const int a[3], const int b[3]) {
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// Answers worked out on first use and kept, that threads may share: a cell
// read or written by two threads at once holds either nothing yet or the
// one answer, which they all work out alike. Cells come in pages, each made
// (zeroed) when a cell of it is first set: a table of two million cells
// costs only the pages its colours reach.
template <typename T>
class Memo {
public:
    Memo() = default;
    ~Memo() { clear(); }
    Memo(const Memo&) = delete;
    Memo& operator=(const Memo&) = delete;

    void reset(size_t cells) {
        clear();
        mPageCount = (cells + kPageCells - 1) / kPageCells;
        mPages.reset(new std::atomic<std::atomic<T>*>[mPageCount]()); // all null
    }
    bool empty() const { return mPageCount == 0; }
    T get(size_t i) const {
        const std::atomic<T>* page = mPages[i / kPageCells].load(std::memory_order_acquire);
        return page != nullptr ? page[i % kPageCells].load(std::memory_order_relaxed) : T();
    }
    void set(size_t i, T value) const {
        std::atomic<std::atomic<T>*>& slot = mPages[i / kPageCells];
        std::atomic<T>* page = slot.load(std::memory_order_acquire);
        if (page == nullptr) {
            std::atomic<T>* fresh = new std::atomic<T>[kPageCells]();
            if (slot.compare_exchange_strong(page, fresh, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                page = fresh;
            } else {
                delete[] fresh; // another thread's page is in; `page` holds it
            }
        }
        page[i % kPageCells].store(value, std::memory_order_relaxed);
    }
    // Pages made so far.
    size_t pages() const {
        size_t n = 0;
        for (size_t p = 0; p < mPageCount; p++) {
            n += mPages[p].load(std::memory_order_relaxed) != nullptr;
        }
        return n;
    }

    static const size_t kPageCells = 4096;

private:
    void clear() {
        for (size_t p = 0; p < mPageCount; p++) {
            delete[] mPages[p].load(std::memory_order_relaxed);
        }
        mPages.reset();
        mPageCount = 0;
    }

    std::unique_ptr<std::atomic<std::atomic<T>*>[]> mPages;
    size_t mPageCount = 0;
};

// What a screen of this kind shows for a value its bitmap holds (see
// DeviceColours::bitmapValue), and whether that is the watch face behind.
void bitmapShown(PixelKind kind, uint16_t value, int rgb[3]);
bool bitmapTransparent(PixelKind kind, uint16_t value);

// The nearest of a set of colours, found by walking outward from the wanted
// red through the colours sorted by red: the walk stops once red alone is
// further than the best found. Ties go to the lowest index.
class NearestColour {
public:
    // count colours of three channels each.
    void set(const double* colours, size_t count);
    size_t find(const double want[3]) const;

private:
    std::vector<double> mColours;
    std::vector<double> mRed;     // sorted
    std::vector<uint32_t> mIndex; // the colour of each sorted red
};

class DeviceColours {
public:
    // palette: a 16-bit device's 256 RGB565 colours (ignored otherwise).
    DeviceColours(PixelKind kind, const std::vector<uint16_t>& palette = {});

    PixelKind kind() const { return mKind; }
    uint8_t transparent() const { return mTransparent; }
    bool isTransparent(uint8_t v) const { return mTransparentValue[v] != 0; }
    // What the screen shows for a stored value (monochrome: grey 0 or 255).
    const int* shown(uint8_t v) const { return mShown[v]; }
    const float* shownF(uint8_t v) const { return mShownF[v]; }
    // What the decoder's bitmap holds for a stored value: on a 16-bit
    // screen the palette's RGB565 colour, on RGB332 the value itself, on
    // ARGB2222 its ARGB2222_LOOK_UP byte, on a monochrome screen the bit.
    // Once written, a pixel keeps it whatever palette comes later.
    uint16_t bitmapValue(uint8_t v) const { return mBitmap[v]; }

    // What the screen shows for a value its bitmap holds (its colour, and
    // 1 in the fourth byte for the watch face behind): bitmapShown and
    // bitmapTransparent, kept in a table.
    const uint8_t* bitmapShownQuick(uint16_t value) const {
        return mRgb565 != nullptr ? &mRgb565[4 * (size_t)value] : mBitmapShown[value & 0xFF];
    }

    // The opaque value the screen shows nearest to a colour. Monochrome
    // compares brightness.
    uint8_t nearest(int r, int g, int b) const;
    uint8_t nearest(const int rgb[3]) const { return nearest(rgb[0], rgb[1], rgb[2]); }
    // The colour on the other side of a colour that is `error` short of the
    // one wanted from value v: the nearest past it, looked for further and
    // further along the error; v itself when there is none.
    uint8_t otherSide(uint8_t v, const int error[3]) const;

private:
    // The nearest opaque value to a colour given in half steps (twice its
    // channels).
    uint8_t search(int r2, int g2, int b2) const;
    // What a 16-bit screen shows for each RGB565 value, as above (made
    // once).
    static const uint8_t* rgb565Table();

    PixelKind mKind;
    uint8_t mTransparent = 0;
    uint8_t mTransparentValue[256] = {};
    int mShown[256][3] = {};
    float mShownF[256][3] = {};
    uint16_t mBitmap[256] = {};
    uint8_t mBitmapShown[256][4] = {}; // by bitmap value, on 8-bit and monochrome screens
    const uint8_t* mRgb565 = nullptr;  // rgb565Table() on a 16-bit screen
    std::vector<uint8_t> mOpaque;      // the values a pixel that is seen may take
    NearestColour mSearch;
    // Nearest value by cell of 2 x 2 x 2 colours, filled on first use.
    Memo<uint8_t> mNearest;
};

} // namespace cvt

#endif
