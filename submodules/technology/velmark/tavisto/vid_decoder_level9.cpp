/*
 * vid_decoder_level9.cpp - the coding of pack levels 3 to 9.
 *
 * The frame is coded block row by block row; each row's runs add up to
 * exactly its number of blocks. Multi-colour blocks carry two to eight
 * colours, and at level 9 raw blocks become sorted-raw blocks: values spread
 * over bit planes around a base value.
 *
 * The block layouts are described in vid_tag.h.
 */
#include <string.h>

#include "vid_int.h"

static uint16 vid_be16(const uint8* p) {
    return (uint16)(p[0] << 8 | p[1]);
}

/* n colours (3..8), then two or three index planes. An index at or above n
 * picks 0. */
static void vid_unpack_multi_color_tag(uint32 x, uint32 y, uint8 color_count, const uint8* data,
                                       decoder_data_t* dd) {
    uint8 colors[VID_MAX_COLORS] = {0};
    memcpy(colors, data, color_count);
    const uint8* planes = data + color_count;
    uint32 p1 = vid_be16(&planes[0]);
    uint32 p2 = color_count > 2 ? vid_be16(&planes[2]) : 0;
    uint32 p3 = color_count > 4 ? vid_be16(&planes[4]) : 0;
    uint8 values[VID_BLOCK_VALUES];
    for (int i = VID_BLOCK_VALUES - 1; i >= 0; i--) {
        uint32 k = (p1 & 1u) + 2 * (p2 & 1u) + 4 * (p3 & 1u);
        values[i] = colors[k];
        p1 >>= 1;
        p2 >>= 1;
        p3 >>= 1;
    }
    vid_set_channel_data(x, y, values, dd);
}

/* t is 0..4, 8..11 or 17; data follows the type byte. */
static void vid_unpack_sorted_raw_tag(uint32 x, uint32 y, uint8 pack_type, const uint8* data,
                                      decoder_data_t* dd) {
    if (pack_type == VID_SORTED_PLAIN) {
        vid_set_channel_data(x, y, data, dd);
        return;
    }
    uint32 r_offset = 0, g_offset = 0, b_offset = 0;
    if (pack_type > 7) {
        const uint32 base = data[0];
        b_offset = base >> 5;
        g_offset = (base - 32 * b_offset) / 4;
        r_offset = base - 32 * b_offset - 4 * g_offset;
        data++;
    }
    /* Planes in file order for each plane type. */
    uint32 r1 = 0, r2 = 0, g1 = 0, g2 = 0, b1 = 0, b2 = 0, b3 = 0;
    const uint32 plane_type = pack_type % 8;
    const uint8* p = data;
    r1 = vid_be16(p), p += 2;
    if (plane_type >= 3) {
        r2 = vid_be16(p), p += 2;
    }
    g1 = vid_be16(p), p += 2;
    if (plane_type >= 2) {
        g2 = vid_be16(p), p += 2;
    }
    b1 = vid_be16(p), p += 2;
    if (plane_type >= 1) {
        b2 = vid_be16(p), p += 2;
    }
    if (plane_type >= 4) {
        b3 = vid_be16(p);
    }

    uint8 values[VID_BLOCK_VALUES];
    for (int i = VID_BLOCK_VALUES - 1; i >= 0; i--) {
        const uint32 r = (r1 & 1u) + 2 * (r2 & 1u);
        const uint32 g = (g1 & 1u) + 2 * (g2 & 1u);
        const uint32 b = (b1 & 1u) + 2 * (b2 & 1u) + 4 * (b3 & 1u);
        /* A field that overflows carries into the next one. */
        values[i] = (uint8)((r_offset + r) + 4 * ((g_offset + g) + 8 * (b_offset + b)));
        r1 >>= 1, r2 >>= 1, g1 >>= 1, g2 >>= 1, b1 >>= 1, b2 >>= 1, b3 >>= 1;
    }
    vid_set_channel_data(x, y, values, dd);
}

typedef struct {
    uint32 x;
    uint32 y;
    uint32 dim_x;
} vid_cursor;

/* Every block, skipped ones too, moves the cursor; past the row's end it
 * continues on the next block row. */
