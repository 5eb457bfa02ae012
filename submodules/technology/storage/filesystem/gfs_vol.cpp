/*
 * gfs_vol.cpp - the layer's tables, power hooks, volume prefixes, mounting
 * and unmounting.
 *
 * Lock order, everywhere: volume semaphore, then handle semaphore, then file
 * semaphore. The one place that needs a handle while holding a file (an
 * unmount orphaning handles) only tries, and backs off when it is busy.
 */
#include <string.h>

#include "gfs_int.h"
#include "gfs_tables.h"
#include "posix/GFS_pub_posix.h"
#include "UTL_pub.h"

TSK_ntfctn_list_type GFS_ntfctn = TSK_NTFCTN_LIST_STATIC_INIT;

gfs_vol_type vol_table[GFS_VOL_CNT];
gfs_file_type file_buf[GFS_FILE_CNT];
gfs_hndl_type fh_table[GFS_HNDL_CNT];
TSK_smphr_type gfs_hndl_table_sem;
TSK_smphr_type gfs_file_table_sem;
boolean gfs_powered;

// Indexed by file system type. Entry GFS_FS_UNKNOWN holds the raw driver, which power-up
// registers.
static const gfs_fs_info_type* fs_table[GFS_FS_CNT];
static TSK_ntfctn_ws_type gfs_del_wait_ws;
static TSK_ntfctn_ws_type gfs_del_close_ws;

/* ---- driver registration -------------------------------------------------- */

static GFS_rcode_t8 gfs_raw_get_vol(gfs_vol_type* vol) {
    (void)vol;
    return GFS_OK;
}

// Sizes read as 0; only the mounted flag is filled in.
static GFS_rcode_t8 gfs_raw_get_vstat(gfs_vol_type* vol, GFS_vstat_type* vstat) {
    memset(vstat, 0, sizeof(*vstat));
    vstat->mounted = vol->status == gfs_VOL_MOUNTED;
    return GFS_OK;
}

// Positional fields, in struct order: flags, fs_vols, get_vol, rel_vol, mkfs, get_vstat, flush,
// iostat, clean. The REGISTERED flag lets GFS_mount accept it.
static const gfs_fs_info_type gfs_raw_fs_info = {
    gfs_FS_REGISTERED, NULL, gfs_raw_get_vol, NULL, NULL, gfs_raw_get_vstat, NULL, NULL, NULL};

// Registering again at the same index replaces the earlier entry; no lock is taken.
GFS_rcode_t8 gfs_register_fs(GFS_fs_t8 fs_idx, const gfs_fs_info_type* fs_info) {
    if (fs_idx >= GFS_FS_CNT || fs_info == NULL) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_BAD_FS;
    }
    fs_table[fs_idx] = fs_info;
    return GFS_OK;
}

/* ---- task deletion ------------------------------------------------------------ */

/* A deleted task's semaphores are released with its POSIX thread; nothing is
 * left to wait for on this platform. */
static void gfs_del_wait_smphrs(void* p_info, void* p_arg) {
    (void)p_info;
    (void)p_arg;
}

/* Closes the handles a deleted task still owns. */
static void gfs_del_close_hndls(void* p_info, void* p_arg) {
    (void)p_arg;
    // p_info carries the id of the deleted task.
    TSK_id_type tsk_id = (TSK_id_type)p_info;
    for (uint32 i = 0; i < GFS_HNDL_CNT; i++) {
        gfs_hndl_type* h = &fh_table[i];
        GFS_fhndl_type fh = 0;
        TSK_reserve_smphr(&h->h_smphr);
        // The number is built under the slot's lock, and the close is made after releasing it,
        // because GFS_close_hndl needs the volume lock first. i * 65536 equals i shifted left by
        // 16. If the slot is closed and reused in the gap, its generation no longer matches and
        // the close is refused.
        if (h->in_use && h->owner_task == tsk_id && tsk_id != NULL) {
            fh = (GFS_fhndl_type)(i * 65536u + h->generation);
        }
        TSK_release_smphr(&h->h_smphr);
        if (fh != 0) {
            GFS_close_hndl(&fh);
        }
    }
}

