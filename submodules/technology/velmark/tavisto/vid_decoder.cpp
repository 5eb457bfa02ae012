/*
 * vid_decoder.cpp - entry points, the paced playback loop, the scratch-buffer
 * reader, the block writer, and the codings of pack levels 0 to 2 (colour
 * and monochrome).
 *
 * The record and block layouts are described in vid_tag.h.
 *
 * Nothing here trusts the file: every read of frame data stops at L, every
 * write stays inside the caller's bitmap, and counters are wide enough for
 * the largest frame a header can describe.
 */
#include <string.h>

#include "TSK_pub.h"
#include "UTL_pub.h"
#include "vid_int.h"

/* Reads exactly n bytes; false on a short read. */
static boolean vid_file_read(UFS_file_hndl_type vf, void* dst, uint32 n) {
    return n <= 0x7FFFFFFFu && UFS_read(vf, dst, (UFS_size_t32)n) == (UFS_size_t32)n;
}

/* ---- sizes and the header ---------------------------------------------------------- */

uint32 VID_max_frame_buffer_sz(const GFX_rc_type* screen) {
    uint32 cols = screen->col > 0 ? (uint32)screen->col : 0;
    uint32 rows = screen->row > 0 ? (uint32)screen->row : 0;
    uint32 bx = (cols + 3) / 4;
    uint32 by = (rows + 3) / 4;
    /* 17 bytes for the largest block, a tag byte per 63 blocks of a row, and
     * 4 to spare. */
    return VID_MAX_BLOCK_BYTES * bx * by + by * (bx / VID_TAG_MAX_COUNT + 1) + 4;
}

boolean VID_read_header(UFS_file_hndl_type vf, VID_header_t* header) {
    uint8 raw[VID_HEADER_SIZE];
    memset(header, 0, sizeof(*header));
    if (UFS_read(vf, raw, VID_HEADER_SIZE) != VID_HEADER_SIZE) {
        return 0;
    }
    const boolean ok = VID_parse_header(raw, header);
    if (header->extra_data_length != 0) {
        UFS_lseek(vf, header->extra_data_length, UFS_SEEK_CUR);
    }
    return ok;
}

/* ---- setting a device up ------------------------------------------------------------------ */

GFX_pixel_format VID_pixel_format(uint8 bpp, boolean rgb332) {
    switch (bpp) {
        case 1:
            return GFX_PIXEL_FORMAT_Y1;
        case 8:
            return rgb332 ? GFX_PIXEL_FORMAT_XRGB0332 : GFX_PIXEL_FORMAT_ARGB2222;
        case 16:
            return GFX_PIXEL_FORMAT_XRGB0565;
        default:
            return bpp;
    }
}

void VID_device_layout(VID_device_t* device, uint16 width, uint16 height, uint8 bpp,
                       GFX_pixel_format format, VID_device_sizes_t* sizes) {
    memset(device, 0, sizeof(*device));
    GFX_bm_def_type* bm = &device->frame_bm;
    bm->area.col = (sint16)width;
    bm->area.row = (sint16)height;
    bm->p_size = bpp;
    bm->b_width = (uint16)(((uint32)width * bpp + 31) / 32 * 4);
    bm->format = format;
    sizes->bitmap_bytes = (uint32)bm->b_width * height;
    sizes->scratch_bytes = VID_max_frame_buffer_sz(&bm->area);
    sizes->palette_count = bpp == 16 ? VID_PALETTE_ENTRIES : 0;
}

void VID_device_buffers(VID_device_t* device, void* bitmap, void* scratch, uint16* palette) {
    GFX_bm_def_type* bm = &device->frame_bm;
    bm->pntr = bitmap;
    device->tmp_frame_buffer = scratch;
    device->tmp_frame_buffer_bsz = scratch != NULL ? VID_max_frame_buffer_sz(&bm->area) : 0;
    device->palette = palette;
    device->palette_count = palette != NULL && bm->p_size == 16 ? VID_PALETTE_ENTRIES : 0;
}

