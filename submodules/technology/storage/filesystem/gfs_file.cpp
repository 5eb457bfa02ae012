/*
 * gfs_file.cpp - handles: numbers and generations, open, read, seek, tell
 * and close.
 */
#include <stdint.h>
#include <string.h>

#include "gfs_int.h"
#include "gfs_tables.h"
#include "UNI_pub.h"
#include "UTL_pub.h"

// Handle numbers put the slot index above bit 16 and the generation below it. For example, slot 3
// with generation 7 gives 3 * 65536 + 7 = 196615. GFS_HNDL_MAX is the largest positive 32-bit
// value, so any index of the table fits without the number turning negative.
#define GFS_HNDL_IDX_SHIFT 16
#define GFS_HNDL_GEN_MASK  0xFFFFu
#define GFS_HNDL_MAX       0x7FFFFFFF
// Pause between attempts while an open waits for a conflicting exclusive handle to close.
#define GFS_OPEN_RETRY_MS  100

// The pointer difference gives the slot index. The generation is never 0 once a slot has been
// taken, so even slot 0 yields a nonzero number, and 0 can mean "no handle".
static GFS_fhndl_type gfs_hndl_number(const gfs_hndl_type* h) {
    return (GFS_fhndl_type)((uint32)(h - fh_table) << GFS_HNDL_IDX_SHIFT | h->generation);
}

// Checks only the range, not in_use or the generation. 0, negative numbers and numbers above
// GFS_HNDL_MAX give null, as does an index of 64 or more; 196615 gives slot 3.
gfs_hndl_type* gfs_hndl_ptr(GFS_fhndl_type fh) {
    if (fh <= 0 || fh > GFS_HNDL_MAX) {
        return NULL;
    }
    uint32 idx = (uint32)fh >> GFS_HNDL_IDX_SHIFT;
    return idx < GFS_HNDL_CNT ? &fh_table[idx] : NULL;
}

/*
 * The slot behind a handle number, locked, if the number is valid: a slot in
 * use with the same generation that has a file, or that an unmount orphaned.
 * Anything else is a caller's mistake, reported, and gives null.
 */
static gfs_hndl_type* gfs_lock_valid_fh(GFS_fhndl_type fh) {
    // After power-down this returns null without reporting, unlike a bad number.
    if (!__atomic_load_n(&gfs_powered, __ATOMIC_ACQUIRE)) {
        return NULL;
    }
    gfs_hndl_type* h = gfs_hndl_ptr(fh);
    if (h == NULL) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return NULL;
    }
    TSK_reserve_smphr(&h->h_smphr);
    // A stale number fails the generation comparison. An orphaned handle still passes, because it
    // has RESERVED3 set, so that its owner can close it.
    bool valid = h->in_use && h->generation == ((uint32)fh & GFS_HNDL_GEN_MASK) &&
                 (h->file != NULL || (h->open_flags & GFS_O_RESERVED3) != 0);
    if (valid && h->file != NULL) {
        const gfs_file_ops_type* ops = h->file->vol->f_ops;
        // A driver may also reject a handle that the layer thinks is valid.
        if (ops->validate_handle != NULL && !ops->validate_handle(h)) {
            valid = false;
        }
    }
    if (!valid) {
        TSK_release_smphr(&h->h_smphr);
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return NULL;
    }
    return h;
}

/* A free slot, locked, with a new generation; null when all are taken. */
static gfs_hndl_type* gfs_get_free_fh(void) {
    // The table semaphore keeps two searchers from claiming the same slot. A slot locked by
    // someone else is skipped even if it is free, so this can fail while free slots exist.
    gfs_hndl_type* found = NULL;
    TSK_reserve_smphr(&gfs_hndl_table_sem);
    for (uint32 i = 0; i < GFS_HNDL_CNT && found == NULL; i++) {
        gfs_hndl_type* h = &fh_table[i];
        if (!TSK_reserve_avbl_smphr(&h->h_smphr)) {
            continue;
        }
        if (h->in_use) {
            TSK_release_smphr(&h->h_smphr);
            continue;
        }
        h->in_use = 1;
        h->owner_task = NULL;
        // The generation wraps at 16 bits and skips 0: 0xFFFF becomes 0, then 1. Each reuse
        // therefore changes the number, so the old number goes stale.
        h->generation++;
        if (h->generation == 0) {
            h->generation = 1;
        }
        found = h;
    }
    TSK_release_smphr(&gfs_hndl_table_sem);
    return found;
}