static void vid_advance(vid_cursor* c) {
    c->x += 4;
    if (c->x >= c->dim_x) {
        c->x -= c->dim_x;
        c->y += 4;
    }
}

static VID_rcode vid_decode_run(decoder_data_t* dd, uint8 tag, vid_cursor* cur) {
    const uint32 count = VID_TAG_COUNT(tag);
    const uint8* data;
    switch (VID_TAG_TYPE(tag)) {
        case TAG_SKIP:
            for (uint32 i = 0; i < count; i++) {
                vid_advance(cur);
            }
            return VID_SUCCESS;
        case TAG_SOLID:
            if ((data = vid_buf_take(dd, count)) == NULL) {
                return VID_DECODING_ERROR;
            }
            for (uint32 i = 0; i < count; i++) {
                vid_unpack_solid_tag(cur->x, cur->y, data[i], dd);
                vid_advance(cur);
            }
            return VID_SUCCESS;
        case TAG_MULTI_COLOR:
            for (uint32 i = 0; i < count; i++) {
                const uint8* b0 = vid_buf_take(dd, 0);
                if (vid_buf_left(dd) == 0 ||
                    (data = vid_buf_take(dd, vid_multi_color_size(*b0))) == NULL) {
                    return VID_DECODING_ERROR;
                }
                if (data[0] == VID_TWO_COLOR_PREFIX) {
                    vid_unpack_two_color_tag(cur->x, cur->y, data + 1, dd);
                } else if (data[0] >= 3 && data[0] <= VID_MAX_COLORS) {
                    vid_unpack_multi_color_tag(cur->x, cur->y, data[0], data + 1, dd);
                } else {
                    vid_unpack_two_color_tag(cur->x, cur->y, data, dd);
                }
                vid_advance(cur);
            }
            return VID_SUCCESS;
        default:
            if (dd->color_pack_level < VID_MAX_PACK_LEVEL) {
                if ((data = vid_buf_take(dd, VID_BLOCK_VALUES * count)) == NULL) {
                    return VID_DECODING_ERROR;
                }
                for (uint32 i = 0; i < count; i++) {
                    vid_unpack_raw_tag(cur->x, cur->y, &data[VID_BLOCK_VALUES * i], dd);
                    vid_advance(cur);
                }
                return VID_SUCCESS;
            }
            for (uint32 i = 0; i < count; i++) {
                if (vid_buf_left(dd) == 0) {
                    return VID_DECODING_ERROR;
                }
                const uint8 t = *vid_buf_take(dd, 0);
                const size_t size = vid_sorted_raw_size(t);
                if (size == 0 || (data = vid_buf_take(dd, size)) == NULL) {
                    return VID_DECODING_ERROR;
                }
                if (t >= VID_SORTED_FIRST_RAW) {
                    vid_unpack_raw_tag(cur->x, cur->y, data, dd);
                } else {
                    vid_unpack_sorted_raw_tag(cur->x, cur->y, t, data + 1, dd);
                }
                vid_advance(cur);
            }
            return VID_SUCCESS;
    }
}

VID_rcode vid_decode_frame_level9(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd) {
    VID_rcode rc = vid_load_frame_data(vf, len, dd);
    if (rc != VID_SUCCESS) {
        return rc;
    }
    const GFX_bm_def_type* bm = &dd->context->frame_bm;
    const uint32 dim_x = vid_round_up4((uint32)bm->area.col);
    const uint32 per_row = dim_x / 4;
    const uint32 rows = vid_round_up4((uint32)bm->area.row) / 4;

    for (uint32 scanline = 0; scanline < rows; scanline++) {
        vid_cursor cur = {0, 4 * scanline, dim_x};
        uint32 total = 0;
        while (total < per_row) {
            uint8 tag;
            if (!vid_buf_fread(dd, &tag, 1)) {
                return VID_DECODING_ERROR; /* the data ended inside the row */
            }
            total += VID_TAG_COUNT(tag);
            rc = vid_decode_run(dd, tag, &cur);
            if (rc != VID_SUCCESS) {
                return rc;
            }
        }
        if (total != per_row) {
            return VID_DECODING_ERROR;
        }
    }
    return VID_SUCCESS;
}
