/*
 * ufs.cpp - UFS calls translated to the file system layer.
 */
#include "UFS_pub.h"

#include "GFS_pub.h"

// Returns 0 for every request it refuses, a value no accepted request produces; UFS_open turns it
// into UFS_RESULT_BAD_PARAM.
uint16 ufs_to_gfs_oflags(UFS_oflags_t32 flags) {
    GFS_open_flags_t16 out;
    // Read, write or both must be set, else 0; any request that writes also gets GFS_O_EXCLUSIVE.
    switch (flags & UFS_O_RDWR) {
        case UFS_O_RDWR:
            out = GFS_O_READ | GFS_O_WRITE | GFS_O_EXCLUSIVE | GFS_O_ERROR_OK;
            break;
        case UFS_O_READ:
            out = GFS_O_READ | GFS_O_ERROR_OK;
            break;
        case UFS_O_WRITE:
            out = GFS_O_WRITE | GFS_O_EXCLUSIVE | GFS_O_ERROR_OK;
            break;
        default:
            return 0;
    }
    // UFS_O_EXCL without UFS_O_CREATE, or UFS_O_NOCSYNC or UFS_O_ATIME in any combination, is
    // refused.
    if (((flags & UFS_O_EXCL) != 0 && (flags & UFS_O_CREATE) == 0) ||
        (flags & (UFS_O_NOCSYNC | UFS_O_ATIME)) != 0) {
        return 0;
    }
    if ((flags & UFS_O_APPEND) != 0) {
        out |= GFS_O_APPEND;
    }
    if ((flags & UFS_O_CREATE) != 0) {
        out |= GFS_O_CREATE;
    }
    if ((flags & UFS_O_TRUNC) != 0) {
        out |= GFS_O_TRUNC;
    }
    if ((flags & UFS_O_EXCL) != 0) {
        out |= GFS_O_EXCLUSIVE;
    }
    // Applied after the others, so UFS_O_NOLOCK also clears the exclusive bit that UFS_O_EXCL set:
    // UFS_O_RDWR with UFS_O_NOLOCK ends as read, write, GFS_O_ERROR_OK, GFS_O_RESERVED1 and
    // GFS_O_NOT_TASK_OWNED.
    if ((flags & UFS_O_NOLOCK) != 0) {
        out = (GFS_open_flags_t16)((out & ~GFS_O_EXCLUSIVE) | GFS_O_RESERVED1);
    }
    if ((flags & UFS_O_SYNC) != 0) {
        out |= GFS_O_RESERVED2;
    }
    if ((flags & UFS_O_DIRECT) != 0) {
        out |= GFS_O_DIRECT_IO;
    }
    /* UFS handles may be used from any thread: they belong to no task. */
    return (uint16)(out | GFS_O_NOT_TASK_OWNED);
}

UFS_result_t32 gfs_to_ufs_result(uint8 result) {
    // Several layer codes fold into one UFS code: both handle shortages give
    // UFS_RESULT_INSUFFICENT_RES, both "exists" codes give UFS_RESULT_FILE_EXISTS, and any
    // unlisted code becomes UFS_RESULT_INT_ERROR.
    switch (result) {
        case GFS_OK:
            return UFS_RESULT_OK;
        case GFS_FILE_NOT_FOUND:
            return UFS_RESULT_FILE_NOT_FOUND;
        case GFS_INV_HNDL:
            return UFS_RESULT_INV_HNDL;
        case GFS_INV_PATH:
            return UFS_RESULT_INVALID_PATH;
        case GFS_INV_NAME:
            return UFS_RESULT_BAD_NAME;
        case GFS_NO_FREE_HNDLS:
        case GFS_FILE_LIMIT:
            return UFS_RESULT_INSUFFICENT_RES;
        case GFS_NOT_MOUNTED:
            return UFS_RESULT_NO_MOUNT;
        case GFS_BAD_MODE:
            return UFS_RESULT_BAD_PARAM;
        case GFS_FILE_LOCKED:
            return UFS_RESULT_LOCK_FAILED;
        case GFS_EOF:
            return UFS_RESULT_EOF;
        case GFS_EOD:
            return UFS_RESULT_EOD;
        case GFS_FILE_IN_USE:
            return UFS_RESULT_FILE_IN_USE;
        case GFS_DIR_EXISTS:
        case GFS_FILE_EXISTS:
            return UFS_RESULT_FILE_EXISTS;
        case GFS_DIR_NOT_EMPTY:
            return UFS_RESULT_DIR_NOT_EMPTY;
        case GFS_FILE_READ_ONLY:
            return UFS_RESULT_ACCESS_DENIED;
        case GFS_UNSUPPORTED_OP:
            return UFS_RESULT_UNSUPPORTED_OP;
        case GFS_IO_ERROR:
            return UFS_RESULT_IO_ERROR;
        case GFS_NO_SPACE:
            return UFS_RESULT_NO_SPACE;
        default:
            return UFS_RESULT_INT_ERROR;
    }
}

UFS_file_hndl_type UFS_open(const unichar_t* pathname, UFS_oflags_t32 flags) {
    GFS_open_flags_t16 mode = ufs_to_gfs_oflags(flags);
    if (mode == 0) {
        return UFS_RESULT_BAD_PARAM;
    }
    GFS_fhndl_type fh = 0;
    GFS_rcode_t8 rc = GFS_open(pathname, mode, &fh);
    // The handle comes back as a non-negative value and any failure as a negative UFS code in the
    // same type, which UFS_fh_is_valid tells apart.
    return rc == GFS_OK ? (UFS_file_hndl_type)fh : gfs_to_ufs_result(rc);
}

boolean UFS_fh_is_valid(UFS_file_hndl_type hndl) {
    // Zero is a valid handle; only negative values are error codes.
    return hndl >= 0;
}

/* A negative handle is an error code someone did not check; it reaches no
 * slot, so it is answered here. */

UFS_size_t32 UFS_read(UFS_file_hndl_type fh, void* buf, UFS_size_t32 size) {
    if (size <= 0 || !UFS_fh_is_valid(fh)) {
        return 0;
    }
    // size is positive here, so the cast to uint32 keeps its value.
    return (UFS_size_t32)GFS_read((GFS_fhndl_type)fh, buf, (uint32)size);
}

UFS_fpos_t64 UFS_lseek(UFS_file_hndl_type fh, UFS_fpos_t64 offset, UFS_origin_t8 origin) {
    // A failed seek gives -1 and no position; after success the position comes from GFS_tell.
    if (!UFS_fh_is_valid(fh) || GFS_seek((GFS_fhndl_type)fh, offset, origin) != GFS_OK) {
        return -1;
    }
    return GFS_tell((GFS_fhndl_type)fh);
}

UFS_fpos_t64 UFS_tell(UFS_file_hndl_type fh) {
    return UFS_fh_is_valid(fh) ? GFS_tell((GFS_fhndl_type)fh) : -1;
}

UFS_result_t32 UFS_close(UFS_file_hndl_type fh) {
    if (!UFS_fh_is_valid(fh)) {
        return UFS_RESULT_INV_HNDL;
    }
    // GFS_close_hndl takes the handle by address, so a local copy is passed and the caller's value
    // is left as it was.
    GFS_fhndl_type copy = (GFS_fhndl_type)fh;
    return gfs_to_ufs_result(GFS_close_hndl(&copy));
}