/* Returns a locked slot to the free state. */
static void gfs_free_hndl(gfs_hndl_type* h) {
    // The generation is left alone, so that the next claim moves it past every number given out
    // for this slot.
    TSK_mem_free(&h->fname_mhndl);
    TSK_mem_free(&h->buffer);
    TSK_mem_free(&h->fs_hndl_data);
    h->buff_cur_pos = 0;
    h->file = NULL;
    h->next = NULL;
    h->owner_task = NULL;
    h->open_flags = 0;
    h->cur_pos = 0;
    h->eof_flag = 0;
    h->in_use = 0;
}

// Walks the list by pointer-to-pointer, so the head needs no special case. A handle that is not
// linked is left as it is. The caller holds the file's semaphore.
static void gfs_unlink_hndl(gfs_file_type* file, gfs_hndl_type* h) {
    for (gfs_hndl_type** pp = &file->hndl_ll; *pp != NULL; pp = &(*pp)->next) {
        if (*pp == h) {
            *pp = h->next;
            break;
        }
    }
    h->next = NULL;
}

/* Drops one share of a file object, closing it with the last one. Called
 * with the volume locked. */
static void gfs_unref_file(gfs_file_type* file) {
    // The count drops under the file's semaphore. The object is closed after that semaphore is
    // released, because gfs_close_file takes the file table semaphore itself.
    TSK_reserve_smphr(&file->f_smphr);
    uint16 remaining = --file->ref_cnt;
    if (file->hndl_ll == NULL) {
        file->status &= (uint8)~gfs_FILE_STATUS_SYNC;
    }
    TSK_release_smphr(&file->f_smphr);
    if (remaining == 0) {
        gfs_close_file(file);
    }
}

// A conflict exists when either the new open or any linked handle is exclusive. Two plain opens
// share a file; an exclusive open waits until no handle is linked.
static bool gfs_conflicts(const gfs_file_type* file, GFS_open_flags_t16 mode) {
    if ((mode & GFS_O_RESERVED1) != 0) {
        return false;
    }
    for (const gfs_hndl_type* other = file->hndl_ll; other != NULL; other = other->next) {
        if ((mode & GFS_O_EXCLUSIVE) != 0 || (other->open_flags & GFS_O_EXCLUSIVE) != 0) {
            return true;
        }
    }
    return false;
}

/* Opens `path` (the volume path, from its separator) on a locked volume. The
 * volume is locked again when this returns. */