VID_pixel_kind VID_bitmap_pixels(const GFX_bm_def_type* bm) {
    switch (bm->p_size) {
        case 1:
            return VID_PIXELS_Y1;
        case 16:
            return VID_PIXELS_PALETTE16;
        default:
            return bm->format == GFX_PIXEL_FORMAT_XRGB0332 ? VID_PIXELS_RGB332
                                                           : VID_PIXELS_ARGB2222;
    }
}

uint16 VID_bitmap_value(const GFX_bm_def_type* bm, uint32 x, uint32 y) {
    const uint8* row = (const uint8*)bm->pntr + (size_t)y * bm->b_width;
    switch (bm->p_size) {
        case 1:
            return (uint16)((row[x / 8] >> (x % 8)) & 1u);
        case 16: {
            uint16 v;
            memcpy(&v, row + 2 * (size_t)x, sizeof(v));
            return v;
        }
        default:
            return row[x];
    }
}

void VID_bitmap_shown(const GFX_bm_def_type* bm, uint8* rgb, uint8* alpha) {
    const VID_pixel_kind kind = VID_bitmap_pixels(bm);
    const uint32 width = (uint32)bm->area.col, height = (uint32)bm->area.row;
    size_t out = 0;
    for (uint32 y = 0; y < height; y++) {
        for (uint32 x = 0; x < width; x++, out++) {
            const uint16 v = VID_bitmap_value(bm, x, y);
            VID_shown_rgb(kind, v, &rgb[out * 3]);
            alpha[out] = VID_shown_transparent(kind, v) ? 0 : 255;
        }
    }
}

boolean VID_header_fits(const VID_header_t* header, uint64 file_size) {
    return VID_header_drawable(header) && VID_HEADER_SIZE + (uint64)header->extra_data_length +
                                                  (uint64)VID_MIN_RECORD_BYTES * header->size <=
                                              file_size;
}

/* ---- scratch-buffer reader ---------------------------------------------------------- */

VID_rcode vid_load_frame_data(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd) {
    VID_device_t* dev = dd->context;
    uint32 capacity = dev->tmp_frame_buffer != NULL ? dev->tmp_frame_buffer_bsz : 0;
    dd->compressed_frame_buffer_offset = 0;
    dd->frame_data_len = 0;
    if (len > capacity) {
        return VID_DECODING_ERROR;
    }
    if (len > 0 && !vid_file_read(vf, dev->tmp_frame_buffer, len)) {
        return VID_DECODING_ERROR;
    }
    dd->frame_data_len = len;
    return VID_SUCCESS;
}

boolean vid_buf_fread(decoder_data_t* dd, void* dst, size_t n) {
    const uint8* p = vid_buf_take(dd, n);
    if (p == NULL) {
        return 0;
    }
    memcpy(dst, p, n);
    return 1;
}

size_t vid_buf_ftell(const decoder_data_t* dd) {
    return dd->compressed_frame_buffer_offset;
}

void vid_buf_fseek(decoder_data_t* dd, size_t pos) {
    dd->compressed_frame_buffer_offset = pos <= dd->frame_data_len ? pos : dd->frame_data_len;
}

/* ---- the block writer ------------------------------------------------------------------ */

/* The part of a block that lies inside the image. */
typedef struct {
    uint8* row; /* first pixel of the block's first row */
    uint32 stride;
    uint32 cols;
    uint32 rows;
} vid_block_area;

static boolean vid_clip_block(const decoder_data_t* dd, uint32 x, uint32 y, vid_block_area* a) {
    const GFX_bm_def_type* bm = &dd->context->frame_bm;
    const uint32 width = (uint32)bm->area.col;
    const uint32 height = (uint32)bm->area.row;
    if (x >= width || y >= height) {
        return 0;
    }
    const uint32 pixel_bytes = dd->pixel_mode == VID_PIXELS_PALETTE16 ? 2 : 1;
    a->stride = bm->b_width;
    a->row = (uint8*)bm->pntr + (size_t)y * a->stride + (size_t)x * pixel_bytes;
    a->cols = width - x < VID_BLOCK_DIM ? width - x : VID_BLOCK_DIM;
    a->rows = height - y < VID_BLOCK_DIM ? height - y : VID_BLOCK_DIM;
    return 1;
}

