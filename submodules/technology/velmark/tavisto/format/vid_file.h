/*
 * vid_file.h - what an animation file means, for every reader of one.
 *
 * vid_tag.h lays out the bytes; this module says what they stand for: the
 * header's fields and whether a screen can show them, the words of a frame
 * record, the walk over a frame's runs and blocks, the sixteen values of a
 * block, and the colour a screen shows for each value its bitmap holds.
 *
 * The decoder draws frames with this walk, the viewer counts block kinds
 * and record bytes with it, and the converter scores its pictures with the
 * same colours, so no two readers can disagree on what a file says. It
 * reads no file, allocates nothing, keeps no state between calls and knows
 * no toolkit.
 */
#ifndef VID_FILE_H
#define VID_FILE_H

#include <string.h>

#include "KRV_pub_types.h"
#include "vid_tag.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Multi-byte fields of the file are little-endian. */
static inline uint16 VID_le16(const uint8* p) {
    return (uint16)(p[0] | p[1] << 8);
}
static inline uint32 VID_le32(const uint8* p) {
    return (uint32)p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16 | (uint32)p[3] << 24;
}

/* ---- the header ------------------------------------------------------------------------ */

/* The file header, fields as stored (little-endian in the file): packed,
 * 30 bytes, so that a caller may lay it over the file's first bytes. */
typedef struct __attribute__((packed)) {
    uint32 sentinel;
    uint32 size; /* number of frames */
    uint16 img_width;
    uint16 img_height;
    uint8 bits_per_pixel_0; /* the converter's; not interpreted */
    uint8 bits_per_pixel_1;
    uint8 bits_per_pixel_2;
    uint8 color_pack_level; /* 0..2: per-frame runs; 3..9: per-row runs; 9: sorted raw */
    uint16 ms_per_frame;
    uint8 device_bpp;    /* 1, 8 or 16 */
    uint8 looping_video; /* non-zero: repeats start at frame 1 */
    uint16 exercise_category;
    uint16 exercise_name;
    uint32 file_length;
    uint16 extra_data_length;
} VID_header_t;

/* Reads the header's VID_HEADER_SIZE bytes. True when the sentinel matches. */
boolean VID_parse_header(const uint8* raw, VID_header_t* header);

/* Whether any screen can show what the header describes: sides of 1 to
 * VID_MAX_SIDE pixels, 1, 8 or 16 bits a pixel, a pack level up to 9, and
 * a monochrome file only at the levels that have a monochrome coding. */
boolean VID_header_drawable(const VID_header_t* header);

/* ---- frame records --------------------------------------------------------------------- */

/* The smallest record: its palette marker and data length. */
#define VID_MIN_RECORD_BYTES 8

/* Palette bytes that follow a record's marker: 0, the 256 colours, or -1
 * for a marker that is neither. */
sint32 VID_record_palette_bytes(uint32 marker);

/* Bytes of flags between a record's data length and its data: only
 * monochrome files at the levels of per-frame runs have them. */
uint32 VID_record_flag_bytes(const VID_header_t* header);

/* ---- pixels ---------------------------------------------------------------------------- */

/* What a bitmap value is, by the screen's kind. */
typedef enum {
    VID_PIXELS_PALETTE16, /* 16-bit RGB565, from the file's palette */
    VID_PIXELS_RGB332,    /* 8-bit RGB332, the stored value itself */
    VID_PIXELS_ARGB2222,  /* 8-bit ARGB2222_LOOK_UP[stored value] */
    VID_PIXELS_Y1         /* 1 bit: lit or dark */
} VID_pixel_kind;

/* How a stored value lands on an ARGB2222 screen: 0..63 are opaque colours,
 * 64..255 the watch face behind. */
extern const uint8 ARGB2222_LOOK_UP[256];

/* The colour a screen of that kind shows for a value its bitmap holds. */
void VID_shown_rgb(VID_pixel_kind kind, uint16 bitmap_value, uint8 rgb[3]);

/* Whether that value shows the watch face behind instead. */
boolean VID_shown_transparent(VID_pixel_kind kind, uint16 bitmap_value);

/* ---- walking a frame's blocks ------------------------------------------------------------ */

