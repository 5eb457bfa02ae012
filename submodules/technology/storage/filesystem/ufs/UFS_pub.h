/*
 * UFS_pub.h - the POSIX-like file interface the rest of the system reads
 * files through: integer handles and negative result codes over the file
 * system layer.
 */
#ifndef UFS_PUB_H
#define UFS_PUB_H

#include <stdint.h>

#include "KRV_pub_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* >= 0: an open handle; < 0: a UFS_result_t32 error. */
typedef intptr_t UFS_file_hndl_type;
typedef uint32 UFS_oflags_t32;
typedef sint64 UFS_fpos_t64;
typedef sint32 UFS_size_t32;
typedef uint8 UFS_origin_t8;
typedef sint32 UFS_result_t32;

#define UFS_O_APPEND  0x001u
#define UFS_O_CREATE  0x002u
#define UFS_O_EXCL    0x004u
#define UFS_O_TRUNC   0x008u
#define UFS_O_NOLOCK  0x010u
#define UFS_O_READ    0x020u
#define UFS_O_WRITE   0x040u
#define UFS_O_SYNC    0x080u
#define UFS_O_NOCSYNC 0x100u
#define UFS_O_ATIME   0x200u
#define UFS_O_DIRECT  0x400u
#define UFS_O_RDWR    (UFS_O_READ | UFS_O_WRITE)

enum {
    UFS_SEEK_SET = 0,
    UFS_SEEK_CUR = 1,
    UFS_SEEK_END = 2
};

enum {
    UFS_RESULT_OK = 0,
    UFS_RESULT_EOF = -1,
    UFS_RESULT_EOD = -2,
    UFS_RESULT_NAME_TOO_LONG = -3,
    UFS_RESULT_INVALID_PATH = -4,
    UFS_RESULT_FILE_NOT_FOUND = -5,
    UFS_RESULT_FILE_EXISTS = -6,
    UFS_RESULT_DIR_NOT_EMPTY = -7,
    UFS_RESULT_FILE_IN_USE = -8,
    UFS_RESULT_BAD_NAME = -9,
    UFS_RESULT_INT_ERROR = -10,
    UFS_RESULT_UNSUPPORTED_OP = -11,
    UFS_RESULT_ALREADY_MOUNTED = -12,
    UFS_RESULT_NO_MOUNT = -13,
    UFS_RESULT_INSUFFICENT_RES = -14,
    UFS_RESULT_WRONG_TYPE = -15,
    UFS_RESULT_EXDEV = -16,
    UFS_RESULT_INV_HNDL = -17,
    UFS_RESULT_ACCESS_DENIED = -18,
    UFS_RESULT_BAD_PARAM = -19,
    UFS_RESULT_BAD_MOUNT = -20,
    UFS_RESULT_LOCK_FAILED = -21,
    UFS_RESULT_LOOP = -22,
    UFS_RESULT_IO_ERROR = -23,
    UFS_RESULT_ALREADY_INITED = -24,
    UFS_RESULT_BAD_ALIGNMENT = -25,
    UFS_RESULT_NO_SPACE = -26
};

UFS_file_hndl_type UFS_open(const unichar_t* pathname, UFS_oflags_t32 flags);
boolean UFS_fh_is_valid(UFS_file_hndl_type hndl);
/* Bytes read; 0 at the end of the file, for a size <= 0 and on any error. */
UFS_size_t32 UFS_read(UFS_file_hndl_type fh, void* buf, UFS_size_t32 size);
/* The new position, or -1. */
UFS_fpos_t64 UFS_lseek(UFS_file_hndl_type fh, UFS_fpos_t64 offset, UFS_origin_t8 origin);
UFS_fpos_t64 UFS_tell(UFS_file_hndl_type fh);
UFS_result_t32 UFS_close(UFS_file_hndl_type fh);

/* The layer's flags for a UFS open, 0 for a combination that has none. */
uint16 ufs_to_gfs_oflags(UFS_oflags_t32 flags);
UFS_result_t32 gfs_to_ufs_result(uint8 result);

#ifdef __cplusplus
}
#endif

#endif /* UFS_PUB_H */
