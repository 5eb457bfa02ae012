/*
 * vid_tag.h - the animation file format, in one place: what the converter
 * writes and the decoder and the viewer read. Constants, and the sizes of
 * the variable-length blocks; every side includes it.
 *
 * FILE
 *   header (30 bytes) | extra data (extra_data_length bytes) | frame records
 *   Multi-byte fields are little-endian; the 16-bit bit masks inside block
 *   data are big-endian (first byte: bits 15..8). No padding anywhere.
 *
 * HEADER (VID_HDR_* give each field's offset)
 *   0  sentinel 4     bytes 20 01 60 0D
 *   4  size 4         number of frame records
 *   8  width 2, 10 height 2
 *   12 bits per channel 3 (r, g, b; informative only)
 *   15 pack level 1   0..2: per-frame runs; 3..9: per-row runs; 9 sorted raw
 *   16 ms per frame 2
 *   18 device bpp 1   1, 8 or 16
 *   19 looping 1      non-zero: repeats start at record 1
 *   20 exercise category 2, 22 exercise name 2 (not ours; 0)
 *   24 file length 4
 *   28 extra data length 2
 *
 * FRAME RECORD
 *   palette marker 4   0: none; 0xFFFFFFFF: 256 colours (512 bytes) follow
 *   data length L 4
 *   [flags 4]          only monochrome at levels 0..2; bit 0: raw bitmap
 *   frame data L
 *
 * BLOCKS
 *   A frame is a grid of 4x4 blocks in raster order; pixels of a block are
 *   numbered 0..15 row by row; a mask's bit (15 - i) belongs to pixel i.
 *   A tag byte starts every run: count (0..63) << 2 | type. A run never
 *   crosses the end of a block row. Levels 0..2: the counts of the frame
 *   add up to its number of blocks; levels 3..9: each block row's do.
 *
 *   SKIP          no data; the block keeps what the bitmap holds
 *   SOLID         v                                  all pixels v
 *   MULTI (0..2)  c0 c1 mask_hi mask_lo              bit set: c1, clear: c0
 *   MULTI (3..9), by its first byte b0:
 *     0, 1, 9..255  c0(=b0) c1 mask_hi mask_lo                  4 bytes
 *     2             2 c0 c1 mask_hi mask_lo                     5 bytes
 *     3, 4          n c0..c(n-1) P1 P2                      n + 5 bytes
 *     5..8          n c0..c(n-1) P1 P2 P3                   n + 7 bytes
 *                   pixel i takes c[bit_i(P1) + 2 bit_i(P2) + 4 bit_i(P3)]
 *   RAW (0..8)    sixteen values
 *   RAW (9), sorted raw, by its first byte t:
 *     0..4          t, (t + 3) planes                       2t + 7 bytes
 *     8..11         t, base, (t - 5) planes           2(t - 8) + 8 bytes
 *     17            17, sixteen values                          17 bytes
 *     18..255       sixteen values, the first being t itself    16 bytes
 *     Planes of plane type t mod 8, in order: 0: R1 G1 B1; 1: R1 G1 B1 B2;
 *     2: R1 G1 G2 B1 B2; 3: R1 R2 G1 G2 B1 B2; 4: R1 R2 G1 G2 B1 B2 B3.
 *     A pixel is (rb + r) + 4 (gb + g) + 32 (bb + b) mod 256, with
 *     r = R1 + 2 R2, g = G1 + 2 G2, b = B1 + 2 B2 + 4 B3 and the base byte
 *     split into rb (bits 1..0), gb (4..2), bb (7..5).
 *
 *   Monochrome (levels 0..2, bpp 1): raw frames are rows of ceil(w / 8)
 *   bytes, pixel x at bit x mod 8. Block frames: SKIP; SOLID: ceil(n / 8)
 *   bytes for a run of n, block k at bit k mod 8 of byte k / 8; type 2: two
 *   bytes a block, rows 0..3 in the nibbles lo(d0), hi(d0), lo(d1), hi(d1),
 *   bit 0 the leftmost pixel. Type 3 is invalid. A block frame is never
 *   longer than the raw frame.
 *
 * VALUES
 *   16 bpp: palette index (the transparent colour is 0xFFFF); RGB332: the
 *   value itself (0xE3 transparent); other 8 bpp: ARGB2222, 0..63 opaque
 *   rrggbb, 64..255 transparent; 1 bpp: the bit.
 */
#ifndef VID_TAG_H
#define VID_TAG_H

#include <stddef.h>

/* ---- values a screen shows as transparent (VALUES above) ---- */
#define VID_TRANSPARENT_RGB565 0xFFFFu /* 16 bpp: the palette colour */
#define VID_TRANSPARENT_RGB332 0xE3u