typedef enum {
    VID_BLOCK_SKIP,         /* blocks that keep what the bitmap holds; no data */
    VID_BLOCK_SOLID,        /* one value a block */
    VID_BLOCK_TWO_COLOURS,  /* c0 c1 mask_hi mask_lo */
    VID_BLOCK_MULTI_COLOUR, /* n (3..8), n colours, two or three planes */
    VID_BLOCK_RAW,          /* sixteen values */
    VID_BLOCK_SORTED_RAW,   /* type (0..4, 8..11), [base], planes */
    VID_BLOCK_MONO_SOLID,   /* one bit a block, from bit `first_bit` of data on */
    VID_BLOCK_MONO_PATTERN  /* two bytes a block: rows 0..3 in nibbles */
} VID_block_kind;

/* Blocks of one kind side by side in one block row: block i of them has
 * its top-left pixel at (x + 4 i, y) and its bytes at data + i * step. */
typedef struct {
    VID_block_kind kind;
    uint32 x;
    uint32 y;
    uint32 count;
    const uint8* data; /* inside the frame data; null for skips */
    uint32 step;       /* bytes a block (multi-colour and sorted raw: count is 1) */
    uint32 first_bit;  /* VID_BLOCK_MONO_SOLID */
} VID_block_t;

typedef enum {
    VID_WALK_BLOCK = 1,      /* blocks were given */
    VID_WALK_DONE = 0,       /* the frame is whole */
    VID_WALK_SHORT = -1,     /* the data ended inside the frame */
    VID_WALK_COUNTS = -2,    /* the runs do not add up to the frame or its rows */
    VID_WALK_BAD_BLOCK = -3, /* a sorted-raw type that no block has */
    VID_WALK_MONO_TAG = -4,  /* tag type 3 in a monochrome frame */
    VID_WALK_NO_CODING = -5  /* no coding of this depth at this level */
} VID_walk_result;

/* The walk's place in a frame; the caller owns it, its fields are the
 * module's. */
typedef struct {
    const uint8* data;
    uint32 length;
    uint32 pos;
    uint8 coding; /* VID_CODING_* below */
    uint8 sorted_raw;
    uint32 dim_x;  /* the picture's width rounded up to 4 */
    uint32 height; /* its height in pixels */
    uint32 x, y;
    uint32 expected; /* blocks of the frame (levels 0..2) or of a row (3..9) */
    uint32 total;    /* run counts so far, of the frame or of the row */
    uint32 row, rows;
    uint8 run_type;
    uint32 run_count, run_next;
    const uint8* run_data;
    uint8 in_run;
    uint8 finished;
    sint32 result; /* kept once the walk ended */
} VID_walk_t;

/* Starts a walk over one frame's data (the record's data, after its flags)
 * of a picture of that size, depth and pack level. A monochrome record
 * flagged as a raw bitmap holds no blocks and is not walked. */
static inline void VID_walk_begin(VID_walk_t* walk, const uint8* data, uint32 length, uint16 width,
                                  uint16 height, uint8 bpp, uint8 pack_level);

/* The next blocks, in the order the decoder draws them: VID_WALK_BLOCK with
 * *blocks filled, VID_WALK_DONE once the frame is whole, or a negative
 * VID_walk_result when the data does not code a whole frame. Blocks the
 * decoder draws nowhere (a run of levels 0..2 that reaches past its block
 * row) are not given. Nothing past the frame's data is ever read. */
static inline sint32 VID_walk_next(VID_walk_t* walk, VID_block_t* blocks);

/* Bytes of the frame data the walk has read so far. */
static inline uint32 VID_walk_consumed(const VID_walk_t* walk) {
    return walk->pos;
}

/* ---- a block's values ------------------------------------------------------------------ */

/* The sixteen stored values (row by row) of block i of a colour run; false
 * for skipped and monochrome blocks, which have none. */
boolean VID_block_values(const VID_block_t* blocks, uint32 i, uint8 values[VID_BLOCK_VALUES]);

/* The expansions behind it, each from the bytes after the block's prefix:
 * two colours and a mask; n colours and their planes; a sorted-raw block of
 * type t (0..4, 8..11) from the byte after t. */
