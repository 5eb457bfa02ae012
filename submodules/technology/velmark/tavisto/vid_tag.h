/*
 * vid_tag.h - the tag byte that starts every run of blocks.
 *
 *   bit 7 ........ 2 | 1 ... 0
 *        count       |  type
 *
 * A run is `count` (0..63) consecutive blocks of one type; its data follows
 * the tag byte directly.
 */
#ifndef VID_TAG_H
#define VID_TAG_H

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

#define VID_BLOCK_DIM    4
#define VID_BLOCK_VALUES 16

#endif /* VID_TAG_H */
