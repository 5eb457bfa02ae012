#include "cvt_blocks.h"

#include <string.h>

#include <algorithm>

namespace cvt {

namespace {

void putMask(BlockCode& out, uint16_t mask) {
    out.push((uint8_t)(mask >> 8));
    out.push((uint8_t)mask);
}

bool needsTwoColourPrefix(uint8_t c) {
    return c == VID_TWO_COLOR_PREFIX || (c >= VID_MIN_COLORS && c <= VID_MAX_COLORS);
}

// The cheapest sorted-raw form of a block (level 9): the plane type with
// or without a base (-1: none fits, the 16 values as they are) and its size.
struct SortedForm {
    int type = -1;
    int size = 0;
    int lo[3] = {255, 255, 255};
};

SortedForm sortedForm(const uint8_t v[16]) {
    SortedForm form;
    int(&lo)[3] = form.lo;
    int hi[3] = {0, 0, 0};
    for (int i = 0; i < 16; i++) {
        const int f[3] = {v[i] & 3, (v[i] >> 2) & 7, v[i] >> 5};
        for (int c = 0; c < 3; c++) {
            lo[c] = std::min(lo[c], f[c]);
            hi[c] = std::max(hi[c], f[c]);
        }
    }
    // Bits per field of plane types 0..4: r, g, b.
    static const int bits[5][3] = {{1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}, {2, 2, 3}};
    int bestType = -1;
    int bestSize = VID_MAX_BLOCK_BYTES;
    for (int type = 0; type <= VID_SORTED_MAX_BASE_TYPE; type++) {
        if (type > VID_SORTED_MAX_PLANE_TYPE && type < VID_SORTED_BASE_TYPES) {
            continue;
        }
        const int pt = type % VID_SORTED_BASE_TYPES;
        const bool base = type >= VID_SORTED_BASE_TYPES;
        bool fits = true;
        for (int c = 0; c < 3; c++) {
            const int span = base ? hi[c] - lo[c] : hi[c];
            fits = fits && span < (1 << bits[pt][c]);
        }
        const int size = base ? 2 * pt + 8 : 2 * pt + 7;
        if (fits && size < bestSize) {
            bestSize = size;
            bestType = type;
        }
    }
    form.type = bestType;
    form.size = bestType >= 0 ? bestSize : 16 + (v[0] < VID_SORTED_FIRST_RAW ? 1 : 0);
    return form;
}

void sortedRaw(const uint8_t v[16], BlockCode& out) {
    const SortedForm form = sortedForm(v);
    const int bestType = form.type;
    const int(&lo)[3] = form.lo;
    out.type = TAG_RAW;
    out.size = 0;
    if (bestType < 0) {
        if (v[0] < VID_SORTED_FIRST_RAW) {
            out.push(VID_SORTED_PLAIN);
        }
        for (int i = 0; i < 16; i++) {
            out.push(v[i]); // a plain block's first value is its own type
        }
        return;
    }
    const int pt = bestType % VID_SORTED_BASE_TYPES;
    const bool base = bestType >= VID_SORTED_BASE_TYPES;
    out.push((uint8_t)bestType);
    if (base) {
        out.push((uint8_t)(lo[0] + 4 * lo[1] + 32 * lo[2]));
    }
    // Planes in file order: R1 [R2] G1 [G2] B1 [B2] [B3].
    static const int order[5][7][2] = {
        {{0, 0}, {1, 0}, {2, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {2, 1}},
        {{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}},
        {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}},
    };
    for (int p = 0; p < pt + 3; p++) {
        const int field = order[pt][p][0];
        const int bit = order[pt][p][1];
        uint16_t plane = 0;
        for (int i = 0; i < 16; i++) {
            const int f[3] = {v[i] & 3, (v[i] >> 2) & 7, v[i] >> 5};
            const int offset = f[field] - (base ? lo[field] : 0);
            if ((offset >> bit) & 1) {
                plane |= (uint16_t)(0x8000u >> i);
            }
        }
        putMask(out, plane);
    }
}

// A block's distinct values in the order they first come (the pixels
// outside the image take the first), and each pixel's among them.
int distinctValues(uint8_t v[16], const bool inside[16], uint8_t colours[16], uint8_t index[16]) {
    int n = 0;
    for (int i = 0; i < 16; i++) {
        if (!inside[i]) {
            continue;
        }
        int k = 0;
        while (k < n && colours[k] != v[i]) {
            k++;
        }
        if (k == n) {
            colours[n++] = v[i];
        }
        index[i] = (uint8_t)k;
    }
    for (int i = 0; i < 16; i++) {
        if (!inside[i]) {
            v[i] = colours[0];
            index[i] = 0;
        }
    }
    return n;
}

// The size of a multi-colour block of n colours (two: without the prefix).
int multiColourSize(int n) {
    return n == 2 ? 4 : 1 + n + 2 * (n > VID_TWO_PLANE_COLORS ? 3 : 2);
}

} // namespace

int codedSize(uint8_t v[16], const bool inside[16], int packLevel, int maxColors, int& type) {
    // Only how many values there are and the first two matter here: a set
    // of the 256 values counts them without comparing pixel with pixel.
    uint8_t colours[2] = {0, 0};
    int first = 0;
    while (first < 16 && !inside[first]) {
        first++;
    }
    colours[0] = first < 16 ? v[first] : 0;
    const bool multiLevels = packLevel > VID_LEVEL_FRAME_RUNS;
    if (!multiLevels && inside[15]) {
        // The whole block inside the picture (its last pixel is): one
        // colour, two, or raw, told eight values at a time.
        uint64_t half[2];
        memcpy(half, v, 16);
        const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        // A byte's high bit where it is zero.
        auto zeros = [&](uint64_t x) { return ~(((x & ~highs) + ~highs) | x | ~highs); };
        const uint64_t first = ones * v[0];
        if ((half[0] ^ first) == 0 && (half[1] ^ first) == 0) {
            type = TAG_SOLID;
            return 1;
        }
        int k = 1;
        while (v[k] == v[0]) {
            k++;
        }
        const uint64_t second = ones * v[k];
        const bool two = ((zeros(half[0] ^ first) | zeros(half[0] ^ second)) &
                          (zeros(half[1] ^ first) | zeros(half[1] ^ second))) == highs;
        type = two ? TAG_MULTI_COLOR : TAG_RAW;
        return two ? multiColourSize(2) : 16;
    }
    if (!multiLevels) {
        // One colour, two, or raw: only whether there is a third matters.
        int n = 1;
        for (int i = 0; i < 16; i++) {
            v[i] = inside[i] ? v[i] : colours[0];
            if (v[i] != colours[0] && (n == 1 || v[i] != colours[1])) {
                colours[1] = v[i];
                if (++n == 3) {
                    break;
                }
            }
        }
        for (int i = 0; i < 16; i++) {
            v[i] = inside[i] ? v[i] : colours[0];
        }
        type = n == 1 ? TAG_SOLID : n == 2 ? TAG_MULTI_COLOR : TAG_RAW;
        return n == 1 ? 1 : n == 2 ? multiColourSize(2) : 16;
    }
    uint64_t seen[4] = {0, 0, 0, 0};
    bool second = false;
    int n = 0;
    for (int i = 0; i < 16; i++) {
        if (!inside[i]) {
            v[i] = colours[0];
        } else if (!second && v[i] != colours[0]) {
            colours[1] = v[i];
            second = true;
        }
        const uint64_t bit = (uint64_t)1 << (v[i] & 63);
        n += (seen[v[i] >> 6] & bit) == 0;
        seen[v[i] >> 6] |= bit;
    }
    if (n == 1) {
        type = TAG_SOLID;
        return 1;
    }
    if (n == 2) {
        type = TAG_MULTI_COLOR;
        const bool prefix =
            multiLevels && needsTwoColourPrefix(colours[0]) && needsTwoColourPrefix(colours[1]);
        return multiColourSize(2) + (prefix ? 1 : 0);
    }
    if (multiLevels && n <= maxColors) {
        type = TAG_MULTI_COLOR;
        return multiColourSize(n);
    }
    type = TAG_RAW;
    return packLevel >= VID_LEVEL_SORTED_RAW ? sortedForm(v).size : 16;
}

void codeValues(uint8_t v[16], const bool inside[16], int packLevel, int maxColors,
                BlockCode& out) {
    uint8_t colours[16], index[16];
    const int n = distinctValues(v, inside, colours, index);
    out.size = 0;
    if (n == 1) {
        out.type = TAG_SOLID;
        out.push(colours[0]);
        return;
    }
    const bool multiLevels = packLevel > VID_LEVEL_FRAME_RUNS;
    if (n == 2) {
        out.type = TAG_MULTI_COLOR;
        uint8_t c0 = colours[0], c1 = colours[1];
        bool swap = false;
        if (multiLevels && needsTwoColourPrefix(c0) && !needsTwoColourPrefix(c1)) {
            std::swap(c0, c1); // a first colour of 2..8 costs a prefix byte
            swap = true;
        }
        if (multiLevels && needsTwoColourPrefix(c0)) {
            out.push(VID_TWO_COLOR_PREFIX);
        }
        out.push(c0);
        out.push(c1);
        uint16_t mask = 0;
        for (int i = 0; i < 16; i++) {
            if ((index[i] == 1) != swap) {
                mask |= (uint16_t)(0x8000u >> i);
            }
        }
        putMask(out, mask);
        return;
    }
    if (multiLevels && n <= maxColors) {
        out.type = TAG_MULTI_COLOR;
        out.push((uint8_t)n);
        for (int k = 0; k < n; k++) {
            out.push(colours[k]);
        }
        uint16_t planes[3] = {0, 0, 0};
        for (int i = 0; i < 16; i++) {
            for (int p = 0; p < 3; p++) {
                if ((index[i] >> p) & 1) {
                    planes[p] |= (uint16_t)(0x8000u >> i);
                }
            }
        }
        for (int p = 0; p < (n > VID_TWO_PLANE_COLORS ? 3 : 2); p++) {
            putMask(out, planes[p]);
        }
        return;
    }
    if (packLevel >= VID_LEVEL_SORTED_RAW) {
        sortedRaw(v, out);
        return;
    }
    out.type = TAG_RAW;
    memcpy(out.bytes, v, 16);
    out.size = 16;
}

std::vector<uint8_t> frameOfRows(const std::vector<std::vector<uint8_t>>& rows, int blocksPerRow,
                                 int packLevel) {
    std::vector<uint8_t> frame;
    if (packLevel > VID_LEVEL_FRAME_RUNS) {
        for (const std::vector<uint8_t>& row : rows) {
            frame.insert(frame.end(), row.begin(), row.end());
        }
        return frame;
    }
    // Skipped blocks not yet written, and the block they start at.
    size_t skipped = 0, from = 0, block = 0;
    const size_t width = (size_t)blocksPerRow;
    auto writeSkips = [&]() {
        while (skipped > 0) {
            // A run may end in the next row, never past it: the decoder
            // moves on by one row after a run.
            const size_t column = from % width;
            const size_t count =
                std::min({skipped, (size_t)VID_TAG_MAX_COUNT, 2 * width - 1 - column});
            frame.push_back(VID_TAG(TAG_SKIP, count));
            from += count;
            skipped -= count;
        }
    };
    // The bytes each block of a run carries, by tag type, at these levels.
    static const size_t kBytes[4] = {0, 1, 4, VID_BLOCK_VALUES};
    for (const std::vector<uint8_t>& row : rows) {
        for (size_t at = 0; at < row.size();) {
            const uint8_t tag = row[at];
            const size_t count = VID_TAG_COUNT(tag);
            const size_t bytes = kBytes[VID_TAG_TYPE(tag)] * count;
            if (VID_TAG_TYPE(tag) == TAG_SKIP) {
                from = skipped == 0 ? block : from;
                skipped += count;
            } else {
                writeSkips();
                frame.insert(frame.end(), row.begin() + (long)at,
                             row.begin() + (long)(at + 1 + bytes));
            }
            block += count;
            at += 1 + bytes;
        }
    }
    writeSkips();
    return frame;
}

} // namespace cvt
