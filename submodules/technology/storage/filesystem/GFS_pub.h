/*
 * GFS_pub.h - the general file system layer: numbered volumes, each served
 * by a driver, with the layer's own tables of handles and open files.
 *
 * Paths are zero-terminated UTF-32 strings that begin with a volume prefix:
 * one to three ASCII digits, a colon and a separator ("0:/dir/name.bin").
 * Handle numbers carry a generation, so a stale number is recognised as such
 * instead of reaching a reused slot.
 */
#ifndef GFS_PUB_H
#define GFS_PUB_H

#include <stdint.h>

#include "KRV_pub_types.h"
#include "TSK_pub.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8 GFS_rcode_t8;
enum {
    GFS_OK = 0,
    GFS_ERROR = 1,
    GFS_FILE_NOT_FOUND = 2,
    GFS_INV_HNDL = 3,
    GFS_INV_PATH = 4,
    GFS_INV_NAME = 5,
    GFS_NO_FREE_HNDLS = 6,
    GFS_NOT_MOUNTED = 7,
    GFS_MOUNTED = 8,
    GFS_FILE_LIMIT = 9,
    GFS_BAD_MODE = 10,
    GFS_FILE_LOCKED = 11,
    GFS_EOF = 12,
    GFS_EOD = 13,
    GFS_INV_ORIGIN = 14,
    GFS_BAD_LOC = 15,
    GFS_INV_VOL = 16,
    GFS_BAD_FS = 17,
    GFS_FS_NOT_SUPPORTED = 18,
    GFS_FS_ERROR = 19,
    GFS_FILE_IN_USE = 20,
    GFS_DIR_EXISTS = 21,
    GFS_DIR_NOT_EMPTY = 22,
    GFS_FILE_EXISTS = 23,
    GFS_FILE_READ_ONLY = 24,
    GFS_CHKDSK_ABORT = 25,
    GFS_CHKDSK_CHAIN_ERR = 26,
    GFS_CHKDSK_CROSS_LINK = 27,
    GFS_CHKDSK_ERROR = 28,
    GFS_CHKDSK_RESTART = 29,
    GFS_UNSUPPORTED_OP = 30,
    GFS_IO_ERROR = 31,
    GFS_NO_SPACE = 32,
    GFS_RCODE_CNT = 33
};

typedef uint16 GFS_open_flags_t16;
#define GFS_O_READ           0x0001u
#define GFS_O_WRITE          0x0002u
#define GFS_O_APPEND         0x0004u
#define GFS_O_CREATE         0x0008u
#define GFS_O_TRUNC          0x0010u
#define GFS_O_NOT_TASK_OWNED 0x0020u
#define GFS_O_BUFFERED       0x0040u
#define GFS_O_EXCLUSIVE      0x0080u
#define GFS_O_ERROR_OK       0x0100u /* fail instead of waiting for a locked file */
#define GFS_O_DIRECT_IO      0x0200u
#define GFS_O_RESERVED1      0x0400u /* no locking: ignore exclusive handles */
#define GFS_O_RESERVED2      0x0800u /* synchronous file */
#define GFS_O_RESERVED3      0x1000u /* set by the layer: orphaned by an unmount */

typedef uint8 GFS_origin_t8;
enum {
    GFS_SEEK_SET = 0,
    GFS_SEEK_CUR = 1,
    GFS_SEEK_END = 2
};

typedef uint8 GFS_mount_flags_t8;
#define GFS_MNT_READ_ONLY     0x01u
#define GFS_MNT_REMOVABLE     0x02u
#define GFS_MNT_SKIP_PART_TBL 0x04u
#define GFS_MNT_WRITE_TEST    0x08u
#define GFS_MNT_FS_SPECIFIC_1 0x10u

typedef uint8 GFS_fs_t8;
enum {
    GFS_FS_UNKNOWN = 0,
    GFS_FS_POSIX = 2,
    GFS_FS_CNT = 7
};

typedef uint8 GFS_file_attr_t8;
#define GFS_ATTR_NORMAL    0x00u
#define GFS_ATTR_READ_ONLY 0x01u
#define GFS_ATTR_HIDDEN    0x02u
#define GFS_ATTR_DIRECTORY 0x04u
#define GFS_ATTR_RNDACCESS 0x10u

typedef uint8 GFS_vol_t8;
#define GFS_VOL_CNT 2

/* bits 16..30: index in the handle table; bits 0..15: generation (never 0) */
typedef intptr_t GFS_fhndl_type;

typedef struct {
    GFS_file_attr_t8 attr;
    uint64 size;
    uint32 blk_sz;
    uint64 num_blks;
    uint64 first_blk;
    uint32 create_time;
    uint32 modify_time;
    uint32 access_time;
} GFS_stat_type;

typedef struct {
    boolean mounted;
    uint32 blk_sz;
    uint64 total_blks;
    uint64 avail_blks;
    uint32 max_path_len;
} GFS_vstat_type;

/* Sent on GFS_ntfctn; data points to the volume number. */
typedef enum {
    GFS_NTFCTN_VOL_READY = 0,
    GFS_NTFCTN_VOL_INVALID = 1
} GFS_ntfctn_type;
typedef struct {
    GFS_ntfctn_type type;
    void* data;
} GFS_ntfctn_info_type;

extern TSK_ntfctn_list_type GFS_ntfctn;

void GFS_pwrp(void);
void GFS_pwrdn(void);

GFS_rcode_t8 GFS_mount(GFS_vol_t8 vol, GFS_fs_t8 fs, GFS_mount_flags_t8 flags, const void* fs_data);
GFS_rcode_t8 GFS_unmount(GFS_vol_t8 vol);
boolean GFS_vol_mounted(GFS_vol_t8 vol);

/* *fh is set to 0 first and holds the handle number on success. */
GFS_rcode_t8 GFS_open(const unichar_t* filename, GFS_open_flags_t16 mode, GFS_fhndl_type* fh);
/* Bytes read; 0 at the end of the file and on any error. */
uint32 GFS_read(GFS_fhndl_type fh, void* buf, uint32 len);
GFS_rcode_t8 GFS_seek(GFS_fhndl_type fh, sint64 offset, GFS_origin_t8 origin);
/* The position, or -1 on error. */
sint64 GFS_tell(GFS_fhndl_type fh);
/* Closes the handle and sets *fh to 0. */
GFS_rcode_t8 GFS_close_hndl(GFS_fhndl_type* fh);

#ifdef __cplusplus
}
#endif

#endif /* GFS_PUB_H */
