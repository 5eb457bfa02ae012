/*
 * VID_pub.h - the animation decoder.
 *
 * An animation file is a 30-byte header, optional extra data, then one
 * record per frame. Each frame updates the caller's frame bitmap in 4x4-pixel
 * blocks, so only the blocks that changed are coded. The decoder reads the
 * file through UFS, decodes into the caller's buffers, calls the caller back
 * as frames complete and paces them; it allocates nothing and keeps no state
 * between calls.
 */
#ifndef VID_PUB_H
#define VID_PUB_H

#include "GFX_pub.h"
#include "KRV_pub_types.h"
#include "UFS_pub.h"
#include "vid_file.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8 VID_rcode;
enum {
    VID_SUCCESS = 0,
    VID_ERROR = 1,
    VID_INVALID_HEADER = 2,
    VID_INVALID_FORMAT = 3,
    VID_DECODING_ERROR = 4,
    VID_INVALID_DEVICE = 5,
    VID_INVALID_OFFSET = 6,
    VID_ERR_COUNT = 7
};

typedef struct {
    uint32 ms_elapsed;
    uint32 loop_count;
} VID_playback_timestamp_t;

/* Returns true to stop playback. The decoder passes a null time stamp. */
typedef boolean (*playback_cancel_cb)(VID_playback_timestamp_t* timestamp, void* user_data);
/* Frame `frame` (from 0) is complete in the bitmap; also the frame-start hook. */
typedef void (*frame_update_cb)(uint32 frame, void* user_data);
/* A pass over the frames ended; `pass` counts from 1; `done`: playback ends. */
typedef void (*on_repeat_cb)(uint32 pass, boolean done, void* user_data);

/* The caller's output device. The decoder reads these fields and writes only
 * the memory they point to. */
typedef struct {
    GFX_bm_def_type frame_bm;    /* pntr, area, p_size, b_width, format */
    void* tmp_frame_buffer;      /* receives one frame's data at a time */
    uint32 tmp_frame_buffer_bsz; /* at least VID_max_frame_buffer_sz() */
    uint32 min_frame_upate_ms;   /* shortest pause between frames */
    uint16* palette;             /* 16-bit devices: 256 colours */
    uint32 palette_count;
    void* user_data;
    playback_cancel_cb cancel_cb;   /* required */
    frame_update_cb frame_updt_cb;  /* required */
    on_repeat_cb repeat_cb;         /* optional */
    frame_update_cb frame_start_cb; /* optional */
} VID_device_t;

/* The scratch buffer size that holds any frame of that size. */
uint32 VID_max_frame_buffer_sz(const GFX_rc_type* screen);

/* ---- setting a device up ---- */

/* The bitmap's pixel format for a screen of bpp bits a pixel. */
GFX_pixel_format VID_pixel_format(uint8 bpp, boolean rgb332);

/* What a caller allocates for a device: the bitmap (rows padded to whole
 * 32-bit words, as the watch keeps them), the scratch buffer, and the
 * palette's entries (256 for 16-bit screens, none otherwise). */
typedef struct {
    uint32 bitmap_bytes;
    uint32 scratch_bytes;
    uint32 palette_count;
} VID_device_sizes_t;

/* Clears the device and lays out its bitmap for a width x height picture of
 * bpp bits a pixel in that format; gives the sizes of what it needs. */
void VID_device_layout(VID_device_t* device, uint16 width, uint16 height, uint8 bpp,
                       GFX_pixel_format format, VID_device_sizes_t* sizes);

/* Hands the laid-out device the caller's buffers, of the sizes the layout
 * gave (the palette may be null where it gave none). */
void VID_device_buffers(VID_device_t* device, void* bitmap, void* scratch, uint16* palette);

/* How the bitmap's values are read, and the value of pixel (x, y). */
VID_pixel_kind VID_bitmap_pixels(const GFX_bm_def_type* bm);
uint16 VID_bitmap_value(const GFX_bm_def_type* bm, uint32 x, uint32 y);

/* What the screen shows of the whole bitmap, by the file format's own rule:
 * three bytes a pixel into rgb, and into alpha 0 where the pixel is
 * transparent and 255 elsewhere (both width x height, rows top down). */
void VID_bitmap_shown(const GFX_bm_def_type* bm, uint8* rgb, uint8* alpha);

/* Whether a header read from a file of file_size bytes describes something
 * the file could hold and a screen could show: drawable, and room in the
 * file for every frame record it claims. Checked before any bitmap is
 * allocated: a damaged or hostile header may claim gigabytes. */
boolean VID_header_fits(const VID_header_t* header, uint64 file_size);

/* ---- playing ---- */

/* Reads the header at the current position and skips its extra data.
 * True when the sentinel matches. */
boolean VID_read_header(UFS_file_hndl_type vf, VID_header_t* header);

/*
 * loop_mode: 0 plays once; > 0 repeats until a pass ends more than that many
 * whole seconds after the start; < 0 repeats until cancelled.
 * stablize_fps: non-zero holds the file's frame rate; zero pauses a fixed
 * min_frame_upate_ms after each frame.
 */
VID_rcode VID_play_video_file(uint8 stablize_fps, sint16 loop_mode, UFS_file_hndl_type vf,
                              VID_device_t* device);
/* As above, showing frames from initial_frame - 1 on (counted from 1; 0: all). */
VID_rcode VID_play_video_file_from_frame(uint8 stablize_fps, sint16 loop_mode, uint32 initial_frame,
                                         UFS_file_hndl_type vf, VID_device_t* device);
/* Decodes frames 0 .. frame_number - 1 and shows only the last of them. */
VID_rcode VID_get_single_frame(UFS_file_hndl_type vf, uint32 frame_number, VID_device_t* device);

#ifdef __cplusplus
}
#endif

#endif /* VID_PUB_H */