/* ---- power hooks ------------------------------------------------------------------ */

void GFS_pwrp(void) {
    // A second power-up does nothing.
    if (__atomic_load_n(&gfs_powered, __ATOMIC_ACQUIRE)) {
        return;
    }
    TSK_init_smphr(&gfs_hndl_table_sem);
    gfs_hndl_table_sem.name = "&gfs_hndl_table_sem";
    for (uint32 i = 0; i < GFS_HNDL_CNT; i++) {
        memset(&fh_table[i], 0, sizeof(fh_table[i]));
        TSK_init_smphr(&fh_table[i].h_smphr);
        fh_table[i].h_smphr.name = "&fh_table[i].h_smphr";
    }

    memset(fs_table, 0, sizeof(fs_table));
    // Clearing the table removes every earlier registration; the raw driver is then registered
    // again.
    gfs_register_fs(GFS_FS_UNKNOWN, &gfs_raw_fs_info);

    TSK_init_smphr(&gfs_file_table_sem);
    gfs_file_table_sem.name = "&gfs_file_table_sem";
    for (uint32 i = 0; i < GFS_FILE_CNT; i++) {
        memset(&file_buf[i], 0, sizeof(file_buf[i]));
        TSK_init_smphr(&file_buf[i].f_smphr);
        file_buf[i].f_smphr.name = "&file_buf[i].f_smphr";
    }

    for (uint32 i = 0; i < GFS_VOL_CNT; i++) {
        // The mount count survives power cycles instead of restarting at 0.
        uint32 mount_gen = vol_table[i].mount_gen;
        memset(&vol_table[i], 0, sizeof(vol_table[i]));
        vol_table[i].vol_idx = (GFS_vol_t8)i;
        vol_table[i].mount_gen = mount_gen;
        TSK_init_smphr(&vol_table[i].v_smphr);
        vol_table[i].v_smphr.name = "&vol_table[i].v_smphr";
    }

    TSK_ntfctn_init(&GFS_ntfctn);
    // A failure to start either deletion hook is reported, but power-up goes on.
    if (TSK_ntfctn_start(&TSK_del_ntfctn_list, &gfs_del_wait_ws, 0x1FFFFE0, gfs_del_wait_smphrs,
                         NULL) != 0 ||
        TSK_ntfctn_start(&TSK_del_ntfctn_list, &gfs_del_close_ws, 0x2000020, gfs_del_close_hndls,
                         NULL) != 0) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
    }

    // Set with release order only after every table is ready, so a task that sees the flag sees
    // initialised tables. The POSIX driver's power-up then runs with the layer already marked
    // powered.
    __atomic_store_n(&gfs_powered, (boolean)1, __ATOMIC_RELEASE);
    gfs_pwrp_posix();
}

void GFS_pwrdn(void) {
    if (!__atomic_load_n(&gfs_powered, __ATOMIC_ACQUIRE)) {
        return;
    }
    // Volumes are unmounted while the layer still counts as powered, because GFS_unmount refuses
    // otherwise.
    for (GFS_vol_t8 v = 0; v < GFS_VOL_CNT; v++) {
        if (GFS_vol_mounted(v)) {
            GFS_unmount(v);
        }
    }
    TSK_ntfctn_stop(&TSK_del_ntfctn_list, &gfs_del_wait_ws);
    TSK_ntfctn_stop(&TSK_del_ntfctn_list, &gfs_del_close_ws);
    TSK_ntfctn_delete(&GFS_ntfctn);
    // Cleared before semaphores are destroyed, so calls that start afterwards stop at their
    // powered checks.
    __atomic_store_n(&gfs_powered, (boolean)0, __ATOMIC_RELEASE);

    for (uint32 i = 0; i < GFS_VOL_CNT; i++) {
        vol_table[i].status = gfs_VOL_UNMOUNTED;
        TSK_dstry_smphr(&vol_table[i].v_smphr);
    }
    for (uint32 i = 0; i < GFS_FILE_CNT; i++) {
        TSK_dstry_smphr(&file_buf[i].f_smphr);
    }
    for (uint32 i = 0; i < GFS_HNDL_CNT; i++) {
        /* Orphaned handles nobody closed still hold their path. */
        TSK_mem_free(&fh_table[i].fname_mhndl);
        TSK_mem_free(&fh_table[i].buffer);
        TSK_mem_free(&fh_table[i].fs_hndl_data);
        TSK_dstry_smphr(&fh_table[i].h_smphr);
    }
    TSK_dstry_smphr(&gfs_file_table_sem);
    TSK_dstry_smphr(&gfs_hndl_table_sem);
}