void VID_two_colour_values(const uint8* data, uint8 values[VID_BLOCK_VALUES]);
void VID_multi_colour_values(uint8 colours, const uint8* data, uint8 values[VID_BLOCK_VALUES]);
void VID_sorted_raw_values(uint8 type, const uint8* data, uint8 values[VID_BLOCK_VALUES]);

/* ---- the walk, inline -------------------------------------------------------------------- */

/* The walk runs for every run the decoder draws: inline, it costs the
 * decoder little over a hand-written loop. It follows the decoder's cursor
 * exactly, quirks included: levels 0..2 wrap to the next block row once per
 * run, levels 3..9 once per block, and a run's data is taken whole before
 * any of its blocks is given, so a reader that stops at the first failure
 * has drawn what the watch draws. */
#define VID_WALK_INLINE static inline __attribute__((always_inline))

enum {
    VID_CODING_FRAME_RUNS = 0, /* colour, levels 0..2 */
    VID_CODING_ROW_RUNS = 1,   /* colour, levels 3..9 */
    VID_CODING_MONO = 2,       /* monochrome blocks, levels 0..2 */
    VID_CODING_NONE = 3        /* monochrome at 3..9, or no known depth */
};

static inline void VID_walk_begin(VID_walk_t* w, const uint8* data, uint32 length, uint16 width,
                                  uint16 height, uint8 bpp, uint8 pack_level) {
    memset(w, 0, sizeof(*w));
    w->data = data;
    w->length = data != NULL ? length : 0;
    w->dim_x = ((uint32)width + 3u) & ~3u;
    w->height = height;
    w->rows = (((uint32)height + 3u) & ~3u) / 4;
    w->sorted_raw = pack_level >= VID_LEVEL_SORTED_RAW;
    const boolean frame_runs = pack_level <= VID_LEVEL_FRAME_RUNS;
    if (bpp == 1) {
        w->coding = frame_runs ? VID_CODING_MONO : VID_CODING_NONE;
        w->expected = (w->dim_x / 4) * w->rows;
    } else if (bpp == 8 || bpp == 16) {
        w->coding = frame_runs ? VID_CODING_FRAME_RUNS : VID_CODING_ROW_RUNS;
        w->expected = frame_runs ? (w->dim_x / 4) * w->rows : w->dim_x / 4;
    } else {
        w->coding = VID_CODING_NONE;
    }
}

/* The next n bytes, consumed; null when fewer remain. */
VID_WALK_INLINE const uint8* vid_walk_take(VID_walk_t* w, uint32 n) {
    if (n > w->length - w->pos) {
        return NULL;
    }
    const uint8* p = w->data + w->pos;
    w->pos += n;
    return p;
}

VID_WALK_INLINE sint32 vid_walk_end(VID_walk_t* w, sint32 result) {
    w->result = result;
    w->finished = 1;
    return result;
}

/* Moves the cursor over n blocks of a row run of levels 3..9, which wrap
 * block by block. */
VID_WALK_INLINE void vid_walk_advance(VID_walk_t* w, uint32 n) {
    w->x += 4 * n;
    while (w->x >= w->dim_x && w->dim_x > 0) {
        w->x -= w->dim_x;
        w->y += 4;
    }
}

/* What ends a run, by coding: the wrap to the next block row, and the
 * monochrome frame's count of blocks done. */
VID_WALK_INLINE void vid_walk_after_run(VID_walk_t* w, uint8 coding) {
    if (coding == VID_CODING_FRAME_RUNS) {
        if (w->x >= w->dim_x) {
            w->x -= w->dim_x;
            w->y += 4;
        }
    } else if (coding == VID_CODING_MONO) {
        boolean whole = 0;
        if (w->x >= w->dim_x) {
            w->x -= w->dim_x;
            w->y += 4;
            whole = w->y >= w->height; /* the last block row is done */
        }
        w->total = whole ? w->expected : w->total + w->run_count;
    }
}

/* Reads a tag and takes the data a run needs before its first block; false
 * with the walk ended when that fails. */