/* What the bitmap stores for the value v. */
static inline uint16 vid_pixel(const decoder_data_t* dd, uint8 v) {
    switch (dd->pixel_mode) {
        case VID_PIXELS_PALETTE16:
            return dd->context->palette[v];
        case VID_PIXELS_RGB332:
            return v;
        default:
            return ARGB2222_LOOK_UP[v];
    }
}

static inline void vid_store16(uint8* at, uint16 pixel) {
    memcpy(at, &pixel, sizeof(pixel));
}

/* Each pixel mode has its own loop, so that no per-pixel decision is left
 * inside it. */
void vid_set_channel_data(uint32 x, uint32 y, const uint8 values[VID_BLOCK_VALUES],
                          decoder_data_t* dd) {
    vid_block_area a;
    if (!vid_clip_block(dd, x, y, &a)) {
        return;
    }
    switch (dd->pixel_mode) {
        case VID_PIXELS_PALETTE16: {
            const uint16* palette = dd->context->palette;
            for (uint32 r = 0; r < a.rows; r++, a.row += a.stride, values += 4) {
                for (uint32 c = 0; c < a.cols; c++) {
                    vid_store16(a.row + 2 * c, palette[values[c]]);
                }
            }
            break;
        }
        case VID_PIXELS_RGB332:
            for (uint32 r = 0; r < a.rows; r++, a.row += a.stride, values += 4) {
                if (a.cols == VID_BLOCK_DIM) {
                    memcpy(a.row, values, VID_BLOCK_DIM); /* a fixed size: one store */
                } else {
                    memcpy(a.row, values, a.cols);
                }
            }
            break;
        default:
            for (uint32 r = 0; r < a.rows; r++, a.row += a.stride, values += 4) {
                for (uint32 c = 0; c < a.cols; c++) {
                    a.row[c] = ARGB2222_LOOK_UP[values[c]];
                }
            }
            break;
    }
}

/* A solid block looks its colour up once. */
void vid_unpack_solid_tag(uint32 x, uint32 y, uint8 value, decoder_data_t* dd) {
    vid_block_area a;
    if (!vid_clip_block(dd, x, y, &a)) {
        return;
    }
    const uint16 pixel = vid_pixel(dd, value);
    const size_t pixel_bytes = dd->pixel_mode == VID_PIXELS_PALETTE16 ? 2 : 1;
    /* One row of the block; whole rows are copied with a fixed size, which
     * the compiler turns into a single store. */
    uint8 line[2 * VID_BLOCK_DIM];
    if (pixel_bytes == 2) {
        for (uint32 c = 0; c < VID_BLOCK_DIM; c++) {
            memcpy(&line[2 * c], &pixel, 2);
        }
    } else {
        memset(line, (uint8)pixel, VID_BLOCK_DIM);
    }
    if (a.cols == VID_BLOCK_DIM && pixel_bytes == 2) {
        for (uint32 r = 0; r < a.rows; r++, a.row += a.stride) {
            memcpy(a.row, line, 2 * VID_BLOCK_DIM);
        }
    } else if (a.cols == VID_BLOCK_DIM) {
        for (uint32 r = 0; r < a.rows; r++, a.row += a.stride) {
            memcpy(a.row, line, VID_BLOCK_DIM);
        }
    } else {
        for (uint32 r = 0; r < a.rows; r++, a.row += a.stride) {
            memcpy(a.row, line, a.cols * pixel_bytes);
        }
    }
}

void vid_unpack_two_color_tag(uint32 x, uint32 y, const uint8* data, decoder_data_t* dd) {
    uint8 values[VID_BLOCK_VALUES];
    VID_two_colour_values(data, values);
    vid_set_channel_data(x, y, values, dd);
}

void vid_unpack_raw_tag(uint32 x, uint32 y, const uint8* data, decoder_data_t* dd) {
    vid_set_channel_data(x, y, data, dd);
}

/* ---- levels 0 to 2, monochrome --------------------------------------------------------- */

/* A block is one nibble in each of its rows: the low nibble when the block
 * starts on a byte, the high one otherwise. Bit 0 is the leftmost pixel. */