static GFS_rcode_t8 gfs_file_open(gfs_vol_type* vol, const unichar_t* path, GFS_open_flags_t16 mode,
                                  GFS_fhndl_type* fh) {
    // Mode checks come before a slot is claimed, so a bad mode costs nothing to undo.
    const bool read_only = (vol->flags & GFS_MNT_READ_ONLY) != 0;
    if ((mode & GFS_O_TRUNC) != 0 && (mode & GFS_O_WRITE) == 0) {
        return GFS_BAD_MODE;
    }
    if (read_only && (mode & (GFS_O_WRITE | GFS_O_APPEND | GFS_O_TRUNC)) != 0) {
        return GFS_BAD_MODE;
    }
    if ((mode & GFS_O_EXCLUSIVE) != 0 && (mode & GFS_O_RESERVED1) != 0) {
        return GFS_BAD_MODE;
    }

    // The slot comes back locked. Every exit below releases it, through free_slot or on success.
    gfs_hndl_type* h = gfs_get_free_fh();
    if (h == NULL) {
        return GFS_NO_FREE_HNDLS;
    }
    GFS_rcode_t8 rc = GFS_OK;
    gfs_file_type* file = NULL;

    // A raw volume is mounted without any file operations, so it must stop here, before f_ops is
    // used.
    if (vol->fs_idx == GFS_FS_UNKNOWN) {
        rc = GFS_ERROR; /* a raw volume has no files */
        goto free_slot;
    }
    if (read_only) {
        // Stripping CREATE keeps the driver from making a file on a read-only volume. Write modes
        // were already refused above.
        mode &= (GFS_open_flags_t16)~GFS_O_CREATE;
    }
    /* Only the layer marks a handle orphaned. */
    mode &= (GFS_open_flags_t16)~GFS_O_RESERVED3;
    // Stored before the driver's open so that the driver can read the mode from the handle.
    h->open_flags = mode;

    {
        // The path is copied, with its terminator, into memory attached to the handle, where the
        // driver's open can find it.
        size_t len = UNI_strlen_utf32(path);
        if (TSK_mem_allocate((uint32)((len + 1) * sizeof(unichar_t)), TSK_MALLOC_NOT_OWNED,
                             &h->fname_mhndl) == NULL) {
            rc = GFS_ERROR;
            goto free_slot;
        }
        UNI_strcpy_utf32((unichar_t*)TSK_mem_lock(h->fname_mhndl), path);
    }

    // On success the driver has set h->file to an object whose ref_cnt includes this open. On
    // failure the pointer is cleared, so that the error path does not drop a share it never got.
    rc = vol->f_ops->open(vol, h);
    if (rc != GFS_OK) {
        h->file = NULL;
        goto free_slot;
    }
    file = h->file;

    // The mount count is taken once. A matching count after a sleep shows that the volume was not
    // unmounted and mounted again in the meantime.
    for (uint32 mount_gen = vol->mount_gen;;) {
        TSK_reserve_smphr(&file->f_smphr);
        uint32 linked = 0;
        for (gfs_hndl_type* other = file->hndl_ll; other != NULL; other = other->next) {
            linked++;
        }
        // A new object from gfs_get_free_file has ref_cnt 1 and no linked handles, so 0 < 1
        // passes. If the count does not exceed the links, the driver did not count this open.
        if (linked >= file->ref_cnt) {
            /* The driver counted this open; the list cannot hold all shares. */
            TSK_release_smphr(&file->f_smphr);
            UTL_rpt_failed_assert(__FILE__, __LINE__);
            rc = GFS_ERROR;
            goto unref;
        }
        if (!gfs_conflicts(file, mode)) {
            h->next = file->hndl_ll;
            file->hndl_ll = h;
            TSK_release_smphr(&file->f_smphr);
            break;
        }
        TSK_release_smphr(&file->f_smphr);
        // The driver's share for this open is given back through unref.
        if ((mode & GFS_O_ERROR_OK) != 0) {
            rc = GFS_FILE_LOCKED;
            goto unref;
        }
        /* Wait without any lock, so that the holder can close; the slot is
         * in use, so nobody else takes it meanwhile. */
        TSK_release_smphr(&h->h_smphr);
        // Handle, then volume, are released, and they are taken again in the order volume, then
        // handle, to keep the layer's lock order.
        TSK_release_smphr(&vol->v_smphr);
        TSK_suspend(GFS_OPEN_RETRY_MS);
        TSK_reserve_smphr(&vol->v_smphr);
        TSK_reserve_smphr(&h->h_smphr);
        // An unmount closes file objects whatever their ref_cnt, so h->file may point at a freed
        // object. It is dropped without an unref.
        if (vol->status != gfs_VOL_MOUNTED || vol->mount_gen != mount_gen) {
            /* Unmounted while we slept: the file object went with it. */
            h->file = NULL;
            rc = GFS_NOT_MOUNTED;
            goto free_slot;
        }
    }

    // A write buffer is allocated only for opens that are both buffered and writing.
    if ((mode & GFS_O_WRITE) != 0 && (mode & GFS_O_BUFFERED) != 0 &&
        TSK_mem_allocate(GFS_WRITE_BUFFER_SZ, TSK_MALLOC_NOT_OWNED, &h->buffer) == NULL) {
        rc = GFS_ERROR;
        goto unlink;
    }

    TSK_reserve_smphr(&file->f_smphr);
    // These checks come after linking, so failures go through unlink. Truncating needs the
    // driver's truncate and cuts the file to 0 bytes.
    if ((file->stat.attr & GFS_ATTR_DIRECTORY) != 0) {
        rc = GFS_ERROR;
    } else {
        if ((mode & GFS_O_RESERVED2) != 0) {
            file->status |= gfs_FILE_STATUS_SYNC;
        }
        if ((mode & GFS_O_TRUNC) != 0) {
            rc = vol->f_ops->truncate != NULL ? vol->f_ops->truncate(file, 0)
                                              : (GFS_rcode_t8)GFS_ERROR;
        }
    }
    TSK_release_smphr(&file->f_smphr);
    if (rc != GFS_OK) {
        goto unlink;
    }

    // With append, the position starts at the size the file has at open time.
    h->cur_pos = (mode & GFS_O_APPEND) != 0 ? file->stat.size : 0;
    // The owning task is recorded so that the task-deletion hook can close the handle. Handles
    // opened with NOT_TASK_OWNED have no owner and are skipped by that hook.
    h->owner_task = (mode & GFS_O_NOT_TASK_OWNED) != 0 ? NULL : TSK_get_id();
    h->eof_flag = 0;
    h->buff_cur_pos = 0;
    *fh = gfs_hndl_number(h);
    TSK_release_smphr(&h->h_smphr);
    return GFS_OK;

// Each label undoes one step of the success path and falls through to the earlier ones: unlink,
// then unref, then freeing the slot.
unlink:
    TSK_reserve_smphr(&file->f_smphr);
    gfs_unlink_hndl(file, h);
    TSK_release_smphr(&file->f_smphr);
unref:
    h->file = NULL;
    gfs_unref_file(file);
free_slot:
    gfs_free_hndl(h);
    TSK_release_smphr(&h->h_smphr);
    return rc;
}

