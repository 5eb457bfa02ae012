/*
 * vid_decoder_level9.cpp - the coding of pack levels 3 to 9.
 *
 * The frame is coded block row by block row; each row's runs add up to
 * exactly its number of blocks. Multi-colour blocks carry two to eight
 * colours, and at level 9 raw blocks become sorted-raw blocks: values spread
 * over bit planes around a base value. What each block holds is the file's
 * walk's (vid_file.h); the blocks are drawn as every level draws them.
 */
#include "vid_int.h"

VID_rcode vid_decode_frame_level9(UFS_file_hndl_type vf, uint32 len, decoder_data_t* dd) {
    VID_rcode rc = vid_load_frame_data(vf, len, dd);
    return rc != VID_SUCCESS ? rc : vid_draw_blocks(dd);
}
