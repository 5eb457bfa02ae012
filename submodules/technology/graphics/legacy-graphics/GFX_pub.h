/*
 * GFX_pub.h - what this program uses of the platform's graphics library:
 * the bitmap definition the decoder draws into, pixel formats, the
 * transparent colour of each format, and the module's power hooks.
 */
#ifndef GFX_PUB_H
#define GFX_PUB_H

#include "KRV_pub_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16 GFX_pixel_format;
#define GFX_PIXEL_FORMAT_Y1       ((GFX_pixel_format)1)
#define GFX_PIXEL_FORMAT_LEGACY_4 ((GFX_pixel_format)4)
#define GFX_PIXEL_FORMAT_LEGACY_8 ((GFX_pixel_format)8)
#define GFX_PIXEL_FORMAT_XRGB0565 ((GFX_pixel_format)16)
#define GFX_PIXEL_FORMAT_XRGB1111 ((GFX_pixel_format)516)
#define GFX_PIXEL_FORMAT_XRGB0332 ((GFX_pixel_format)520)
#define GFX_PIXEL_FORMAT_ARGB2222 ((GFX_pixel_format)776)

typedef struct {
    sint16 row; /* height */
    sint16 col; /* width */
} GFX_rc_type;

typedef struct {
    void* pntr;       /* pixel memory */
    GFX_rc_type area; /* size */
    uint8 p_size;     /* bits per pixel */
    uint16 bm_attr;   /* attributes (not used here) */
    uint16 b_width;   /* bytes per row */
    void* alpha_mask; /* not used here */
    GFX_pixel_format format;
} GFX_bm_def_type;

/*
 * The pixel value that stands for "transparent" in a format. The legacy
 * formats 4 and 8 are read as XRGB1111 and ARGB2222. A 1-bit format answers
 * 0x00FF, which no 1-bit pixel equals.
 */
uint32 GFX_get_transparent_color(GFX_pixel_format format);

void GFX_pwrp(void);
void GFX_init(void);
void GFX_pwrdn(void);

#ifdef __cplusplus
}
#endif

#endif /* GFX_PUB_H */