// The volume stays locked for the whole open, except while gfs_file_open sleeps waiting for a
// conflicting handle.
GFS_rcode_t8 GFS_open(const unichar_t* filename, GFS_open_flags_t16 mode, GFS_fhndl_type* fh) {
    if (fh == NULL) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_ERROR;
    }
    *fh = 0;
    uint32 vol_nr;
    const unichar_t* path;
    if (!gfs_get_vol_from_fname(filename, &vol_nr, &path)) {
        return GFS_INV_PATH;
    }
    gfs_vol_type* vol;
    GFS_rcode_t8 rc = gfs_get_vol_ptr_and_lock(vol_nr, &vol);
    if (rc != GFS_OK) {
        return rc;
    }
    rc = gfs_file_open(vol, path, mode, fh);
    TSK_release_smphr(&vol->v_smphr);
    return rc;
}

uint32 GFS_read(GFS_fhndl_type fh, void* buf, uint32 len) {
    gfs_hndl_type* h = gfs_lock_valid_fh(fh);
    if (h == NULL) {
        return 0;
    }
    uint32 got = 0;
    gfs_file_type* file = h->file;
    // An orphaned handle, a handle opened without READ, a null buffer or a zero length all give 0
    // without touching eof_flag.
    if (file != NULL && (h->open_flags & GFS_O_READ) != 0 && buf != NULL && len > 0) {
        TSK_reserve_smphr(&file->f_smphr);
        uint64 size = file->stat.size;
        // Example: size 100, position 90, len 32 gives n = 10, sets eof_flag and asks the driver
        // for 10 bytes. The position then moves by the driver's count, not by n.
        if (h->cur_pos < size) {
            uint64 avail = size - h->cur_pos;
            uint32 n = avail < len ? (uint32)avail : len;
            if (n < len) {
                h->eof_flag = 1;
            }
            got = file->vol->f_ops->read(h, buf, h->cur_pos, n,
                                         (h->open_flags & GFS_O_DIRECT_IO) != 0);
        } else {
            h->eof_flag = 1;
        }
        TSK_release_smphr(&file->f_smphr);
        h->cur_pos += got;
    }
    TSK_release_smphr(&h->h_smphr);
    return got;
}

