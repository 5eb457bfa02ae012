/*
 * vid_int.h - what the playback loop and the two block codings share.
 */
#ifndef VID_INT_H
#define VID_INT_H

#include <stddef.h>

#include "VID_pub.h"
#include "vid_tag.h"

typedef enum {
    DEVICE_DECODE_NO_HWM = 0
} device_decode_type;

/* How a block's 8-bit values land in the bitmap; fixed once per call. */
typedef VID_pixel_kind vid_pixel_mode;

typedef struct {
    VID_device_t* context;
    /* Read position in the scratch buffer, and the end of this frame's data:
     * nothing past it is ever read. */
    size_t compressed_frame_buffer_offset;
    size_t frame_data_len;
    device_decode_type set_channel_data;
    vid_pixel_mode pixel_mode;
    uint8 color_pack_level;
} decoder_data_t;

/* One frame of a coding: reads the frame data of length len (the record's
 * header is read already) and writes the frame into the bitmap. */
typedef VID_rcode (*vid_frame_decoder)(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd);

VID_rcode vid_decode_frame_level2(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd);
VID_rcode vid_decode_frame_level9(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd);

/* Draws the blocks of the frame data in the scratch buffer, whatever the
 * level and depth. */
VID_rcode vid_draw_blocks(decoder_data_t* dd);

/* Reads len bytes of frame data into the scratch buffer and rewinds it. */
VID_rcode vid_load_frame_data(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd);

/* The scratch-buffer reader. Each call fails (false / null) rather than
 * read past the frame's data. */
boolean vid_buf_fread(decoder_data_t* dd, void* dst, size_t n);
size_t vid_buf_ftell(const decoder_data_t* dd);
void vid_buf_fseek(decoder_data_t* dd, size_t pos);
/* Bytes of frame data not read yet. */
static inline size_t vid_buf_left(const decoder_data_t* dd) {
    return dd->frame_data_len - dd->compressed_frame_buffer_offset;
}

/* The next n bytes in place, consumed; null when fewer remain. */
static inline const uint8* vid_buf_take(decoder_data_t* dd, size_t n) {
    if (n > vid_buf_left(dd)) {
        return NULL;
    }
    const uint8* p =
        (const uint8*)dd->context->tmp_frame_buffer + dd->compressed_frame_buffer_offset;
    dd->compressed_frame_buffer_offset += n;
    return p;
}

/* The block writer and the expansions both codings use. Pixels outside the
 * image are dropped. */
void vid_set_channel_data(uint32 x, uint32 y, const uint8 values[VID_BLOCK_VALUES],
                          decoder_data_t* dd);
void vid_unpack_solid_tag(uint32 x, uint32 y, uint8 value, decoder_data_t* dd);
void vid_unpack_two_color_tag(uint32 x, uint32 y, const uint8* data, decoder_data_t* dd);
void vid_unpack_raw_tag(uint32 x, uint32 y, const uint8* data, decoder_data_t* dd);

#endif /* VID_INT_H */