/* ---- volumes ---------------------------------------------------------------------------- */

static bool gfs_is_ascii_digit(unichar_t c) {
    return c >= '0' && c <= '9';
}

// Example: "12:/a" gives volume 12 and a path pointing at "/a". A fourth digit gives n == 4 and is
// refused, "256:/" exceeds 255, and leading zeros are allowed ("007:/x" is 7). The separator is
// checked only after the colon matched, so a string that ends early is not read past its
// terminator. Numbers beyond the volume table are refused later, by gfs_get_vol_ptr_and_lock.
boolean gfs_get_vol_from_fname(const unichar_t* filename, uint32* vol, const unichar_t** path) {
    if (filename == NULL) {
        return 0;
    }
    uint32 n = 0;
    uint32 value = 0;
    while (n < 4 && gfs_is_ascii_digit(filename[n])) {
        value = value * 10 + (uint32)(filename[n] - '0');
        n++;
    }
    if (n == 0 || n == 4 || value >= 256) {
        return 0;
    }
    if (filename[n] != ':' || (filename[n + 1] != '/' && filename[n + 1] != '\\')) {
        return 0;
    }
    *vol = value;
    *path = &filename[n + 1];
    return 1;
}

boolean GFS_vol_mounted(GFS_vol_t8 vol) {
    // Reads without a lock, so the answer can be out of date as soon as it returns.
    return vol < GFS_VOL_CNT && __atomic_load_n(&gfs_powered, __ATOMIC_ACQUIRE) &&
           __atomic_load_n(&vol_table[vol].status, __ATOMIC_ACQUIRE) == gfs_VOL_MOUNTED;
}

gfs_vol_type* gfs_vol_ptr(GFS_vol_t8 vol) {
    return GFS_vol_mounted(vol) ? &vol_table[vol] : NULL;
}

// On success the volume is returned still locked, and the caller must release v_smphr.
GFS_rcode_t8 gfs_get_vol_ptr_and_lock(uint32 vol, gfs_vol_type** p_vol) {
    *p_vol = NULL;
    if (vol >= GFS_VOL_CNT) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_INV_VOL;
    }
    if (!__atomic_load_n(&gfs_powered, __ATOMIC_ACQUIRE)) {
        return GFS_NOT_MOUNTED;
    }
    gfs_vol_type* v = &vol_table[vol];
    TSK_reserve_smphr(&v->v_smphr);
    if (v->status != gfs_VOL_MOUNTED) {
        TSK_release_smphr(&v->v_smphr);
        return GFS_NOT_MOUNTED;
    }
    *p_vol = v;
    return GFS_OK;
}

// data points at a local copy that lives only while this function runs.
static void gfs_send_vol_ntfctn(GFS_ntfctn_type type, GFS_vol_t8 vol) {
    GFS_vol_t8 number = vol;
    GFS_ntfctn_info_type info;
    info.type = type;
    info.data = &number;
    TSK_ntfctn_send(&GFS_ntfctn, &info);
}