static void vid_write_y1_nibbles(uint8* at, uint32 b_width, uint32 block_h, uint32 x,
                                 const uint8 rows[4]) {
    const uint32 shift = (x % 8) != 0 ? 4 : 0;
    const uint8 keep = (uint8)(shift != 0 ? 0x0F : 0xF0);
    for (uint32 r = 0; r < block_h; r++, at += b_width) {
        *at = (uint8)((*at & keep) | ((rows[r] & 0x0F) << shift));
    }
}

static void vid_unpack_y1_solid_color_tag(uint8* at, uint32 b_width, uint32 block_h, uint32 x,
                                          boolean set) {
    const uint8 nibble = set ? 0x0F : 0x00;
    const uint8 rows[4] = {nibble, nibble, nibble, nibble};
    vid_write_y1_nibbles(at, b_width, block_h, x, rows);
}

static void vid_unpack_y1_2_color_tag(uint8* at, uint32 b_width, uint32 block_h, uint32 x,
                                      const uint8* data) {
    const uint8 rows[4] = {(uint8)(data[0] & 0x0F), (uint8)(data[0] >> 4), (uint8)(data[1] & 0x0F),
                           (uint8)(data[1] >> 4)};
    vid_write_y1_nibbles(at, b_width, block_h, x, rows);
}

static VID_rcode vid_decode_y1_raw(decoder_data_t* dd, uint32 raw_frame_size) {
    const GFX_bm_def_type* bm = &dd->context->frame_bm;
    if (dd->frame_data_len != raw_frame_size) {
        return VID_INVALID_FORMAT;
    }
    const uint32 src_row = ((uint32)bm->area.col + 7) / 8;
    const uint8* src = (const uint8*)dd->context->tmp_frame_buffer;
    uint8* dst = (uint8*)bm->pntr;
    for (uint32 r = 0; r < (uint32)bm->area.row; r++) {
        memcpy(dst + (size_t)r * bm->b_width, src + (size_t)r * src_row, src_row);
    }
    return VID_SUCCESS;
}

/* ---- drawing a frame's blocks ---------------------------------------------------------- */

/* Draws what the walk gives, for one coding: called with a constant, so
 * that each coding gets a loop of its own. */
static inline __attribute__((always_inline)) sint32 vid_draw_walk(decoder_data_t* dd,
                                                                  VID_walk_t* walk, uint8 coding) {
    const GFX_bm_def_type* bm = &dd->context->frame_bm;
    const uint32 max_y = (uint32)bm->area.row;
    VID_block_t b = {};
    sint32 r;
    while ((r = vid_walk_next_as(walk, &b, coding)) == VID_WALK_BLOCK) {
        /* The run in locals: the drawing below may write any memory, and
         * the compiler would read the record's fields again every block. */
        uint32 x = b.x;
        const uint32 y = b.y;
        const uint32 count = b.count;
        const uint32 step = b.step;
        const uint8* data = b.data;
        switch (b.kind) {
            case VID_BLOCK_SKIP:
                break;
            case VID_BLOCK_SOLID:
                for (uint32 i = 0; i < count; i++, x += 4) {
                    vid_unpack_solid_tag(x, y, data[i], dd);
                }
                break;
            case VID_BLOCK_TWO_COLOURS:
                for (uint32 i = 0; i < count; i++, x += 4, data += step) {
                    vid_unpack_two_color_tag(x, y, data, dd);
                }
                break;
            case VID_BLOCK_RAW:
                for (uint32 i = 0; i < count; i++, x += 4, data += step) {
                    vid_unpack_raw_tag(x, y, data, dd);
                }
                break;
            case VID_BLOCK_MONO_SOLID: {
                uint8* row = (uint8*)bm->pntr + (size_t)bm->b_width * y;
                const uint32 b_width = bm->b_width;
                const uint32 block_h = max_y - y < 4 ? max_y - y : 4;
                for (uint32 k = b.first_bit, end = k + count; k < end; k++, x += 4) {
                    const boolean set = (data[k / 8] >> (k % 8)) & 1u;
                    vid_unpack_y1_solid_color_tag(row + x / 8, b_width, block_h, x, set);
                }
                break;
            }
            case VID_BLOCK_MONO_PATTERN: {
                uint8* row = (uint8*)bm->pntr + (size_t)bm->b_width * y;
                const uint32 b_width = bm->b_width;
                const uint32 block_h = max_y - y < 4 ? max_y - y : 4;
                for (uint32 i = 0; i < count; i++, x += 4) {
                    vid_unpack_y1_2_color_tag(row + x / 8, b_width, block_h, x, data + 2 * i);
                }
                break;
            }
            default: {
                uint8 values[VID_BLOCK_VALUES];
                for (uint32 i = 0; i < count; i++, x += 4) {
                    VID_block_values(&b, i, values);
                    vid_set_channel_data(x, y, values, dd);
                }
                break;
            }
        }
    }
    return r;
}

