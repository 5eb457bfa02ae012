/*
 * vid_file.cpp - the header's fields, the record words, and the values and
 * colours of blocks (see vid_file.h; the bytes are in vid_tag.h). The walk
 * itself is inline, in the header.
 */
#include "vid_file.h"

#include <string.h>

static uint16 vid_be16(const uint8* p) {
    return (uint16)(p[0] << 8 | p[1]);
}

/* ---- the header ------------------------------------------------------------------------ */

boolean VID_parse_header(const uint8* raw, VID_header_t* header) {
    header->sentinel = VID_le32(&raw[VID_HDR_SENTINEL]);
    header->size = VID_le32(&raw[VID_HDR_SIZE]);
    header->img_width = VID_le16(&raw[VID_HDR_WIDTH]);
    header->img_height = VID_le16(&raw[VID_HDR_HEIGHT]);
    header->bits_per_pixel_0 = raw[VID_HDR_CHANNEL_BITS];
    header->bits_per_pixel_1 = raw[VID_HDR_CHANNEL_BITS + 1];
    header->bits_per_pixel_2 = raw[VID_HDR_CHANNEL_BITS + 2];
    header->color_pack_level = raw[VID_HDR_PACK_LEVEL];
    header->ms_per_frame = VID_le16(&raw[VID_HDR_MS_PER_FRAME]);
    header->device_bpp = raw[VID_HDR_DEVICE_BPP];
    header->looping_video = raw[VID_HDR_LOOPING];
    header->exercise_category = VID_le16(&raw[VID_HDR_EXERCISE_CAT]);
    header->exercise_name = VID_le16(&raw[VID_HDR_EXERCISE_NAME]);
    header->file_length = VID_le32(&raw[VID_HDR_FILE_LENGTH]);
    header->extra_data_length = VID_le16(&raw[VID_HDR_EXTRA_LENGTH]);
    return header->sentinel == VID_HEADER_SENTINEL;
}

boolean VID_header_drawable(const VID_header_t* header) {
    const boolean depth =
        header->device_bpp == 1 || header->device_bpp == 8 || header->device_bpp == 16;
    return depth && header->img_width >= 1 && header->img_width <= VID_MAX_SIDE &&
           header->img_height >= 1 && header->img_height <= VID_MAX_SIDE &&
           header->color_pack_level <= VID_MAX_PACK_LEVEL &&
           (header->device_bpp != 1 || header->color_pack_level <= VID_LEVEL_FRAME_RUNS);
}

/* ---- frame records --------------------------------------------------------------------- */

sint32 VID_record_palette_bytes(uint32 marker) {
    if (marker == VID_PALETTE_MARKER) {
        return 2 * VID_PALETTE_ENTRIES;
    }
    return marker == VID_PALETTE_MARKER_NONE ? 0 : -1;
}

uint32 VID_record_flag_bytes(const VID_header_t* header) {
    return header->device_bpp == 1 && header->color_pack_level <= VID_LEVEL_FRAME_RUNS ? 4 : 0;
}

/* ---- pixels ---------------------------------------------------------------------------- */

void VID_shown_rgb(VID_pixel_kind kind, uint16 v, uint8 rgb[3]) {
    switch (kind) {
        case VID_PIXELS_PALETTE16:
            rgb[0] = (uint8)((v >> 11) << 3);
            rgb[1] = (uint8)(((v >> 5) & 0x3F) << 2);
            rgb[2] = (uint8)((v & 0x1F) << 3);
            break;
        case VID_PIXELS_RGB332:
            rgb[0] = (uint8)(((v >> 5) & 7) * 255 / 7);
            rgb[1] = (uint8)(((v >> 2) & 7) * 255 / 7);
            rgb[2] = (uint8)((v & 3) * 0x55);
            break;
        case VID_PIXELS_ARGB2222:
            rgb[0] = (uint8)(((v >> 4) & 3) * 0x55);
            rgb[1] = (uint8)(((v >> 2) & 3) * 0x55);
            rgb[2] = (uint8)((v & 3) * 0x55);
            break;
        default:
            rgb[0] = rgb[1] = rgb[2] = v != 0 ? 0xFF : 0;
            break;
    }
}