GFS_rcode_t8 GFS_seek(GFS_fhndl_type fh, sint64 offset, GFS_origin_t8 origin) {
    gfs_hndl_type* h = gfs_lock_valid_fh(fh);
    if (h == NULL) {
        return GFS_INV_HNDL;
    }
    gfs_file_type* file = h->file;
    GFS_rcode_t8 rc = GFS_OK;
    if (file == NULL) {
        rc = GFS_INV_HNDL;
    } else if (origin > GFS_SEEK_END) {
        rc = GFS_INV_ORIGIN;
    } else {
        // eof_flag is cleared even when the seek then fails.
        h->eof_flag = 0;
        uint64 base = 0;
        if (origin == GFS_SEEK_CUR) {
            base = h->cur_pos;
        } else if (origin == GFS_SEEK_END) {
            TSK_reserve_smphr(&file->f_smphr);
            base = file->stat.size;
            TSK_release_smphr(&file->f_smphr);
        }
        /* Positions stay within what GFS_tell can report. */
        uint64 pos;
        if (offset < 0) {
            // Negating offset + 1 and adding 1 back avoids overflow at INT64_MIN, which gives back
            // = 2^63. Example: base 10 and offset -4 give 6; offset -11 gives back 11 > 10, so
            // GFS_BAD_LOC.
            uint64 back = (uint64)(-(offset + 1)) + 1;
            rc = back > base ? GFS_BAD_LOC : GFS_OK;
            pos = base - back;
        } else {
            // Refuses sums above INT64_MAX. pos is computed either way but stored only on success.
            rc = base > (uint64)INT64_MAX - (uint64)offset ? GFS_BAD_LOC : GFS_OK;
            pos = base + (uint64)offset;
        }
        if (rc == GFS_OK) {
            h->cur_pos = pos;
        }
    }
    TSK_release_smphr(&h->h_smphr);
    return rc;
}

sint64 GFS_tell(GFS_fhndl_type fh) {
    gfs_hndl_type* h = gfs_lock_valid_fh(fh);
    if (h == NULL) {
        return -1;
    }
    sint64 pos = -1;
    if (h->file != NULL) {
        // Any position beyond INT64_MAX is reported as -1.
        uint64 sum = h->cur_pos + h->buff_cur_pos;
        pos = sum > (uint64)INT64_MAX ? -1 : (sint64)sum;
    }
    TSK_release_smphr(&h->h_smphr);
    return pos;
}

GFS_rcode_t8 GFS_close_hndl(GFS_fhndl_type* p_fh) {
    if (p_fh == NULL) {
        return GFS_INV_HNDL;
    }
    gfs_hndl_type* h;
    gfs_file_type* file;
    gfs_vol_type* vol;
    // The volume must be locked before the handle, so the handle is checked, released, then locked
    // again after the volume. If an unmount orphaned it in between, the next pass takes the orphan
    // path.
    for (;;) {
        h = gfs_lock_valid_fh(*p_fh);
        if (h == NULL) {
            return GFS_INV_HNDL;
        }
        file = h->file;
        if (file == NULL) {
            /* Orphaned by an unmount: only the slot is left to free. */
            gfs_free_hndl(h);
            TSK_release_smphr(&h->h_smphr);
            *p_fh = 0;
            return GFS_OK;
        }
        vol = file->vol;
        TSK_release_smphr(&h->h_smphr);

        /* Volume before handle: take them again in that order. */
        TSK_reserve_smphr(&vol->v_smphr);
        // Checking again also catches a close by another task that freed the slot or moved its
        // generation meanwhile.
        h = gfs_lock_valid_fh(*p_fh);
        if (h == NULL) {
            TSK_release_smphr(&vol->v_smphr);
            return GFS_INV_HNDL;
        }
        if (h->file == file) {
            break;
        }
        /* An unmount orphaned it meanwhile: look again. */
        TSK_release_smphr(&h->h_smphr);
        TSK_release_smphr(&vol->v_smphr);
    }

    /* There is no write path on this platform, so no buffered data can be
     * waiting; the buffer goes with the handle. */
    TSK_reserve_smphr(&file->f_smphr);
    gfs_unlink_hndl(file, h);
    TSK_release_smphr(&file->f_smphr);
    h->file = NULL;
    // The share is dropped before the driver's close_hndl. The last share closes the file object
    // while the volume is still locked.
    gfs_unref_file(file);
    if (vol->f_ops->close_hndl != NULL) {
        vol->f_ops->close_hndl(h);
    }
    gfs_free_hndl(h);
    TSK_release_smphr(&h->h_smphr);
    // Released in reverse of the order taken: handle first, then volume.
    TSK_release_smphr(&vol->v_smphr);
    *p_fh = 0;
    return GFS_OK;
}