/* Every block coding, colour and monochrome, at every level: the file's
 * walk (vid_file.h) says where each block goes and what it holds; this
 * draws it. The walk reads the scratch buffer from the read position on,
 * and leaves the position after what it read. */
VID_rcode vid_draw_blocks(decoder_data_t* dd) {
    const GFX_bm_def_type* bm = &dd->context->frame_bm;
    const size_t start = vid_buf_ftell(dd);
    VID_walk_t walk;
    VID_walk_begin(&walk, (const uint8*)dd->context->tmp_frame_buffer + start,
                   (uint32)vid_buf_left(dd), (uint16)bm->area.col, (uint16)bm->area.row, bm->p_size,
                   dd->color_pack_level);
    sint32 r;
    switch (walk.coding) {
        case VID_CODING_FRAME_RUNS:
            r = vid_draw_walk(dd, &walk, VID_CODING_FRAME_RUNS);
            break;
        case VID_CODING_ROW_RUNS:
            r = vid_draw_walk(dd, &walk, VID_CODING_ROW_RUNS);
            break;
        case VID_CODING_MONO:
            r = vid_draw_walk(dd, &walk, VID_CODING_MONO);
            break;
        default:
            r = VID_walk_next(&walk, NULL);
            break;
    }
    vid_buf_fseek(dd, start + VID_walk_consumed(&walk));
    if (r == VID_WALK_MONO_TAG) {
        UTL_rpt_failed_assert("vid_decoder", 917);
        return VID_INVALID_FORMAT;
    }
    return r == VID_WALK_DONE ? VID_SUCCESS : VID_DECODING_ERROR;
}

static VID_rcode vid_decode_y1_level2(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd) {
    const GFX_bm_def_type* bm = &dd->context->frame_bm;
    const uint32 raw_frame_size = (uint32)bm->area.row * (((uint32)bm->area.col + 7) / 8);
    if (bm->format != GFX_PIXEL_FORMAT_Y1 || len > raw_frame_size) {
        return VID_INVALID_FORMAT;
    }
    uint8 flags[4];
    if (!vid_file_read(vf, flags, sizeof(flags))) {
        return VID_DECODING_ERROR;
    }
    VID_rcode rc = vid_load_frame_data(vf, len, dd);
    if (rc != VID_SUCCESS) {
        return rc;
    }
    if ((VID_le32(flags) & VID_MONO_RAW_FLAG) != 0) {
        return vid_decode_y1_raw(dd, raw_frame_size);
    }
    return vid_draw_blocks(dd);
}

VID_rcode vid_decode_frame_level2(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd) {
    if (dd->pixel_mode == VID_PIXELS_Y1) {
        return vid_decode_y1_level2(vf, len, dd);
    }
    VID_rcode rc = vid_load_frame_data(vf, len, dd);
    return rc != VID_SUCCESS ? rc : vid_draw_blocks(dd);
}

/* ---- the playback loop ------------------------------------------------------------------- */

typedef struct {
    uint8 stablize_fps;
    sint16 loop_mode;
    uint32 last_frame_number;    /* from 1; 0: no limit */
    uint32 initial_frame_number; /* from 1; 0: from the first */
} vid_play_args;

static boolean vid_in_window(const vid_play_args* args, uint32 f) {
    return (args->initial_frame_number == 0 || f >= args->initial_frame_number - 1) &&
           (args->last_frame_number == 0 || f == args->last_frame_number - 1);
}