VID_WALK_INLINE boolean vid_walk_start_run(VID_walk_t* w, uint8 coding) {
    const uint8* tag = vid_walk_take(w, 1);
    if (tag == NULL) {
        vid_walk_end(w, VID_WALK_SHORT);
        return 0;
    }
    w->run_type = VID_TAG_TYPE(*tag);
    w->run_count = VID_TAG_COUNT(*tag);
    w->run_next = 0;
    w->run_data = NULL;
    uint32 upfront = 0;
    switch (coding) {
        case VID_CODING_MONO:
            /* A monochrome frame has no raw blocks: type 3 is a broken file
             * whatever its count says, and is reported as such first. Its
             * runs are never clipped, so one past its row is refused. */
            if (w->run_type == TAG_RAW) {
                vid_walk_end(w, VID_WALK_MONO_TAG);
                return 0;
            }
            if (w->x + 4 * w->run_count > w->dim_x) {
                vid_walk_end(w, VID_WALK_COUNTS);
                return 0;
            }
            upfront = w->run_type == TAG_SOLID         ? (w->run_count + 7) / 8
                      : w->run_type == TAG_MULTI_COLOR ? 2 * w->run_count
                                                       : 0;
            break;
        case VID_CODING_FRAME_RUNS:
            w->total += w->run_count;
            upfront = w->run_type == TAG_SOLID         ? w->run_count
                      : w->run_type == TAG_MULTI_COLOR ? 4 * w->run_count
                      : w->run_type == TAG_RAW         ? VID_BLOCK_VALUES * w->run_count
                                                       : 0;
            break;
        default:
            w->total += w->run_count;
            upfront = w->run_type == TAG_SOLID                   ? w->run_count
                      : w->run_type == TAG_RAW && !w->sorted_raw ? VID_BLOCK_VALUES * w->run_count
                                                                 : 0;
            break;
    }
    if (upfront > 0 && (w->run_data = vid_walk_take(w, upfront)) == NULL) {
        vid_walk_end(w, VID_WALK_SHORT);
        return 0;
    }
    w->in_run = 1;
    return 1;
}

/* One multi-colour or sorted-raw block of levels 3..9, whose size its first
 * byte gives; false with the walk ended on a failure. */
VID_WALK_INLINE boolean vid_walk_sized_block(VID_walk_t* w, VID_block_t* b) {
    if (w->pos >= w->length) {
        vid_walk_end(w, VID_WALK_SHORT);
        return 0;
    }
    const uint8 b0 = w->data[w->pos];
    uint32 size;
    if (w->run_type == TAG_MULTI_COLOR) {
        size = (uint32)vid_multi_color_size(b0);
        b->kind = b0 >= VID_MIN_COLORS && b0 <= VID_MAX_COLORS ? VID_BLOCK_MULTI_COLOUR
                                                               : VID_BLOCK_TWO_COLOURS;
    } else {
        size = (uint32)vid_sorted_raw_size(b0);
        if (size == 0) {
            vid_walk_end(w, VID_WALK_BAD_BLOCK);
            return 0;
        }
        /* t 18..255 is a plain block whose first value is t itself. */
        b->kind = b0 >= VID_SORTED_FIRST_RAW ? VID_BLOCK_RAW : VID_BLOCK_SORTED_RAW;
    }
    const uint8* data = vid_walk_take(w, size);
    if (data == NULL) {
        vid_walk_end(w, VID_WALK_SHORT);
        return 0;
    }
    /* A two-colour block announced by its prefix starts after it. */
    b->data = b0 == VID_TWO_COLOR_PREFIX && w->run_type == TAG_MULTI_COLOR ? data + 1 : data;
    b->step = size;
    b->count = 1;
    return 1;
}

/* The run's next blocks that lie in one block row into *b: true when some
 * were given (or the walk ended on a failure), false when the run had none
 * left to draw. The run ends (and what ends a run is done) as soon as its
 * last blocks are given, so the next call goes straight to the next tag. */