GFS_rcode_t8 GFS_mount(GFS_vol_t8 vol, GFS_fs_t8 fs, GFS_mount_flags_t8 flags,
                       const void* fs_data) {
    if (vol >= GFS_VOL_CNT) {
        return GFS_INV_VOL;
    }
    if (!__atomic_load_n(&gfs_powered, __ATOMIC_ACQUIRE)) {
        return GFS_ERROR;
    }
    /* A mounted volume says so before anything about the new mount is
     * looked at; the check is made again under the semaphore below. */
    if (__atomic_load_n(&vol_table[vol].status, __ATOMIC_ACQUIRE) == gfs_VOL_MOUNTED) {
        return GFS_ERROR;
    }
    // The file system checks follow the quick mounted check, so a mounted volume gives GFS_ERROR
    // whatever fs is passed.
    if (fs >= GFS_FS_CNT) {
        return GFS_BAD_FS;
    }
    const gfs_fs_info_type* fs_info = fs_table[fs];
    if (fs_info == NULL || (fs_info->flags & gfs_FS_REGISTERED) == 0) {
        return GFS_FS_NOT_SUPPORTED;
    }
    // Read-only and write-test together are contradictory, so the pair is refused.
    if ((flags & GFS_MNT_READ_ONLY) != 0 && (flags & GFS_MNT_WRITE_TEST) != 0) {
        return GFS_BAD_MODE;
    }

    gfs_vol_type* v = &vol_table[vol];
    TSK_reserve_smphr(&v->v_smphr);
    if (v->status != gfs_VOL_UNMOUNTED) {
        /* mounted already, or still being unmounted */
        TSK_release_smphr(&v->v_smphr);
        return GFS_ERROR;
    }
    v->vol_idx = vol;
    v->flags = flags;
    v->fs_idx = fs;
    v->fs_data = fs_data;
    v->file_ll = NULL;
    v->vector_ll = NULL;
    // The driver's get_vol runs under the volume's lock and sets up the volume, including its
    // operation tables.
    GFS_rcode_t8 rc = fs_info->get_vol(v);
    if (rc != GFS_OK) {
        TSK_release_smphr(&v->v_smphr);
        return rc;
    }
    if (fs != GFS_FS_UNKNOWN) {
        /* The layer calls these three on every file volume. */
        const gfs_file_ops_type* ops = v->f_ops;
        // When a file volume lacks one of open, close or read, the driver's rel_vol undoes get_vol
        // before the lock is released.
        if (ops == NULL || ops->open == NULL || ops->close == NULL || ops->read == NULL) {
            UTL_rpt_failed_assert(__FILE__, __LINE__);
            if (fs_info->rel_vol != NULL) {
                fs_info->rel_vol(v);
            }
            TSK_release_smphr(&v->v_smphr);
            return GFS_ERROR;
        }
    }
    // The count moves before the status shows the volume as mounted, so a sleeping open that
    // compares both sees a remount.
    v->mount_gen++;
    __atomic_store_n(&v->status, (uint8)gfs_VOL_MOUNTED, __ATOMIC_RELEASE);
    TSK_release_smphr(&v->v_smphr);

    // Sent after the lock is released, so listeners can use the volume.
    gfs_send_vol_ntfctn(GFS_NTFCTN_VOL_READY, vol);
    return GFS_OK;
}

/* Orphans every handle of a file object and closes the object. Called with
 * the volume locked. */
static void gfs_orphan_file(gfs_file_type* file) {
    // The list head is read again on each pass. The handle is only tried, since a handle normally
    // comes before a file in the lock order.
    for (;;) {
        TSK_reserve_smphr(&file->f_smphr);
        gfs_hndl_type* h = file->hndl_ll;
        if (h == NULL) {
            TSK_release_smphr(&file->f_smphr);
            break;
        }
        if (!TSK_reserve_avbl_smphr(&h->h_smphr)) {
            /* The handle's owner is inside a call and will want this file
             * next: let it finish. */
            TSK_release_smphr(&file->f_smphr);
            TSK_suspend(1);
            continue;
        }
        // Each orphaned handle takes its share with it. RESERVED3 keeps the handle closable, and
        // its memory blocks go now.
        file->hndl_ll = h->next;
        file->ref_cnt--;
        h->next = NULL;
        h->file = NULL;
        TSK_mem_free(&h->fname_mhndl);
        TSK_mem_free(&h->fs_hndl_data);
        TSK_mem_free(&h->buffer);
        h->buff_cur_pos = 0;
        h->open_flags |= GFS_O_RESERVED3;
        TSK_release_smphr(&h->h_smphr);
        TSK_release_smphr(&file->f_smphr);
    }
    // Called without checking ref_cnt, so any share the driver still holds is discarded with the
    // object.
    gfs_close_file(file);
}