/* Reads one frame record's palette marker, palette and data length. */
static VID_rcode vid_read_frame_record(UFS_file_hndl_type vf, decoder_data_t* dd, boolean eof_ends,
                                       uint32* p_len, boolean* p_end) {
    VID_device_t* dev = dd->context;
    uint8 word[4];
    UFS_size_t32 got = UFS_read(vf, word, sizeof(word));
    if (got != (UFS_size_t32)sizeof(word)) {
        if (eof_ends && got >= 0 && got < (UFS_size_t32)sizeof(word)) {
            *p_end = 1; /* the file ends where the next frame would start */
            return VID_SUCCESS;
        }
        return VID_DECODING_ERROR;
    }
    const sint32 palette_bytes = VID_record_palette_bytes(VID_le32(word));
    if (palette_bytes < 0) {
        return VID_DECODING_ERROR;
    }
    if (palette_bytes > 0) {
        if (dev->palette == NULL || dev->palette_count < VID_PALETTE_ENTRIES) {
            return VID_DECODING_ERROR;
        }
        uint8 raw[2 * VID_PALETTE_ENTRIES];
        if (!vid_file_read(vf, raw, sizeof(raw))) {
            return VID_DECODING_ERROR;
        }
        for (uint32 i = 0; i < VID_PALETTE_ENTRIES; i++) {
            dev->palette[i] = VID_le16(&raw[2 * i]);
        }
    }
    if (!vid_file_read(vf, word, sizeof(word))) {
        return VID_DECODING_ERROR;
    }
    *p_len = VID_le32(word);
    return VID_SUCCESS;
}

static VID_rcode vid_playback_loop(UFS_file_hndl_type vf, decoder_data_t* dd,
                                   const VID_header_t* header, const vid_play_args* args,
                                   vid_frame_decoder decode_frame, boolean eof_ends) {
    VID_device_t* dev = dd->context;
    uint32 pass = 0;
    boolean update_sent = 0;
    UFS_fpos_t64 loop_position = 0;
    const uint32 frame_time = header->ms_per_frame > dev->min_frame_upate_ms
                                  ? header->ms_per_frame
                                  : dev->min_frame_upate_ms;
    const uint32 frame_count =
        args->last_frame_number != 0 ? args->last_frame_number : header->size;
    const uint32 loop_frame = header->looping_video != 0 ? 1 : 0;
    const uint32 start = TSK_get_timer();
    uint32 mark = start;

    for (uint32 f = 0; f < frame_count;) {
        uint32 next = f + 1;
        if (dev->frame_start_cb != NULL) {
            dev->frame_start_cb(f, dev->user_data);
        }
        if (pass == 0 && f == loop_frame) {
            loop_position = UFS_tell(vf);
        }

        uint32 len = 0;
        boolean end = 0;
        VID_rcode rc = vid_read_frame_record(vf, dd, eof_ends, &len, &end);
        if (rc != VID_SUCCESS) {
            return rc;
        }
        if (end) {
            break;
        }
        rc = decode_frame(vf, len, dd);
        if (rc != VID_SUCCESS) {
            return rc;
        }

        if (vid_in_window(args, f)) {
            dev->frame_updt_cb(f, dev->user_data);
            update_sent = 1;
        }

        if (f == frame_count - 1 && loop_position > 0) {
            boolean done = 0;
            if (args->loop_mode == 0) {
                done = 1;
            } else if (args->loop_mode > 0) {
                done = (TSK_get_timer() - start) / 1000 > (uint32)args->loop_mode;
            }
            pass++;
            if (dev->repeat_cb != NULL) {
                dev->repeat_cb(pass, done, dev->user_data);
            }
            if (done) {
                return VID_SUCCESS;
            }
            if (UFS_lseek(vf, loop_position, UFS_SEEK_SET) != loop_position) {
                return VID_DECODING_ERROR;
            }
            next = loop_frame;
        }

        if (dev->cancel_cb(NULL, dev->user_data)) {
            return VID_SUCCESS;
        }
        if (update_sent) {
            uint32 pause = dev->min_frame_upate_ms;
            if (args->stablize_fps != 0) {
                uint32 spent = TSK_get_timer() - mark;
                if (spent < frame_time && frame_time - spent > dev->min_frame_upate_ms) {
                    pause = frame_time - spent;
                }
            }
            TSK_suspend(pause);
            mark = TSK_get_timer();
        }
        f = next;
    }
    return VID_SUCCESS;
}