VID_WALK_INLINE boolean vid_walk_blocks(VID_walk_t* w, VID_block_t* b, uint8 coding) {
    const uint32 left = w->run_count - w->run_next;
    boolean given = 1;
    b->x = w->x;
    b->y = w->y;
    b->first_bit = 0;
    if (left == 0) {
        given = 0;
    } else if (w->run_type == TAG_SKIP) {
        /* A skipped run is given whole, where it starts. */
        b->kind = VID_BLOCK_SKIP;
        b->count = left;
        b->data = NULL;
        b->step = 0;
        w->run_next = w->run_count;
        if (coding == VID_CODING_ROW_RUNS) {
            vid_walk_advance(w, left);
        } else {
            w->x += 4 * left;
        }
    } else if (coding == VID_CODING_ROW_RUNS &&
               (w->run_type == TAG_MULTI_COLOR || (w->run_type == TAG_RAW && w->sorted_raw))) {
        if (!vid_walk_sized_block(w, b)) {
            return 1;
        }
        w->run_next++;
        vid_walk_advance(w, 1);
    } else {
        const uint32 i = w->run_next;
        switch (w->run_type) {
            case TAG_SOLID:
                b->kind = coding == VID_CODING_MONO ? VID_BLOCK_MONO_SOLID : VID_BLOCK_SOLID;
                b->step = coding == VID_CODING_MONO ? 0 : 1;
                break;
            case TAG_MULTI_COLOR:
                b->kind =
                    coding == VID_CODING_MONO ? VID_BLOCK_MONO_PATTERN : VID_BLOCK_TWO_COLOURS;
                b->step = coding == VID_CODING_MONO ? 2 : 4;
                break;
            default:
                b->kind = VID_BLOCK_RAW;
                b->step = VID_BLOCK_VALUES;
                break;
        }
        if (b->kind == VID_BLOCK_MONO_SOLID) {
            b->data = w->run_data;
            b->first_bit = i;
        } else {
            b->data = w->run_data + (size_t)i * b->step;
        }
        /* Blocks up to the row's end; levels 0..2 draw the rest nowhere. */
        const uint32 room = w->x < w->dim_x ? (w->dim_x - w->x) / 4 : 0;
        const uint32 n = left < room ? left : room;
        b->count = n;
        given = n > 0;
        if (coding == VID_CODING_ROW_RUNS) {
            w->run_next += given ? n : left;
            vid_walk_advance(w, given ? n : left);
        } else {
            w->run_next = w->run_count;
            w->x += 4 * left;
        }
    }
    if (w->run_next == w->run_count) {
        w->in_run = 0;
        vid_walk_after_run(w, coding);
    }
    return given;
}

/* Whether the frame (levels 0..2, monochrome) or every row (3..9) is
 * accounted for before the next tag; ends the walk when so. */
VID_WALK_INLINE boolean vid_walk_complete(VID_walk_t* w, uint8 coding) {
    if (coding == VID_CODING_ROW_RUNS) {
        if (w->row >= w->rows) {
            vid_walk_end(w, VID_WALK_DONE);
            return 1;
        }
        while (w->total >= w->expected) {
            if (w->total != w->expected) {
                vid_walk_end(w, VID_WALK_COUNTS);
                return 1;
            }
            if (++w->row >= w->rows) {
                vid_walk_end(w, VID_WALK_DONE);
                return 1;
            }
            w->x = 0;
            w->y = 4 * w->row;
            w->total = 0;
        }
        return 0;
    }
    if (w->total < w->expected) {
        return 0;
    }
    vid_walk_end(w, w->total == w->expected ? VID_WALK_DONE : VID_WALK_COUNTS);
    return 1;
}

/* The walk for one coding: called with a constant, every test of the
 * coding folds away, so that the decoder's loop for each is as tight as
 * one written for it alone. */
VID_WALK_INLINE sint32 vid_walk_next_as(VID_walk_t* w, VID_block_t* b, uint8 coding) {
    if (w->finished) {
        return w->result;
    }
    if (coding == VID_CODING_NONE) {
        return vid_walk_end(w, VID_WALK_NO_CODING);
    }
    for (;;) {
        if (w->in_run && vid_walk_blocks(w, b, coding)) {
            return w->finished ? w->result : VID_WALK_BLOCK;
        }
        if (vid_walk_complete(w, coding) || !vid_walk_start_run(w, coding)) {
            return w->result;
        }
    }
}

static inline sint32 VID_walk_next(VID_walk_t* w, VID_block_t* b) {
    return vid_walk_next_as(w, b, w->coding);
}

#ifdef __cplusplus
}
#endif

#endif /* VID_FILE_H */