GFS_rcode_t8 GFS_unmount(GFS_vol_t8 vol) {
    gfs_vol_type* v;
    GFS_rcode_t8 rc = gfs_get_vol_ptr_and_lock(vol, &v);
    if (rc != GFS_OK) {
        return rc;
    }
    // The lock is released during the notice so that listeners can call in. Meanwhile new opens
    // and mounts are refused, and sleeping opens find the status changed.
    __atomic_store_n(&v->status, (uint8)gfs_VOL_UNMOUNTING, __ATOMIC_RELEASE);
    TSK_release_smphr(&v->v_smphr);
    gfs_send_vol_ntfctn(GFS_NTFCTN_VOL_INVALID, vol);
    TSK_reserve_smphr(&v->v_smphr);

    /* No vector files exist on this platform; only file objects to close. */
    while (v->file_ll != NULL) {
        // gfs_close_file unlinks the object from file_ll, so each pass shortens the list and the
        // loop ends.
        gfs_orphan_file(v->file_ll);
    }

    const gfs_fs_info_type* fs_info = fs_table[v->fs_idx];
    rc = GFS_OK;
    if (fs_info != NULL && fs_info->rel_vol != NULL) {
        rc = fs_info->rel_vol(v);
    }
    // The volume counts as unmounted even if rel_vol failed; its code is still returned.
    __atomic_store_n(&v->status, (uint8)gfs_VOL_UNMOUNTED, __ATOMIC_RELEASE);
    TSK_release_smphr(&v->v_smphr);
    return rc;
}

/* ---- file objects ------------------------------------------------------------------------ */

gfs_file_type* gfs_get_free_file(gfs_vol_type* vol) {
    gfs_file_type* found = NULL;
    TSK_reserve_smphr(&gfs_file_table_sem);
    for (uint32 i = 0; i < GFS_FILE_CNT && found == NULL; i++) {
        gfs_file_type* f = &file_buf[i];
        // The table semaphore keeps two callers from claiming one object. Linking into the
        // volume's list happens after that semaphore is released and relies on the caller's volume
        // lock.
        if (f->status == gfs_FILE_STATUS_FREE && TSK_reserve_avbl_smphr(&f->f_smphr)) {
            f->status = gfs_FILE_STATUS_IN_USE;
            f->ref_cnt = 1;
            f->fname_mhndl = NULL;
            f->fs_data = NULL;
            f->hndl_ll = NULL;
            f->vol = vol;
            memset(&f->stat, 0, sizeof(f->stat));
            TSK_release_smphr(&f->f_smphr);
            found = f;
        }
    }
    /* No driver here caches file objects, so a full table has no idle object
     * to take back. */
    TSK_release_smphr(&gfs_file_table_sem);
    if (found != NULL) {
        found->next = vol->file_ll;
        vol->file_ll = found;
    }
    return found;
}

void gfs_close_file(gfs_file_type* file) {
    // An object that still has handles is reported and left untouched.
    if (file->hndl_ll != NULL) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return;
    }
    gfs_vol_type* vol = file->vol;
    // The driver's close runs only for objects that hold driver data.
    if (file->fs_data != NULL && vol != NULL && vol->f_ops != NULL) {
        vol->f_ops->close(file);
    }
    TSK_mem_free(&file->fs_data);
    TSK_mem_free(&file->fname_mhndl);
    if (vol != NULL) {
        for (gfs_file_type** pp = &vol->file_ll; *pp != NULL; pp = &(*pp)->next) {
            if (*pp == file) {
                *pp = file->next;
                break;
            }
        }
    }
    file->next = NULL;
    file->vol = NULL;
    file->ref_cnt = 0;
    // The object becomes free only after it is fully cleared and unlinked, under the semaphore
    // that gfs_get_free_file takes while searching.
    TSK_reserve_smphr(&gfs_file_table_sem);
    file->status = gfs_FILE_STATUS_FREE;
    TSK_release_smphr(&gfs_file_table_sem);
}