/* ---- header ---- */
#define VID_HEADER_SIZE     30
#define VID_HEADER_SENTINEL 0x0D600120u /* bytes 0x20 0x01 0x60 0x0D */
#define VID_MAX_PACK_LEVEL  9

#define VID_HDR_SENTINEL      0
#define VID_HDR_SIZE          4
#define VID_HDR_WIDTH         8
#define VID_HDR_HEIGHT        10
#define VID_HDR_CHANNEL_BITS  12 /* three bytes */
#define VID_HDR_PACK_LEVEL    15
#define VID_HDR_MS_PER_FRAME  16
#define VID_HDR_DEVICE_BPP    18
#define VID_HDR_LOOPING       19
#define VID_HDR_EXERCISE_CAT  20
#define VID_HDR_EXERCISE_NAME 22
#define VID_HDR_FILE_LENGTH   24
#define VID_HDR_EXTRA_LENGTH  28

/* ---- frame record ---- */
#define VID_PALETTE_MARKER_NONE 0x00000000u
#define VID_PALETTE_MARKER      0xFFFFFFFFu
#define VID_PALETTE_ENTRIES     256
#define VID_MONO_RAW_FLAG       0x00000001u

/* ---- tags and blocks ---- */
enum {
    TAG_SKIP = 0,        /* unchanged, no data */
    TAG_SOLID = 1,       /* one value per block */
    TAG_MULTI_COLOR = 2, /* a few values chosen through bit masks */
    TAG_RAW = 3          /* sixteen values (level 9: sorted raw) */
};

#define VID_TAG_TYPE(tag_byte)  ((tag_byte)&0x03u)
#define VID_TAG_COUNT(tag_byte) ((tag_byte) >> 2)
#define VID_TAG(type, count)    ((unsigned char)(((count) << 2) | (type)))
#define VID_TAG_MAX_COUNT       63

/* The largest width or height an animation may have: what the converter
 * writes and what a reader agrees to allocate a bitmap for. */
#define VID_MAX_SIDE 2048

#define VID_BLOCK_DIM    4
#define VID_BLOCK_VALUES 16

/* The highest level whose runs cover the whole frame, and the level from
 * which raw blocks are sorted raw. */
#define VID_LEVEL_FRAME_RUNS 2
#define VID_LEVEL_SORTED_RAW 9

/* Multi-colour blocks (levels 3..9). */
#define VID_TWO_COLOR_PREFIX 2 /* b0 that announces a two-colour block */
#define VID_MIN_COLORS       3 /* b0 3..8: that many colours */
#define VID_MAX_COLORS       8
#define VID_TWO_PLANE_COLORS 4 /* up to this many colours: two planes */

/* Sorted-raw blocks (level 9). */
#define VID_SORTED_MAX_PLANE_TYPE 4
#define VID_SORTED_BASE_TYPES     8 /* t 8..11: a base byte follows */
#define VID_SORTED_MAX_BASE_TYPE  11
#define VID_SORTED_PLAIN          17
#define VID_SORTED_FIRST_RAW      18 /* t 18..255: a plain raw block */

/* The largest block of any coding, in bytes. */
#define VID_MAX_BLOCK_BYTES 17

/* ---- block sizes (levels 3..9), for every reader of the format ---- */

/* Size of the multi-colour block that starts with b0. */
static inline size_t vid_multi_color_size(unsigned char b0) {
    if (b0 == VID_TWO_COLOR_PREFIX) {
        return 5;
    }
    if (b0 >= VID_MIN_COLORS && b0 <= VID_TWO_PLANE_COLORS) {
        return (size_t)b0 + 5;
    }
    if (b0 > VID_TWO_PLANE_COLORS && b0 <= VID_MAX_COLORS) {
        return (size_t)b0 + 7;
    }
    return 4;
}

/* Size of the sorted-raw block (level 9) that starts with t, 0 for an
 * invalid type. */
static inline size_t vid_sorted_raw_size(unsigned char t) {
    if (t <= VID_SORTED_MAX_PLANE_TYPE) {
        return 2u * t + 7;
    }
    if (t >= VID_SORTED_BASE_TYPES && t <= VID_SORTED_MAX_BASE_TYPE) {
        return 2u * (t - 8) + 8;
    }
    if (t == VID_SORTED_PLAIN) {
        return 17;
    }
    if (t >= VID_SORTED_FIRST_RAW) {
        return VID_BLOCK_VALUES;
    }
    /* 5..7 and 12..16 are not block types: valid files never hold them. */
    return 0;
}

#endif /* VID_TAG_H */