/* ---- the main routine ------------------------------------------------------------------ */

/* How pixels land in the bitmap, or false when the file's depth cannot be
 * drawn into this bitmap. */
static boolean vid_choose_pixel_mode(const VID_header_t* header, const VID_device_t* dev,
                                     vid_pixel_mode* mode) {
    const GFX_bm_def_type* bm = &dev->frame_bm;
    const uint32 row_bytes = ((uint32)bm->area.col * header->device_bpp + 7) / 8;
    if (bm->b_width < row_bytes) {
        return 0;
    }
    switch (header->device_bpp) {
        case 1:
            *mode = VID_PIXELS_Y1;
            return header->color_pack_level <= 2;
        case 8:
            *mode = VID_bitmap_pixels(bm);
            return 1;
        case 16:
            /* 16-bit pixels come from the palette, all 256 of its entries. */
            *mode = VID_PIXELS_PALETTE16;
            return dev->palette != NULL && dev->palette_count >= VID_PALETTE_ENTRIES;
        default:
            return 0;
    }
}

static VID_rcode vid_main_play_video(uint8 stablize_fps, sint16 loop_mode,
                                     uint32 video_start_offset, UFS_file_hndl_type vf,
                                     uint32 last_frame_number, uint32 initial_frame_number,
                                     VID_device_t* device) {
    decoder_data_t dd;
    memset(&dd, 0, sizeof(dd));
    dd.context = device;
    dd.set_channel_data = DEVICE_DECODE_NO_HWM;

    if (device == NULL || device->frame_bm.pntr == NULL || device->cancel_cb == NULL ||
        device->frame_updt_cb == NULL) {
        return VID_INVALID_DEVICE;
    }
    if (device->cancel_cb(NULL, device->user_data)) {
        return VID_SUCCESS;
    }
    if (video_start_offset != 0 &&
        UFS_lseek(vf, video_start_offset, UFS_SEEK_SET) != (UFS_fpos_t64)video_start_offset) {
        return VID_INVALID_OFFSET;
    }
    VID_header_t header;
    if (!VID_read_header(vf, &header)) {
        return VID_INVALID_HEADER;
    }
    if (header.color_pack_level > VID_MAX_PACK_LEVEL) {
        return VID_INVALID_FORMAT;
    }
    if ((sint32)header.img_height != device->frame_bm.area.row ||
        (sint32)header.img_width != device->frame_bm.area.col) {
        return VID_INVALID_FORMAT;
    }
    if (header.device_bpp != device->frame_bm.p_size ||
        !vid_choose_pixel_mode(&header, device, &dd.pixel_mode)) {
        return VID_INVALID_FORMAT;
    }
    dd.color_pack_level = header.color_pack_level;

    vid_play_args args;
    args.stablize_fps = stablize_fps;
    args.loop_mode = loop_mode;
    args.last_frame_number = last_frame_number;
    args.initial_frame_number = initial_frame_number;
    if (header.color_pack_level <= 2) {
        return vid_playback_loop(vf, &dd, &header, &args, vid_decode_frame_level2, 0);
    }
    return vid_playback_loop(vf, &dd, &header, &args, vid_decode_frame_level9, 1);
}

VID_rcode VID_play_video_file(uint8 stablize_fps, sint16 loop_mode, UFS_file_hndl_type vf,
                              VID_device_t* device) {
    return vid_main_play_video(stablize_fps, loop_mode, 0, vf, 0, 0, device);
}

VID_rcode VID_play_video_file_from_frame(uint8 stablize_fps, sint16 loop_mode, uint32 initial_frame,
                                         UFS_file_hndl_type vf, VID_device_t* device) {
    return vid_main_play_video(stablize_fps, loop_mode, 0, vf, 0, initial_frame, device);
}

VID_rcode VID_get_single_frame(UFS_file_hndl_type vf, uint32 frame_number, VID_device_t* device) {
    return vid_main_play_video(0, 0, 0, vf, frame_number, frame_number, device);
}