boolean VID_shown_transparent(VID_pixel_kind kind, uint16 v) {
    switch (kind) {
        case VID_PIXELS_PALETTE16:
            return v == VID_TRANSPARENT_RGB565;
        case VID_PIXELS_RGB332:
            return v == VID_TRANSPARENT_RGB332;
        case VID_PIXELS_ARGB2222:
            return (v & 0xC0) == 0; /* no alpha bits */
        default:
            return 0;
    }
}

/* ---- a block's values ------------------------------------------------------------------ */

/* Value i takes c1 where mask bit 15 - i is set: the mask's most significant
 * bit is the top-left pixel. */
void VID_two_colour_values(const uint8* data, uint8 values[VID_BLOCK_VALUES]) {
    const uint8 c0 = data[0];
    const uint8 c1 = data[1];
    uint32 mask = (uint32)data[2] << 8 | data[3];
    for (int i = VID_BLOCK_VALUES - 1; i >= 0; i--, mask >>= 1) {
        values[i] = (mask & 1u) != 0 ? c1 : c0;
    }
}

/* n colours (3..8), then two or three index planes. An index at or above n
 * picks 0. */
void VID_multi_colour_values(uint8 colour_count, const uint8* data,
                             uint8 values[VID_BLOCK_VALUES]) {
    uint8 colours[VID_MAX_COLORS] = {0};
    memcpy(colours, data, colour_count <= VID_MAX_COLORS ? colour_count : VID_MAX_COLORS);
    const uint8* planes = data + colour_count;
    uint32 p1 = vid_be16(&planes[0]);
    uint32 p2 = colour_count > 2 ? vid_be16(&planes[2]) : 0;
    uint32 p3 = colour_count > VID_TWO_PLANE_COLORS ? vid_be16(&planes[4]) : 0;
    for (int i = VID_BLOCK_VALUES - 1; i >= 0; i--) {
        const uint32 k = (p1 & 1u) + 2 * (p2 & 1u) + 4 * (p3 & 1u);
        values[i] = colours[k];
        p1 >>= 1;
        p2 >>= 1;
        p3 >>= 1;
    }
}

void VID_sorted_raw_values(uint8 pack_type, const uint8* data, uint8 values[VID_BLOCK_VALUES]) {
    if (pack_type == VID_SORTED_PLAIN) {
        memcpy(values, data, VID_BLOCK_VALUES);
        return;
    }
    uint32 r_offset = 0, g_offset = 0, b_offset = 0;
    if (pack_type >= VID_SORTED_BASE_TYPES) {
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
    for (int i = VID_BLOCK_VALUES - 1; i >= 0; i--) {
        const uint32 r = (r1 & 1u) + 2 * (r2 & 1u);
        const uint32 g = (g1 & 1u) + 2 * (g2 & 1u);
        const uint32 b = (b1 & 1u) + 2 * (b2 & 1u) + 4 * (b3 & 1u);
        /* A field that overflows carries into the next one. */
        values[i] = (uint8)((r_offset + r) + 4 * ((g_offset + g) + 8 * (b_offset + b)));
        r1 >>= 1, r2 >>= 1, g1 >>= 1, g2 >>= 1, b1 >>= 1, b2 >>= 1, b3 >>= 1;
    }
}

boolean VID_block_values(const VID_block_t* b, uint32 i, uint8 values[VID_BLOCK_VALUES]) {
    const uint8* data = b->data + (size_t)i * b->step;
    switch (b->kind) {
        case VID_BLOCK_SOLID:
            memset(values, data[0], VID_BLOCK_VALUES);
            return 1;
        case VID_BLOCK_TWO_COLOURS:
            VID_two_colour_values(data, values);
            return 1;
        case VID_BLOCK_MULTI_COLOUR:
            VID_multi_colour_values(data[0], data + 1, values);
            return 1;
        case VID_BLOCK_RAW:
            memcpy(values, data, VID_BLOCK_VALUES);
            return 1;
        case VID_BLOCK_SORTED_RAW:
            VID_sorted_raw_values(data[0], data + 1, values);
            return 1;
        default:
            return 0;
    }
}
