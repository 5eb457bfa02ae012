/*
 * gfs_posix.cpp - the POSIX driver: a volume served from a host directory.
 *
 * Every volume path resolves under the volume's root, byte for byte: the
 * path without its first separator is appended to the root. A path with a
 * ".." component is refused, so nothing outside the root can be reached
 * through a name that came from a file someone else wrote.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include "gfs_int.h"
#include "gfs_posix_int.h"
#include "GFS_pub_posix.h"
#include "UNI_pub.h"
#include "UTL_pub.h"

// Forward declarations so the two tables below can point at the driver's entry points before their
// bodies appear.
static GFS_rcode_t8 posix_get_vol(gfs_vol_type* vol);
static GFS_rcode_t8 posix_rel_vol(gfs_vol_type* vol);
static GFS_rcode_t8 posix_get_vstat(gfs_vol_type* vol, GFS_vstat_type* vstat);
static GFS_rcode_t8 posix_flush(gfs_vol_type* vol);
static GFS_rcode_t8 posix_open(gfs_vol_type* vol, gfs_hndl_type* fh);
static GFS_rcode_t8 posix_close(gfs_file_type* file);
static uint32 posix_read(gfs_hndl_type* fh, void* buf, uint64 start, uint32 len, boolean direct_io);
static GFS_rcode_t8 posix_truncate(gfs_file_type* file, uint64 size);

// Registration table handed to the layer: volume acquire, release, statistics and flush are filled
// in, and every other slot is NULL.
static const gfs_fs_info_type posix_reg_info = {gfs_FS_REGISTERED, NULL, posix_get_vol,
                                                posix_rel_vol,     NULL, posix_get_vstat,
                                                posix_flush,       NULL, NULL};

/* Writing, directories and the rest are not needed by this platform. */
static const gfs_file_ops_type posix_file_ops = {
    posix_open, posix_close, posix_read, NULL, NULL, NULL, posix_truncate, NULL, NULL,
    NULL,       NULL,        NULL,       NULL, NULL, NULL, NULL,           NULL};

// Registers the table under GFS_FS_POSIX, the same type GFS_mount_posix later passes to GFS_mount.
void gfs_pwrp_posix(void) {
    gfs_register_fs(GFS_FS_POSIX, &posix_reg_info);
}

GFS_rcode_t8 GFS_mount_posix(GFS_vol_t8 vol, GFS_mount_flags_t8 flags, const unichar_t* path) {
    return GFS_mount(vol, GFS_FS_POSIX, flags, path);
}

/* ---- directories ------------------------------------------------------------- */

/* Creates every missing directory along `path`. GFS_OK when the last one
 * was made, GFS_DIR_EXISTS when it was there already, else GFS_INV_PATH. */
static GFS_rcode_t8 dir_create(char* path) {
    // last holds the errno of the most recent mkdir (0 on success), so only the final attempt
    // decides the result; for "/a/b" with /a present, mkdir gives EEXIST and then 0, hence GFS_OK.
    int last = 0;
    bool made_any = false;
    // Each '/' and the terminator ends a prefix to be made, so "/a/b" tries "/a" and then "/a/b".
    for (size_t i = 0;; i++) {
        char c = path[i];
        if (c != '/' && c != '\0') {
            continue;
        }
        // A '/' at index 0 would give an empty prefix, so it is skipped.
        if (i > 0) {
            // The separator is cut so mkdir sees only the prefix, and it is restored right after,
            // which hands the caller's buffer back unchanged.
            path[i] = '\0';
            last = mkdir(path, 0775) == 0 ? 0 : errno;
            path[i] = c;
            made_any = true;
            // A directory that already exists does not stop the walk; any other failure does, and
            // leaves its errno in last.
            if (last != 0 && last != EEXIST) {
                break;
            }
        }
        if (c == '\0') {
            break;
        }
    }
    // An empty path makes nothing and counts as existing; a path ending in '/' ends with a repeat
    // of its last component, which reports EEXIST.
    if (!made_any || last == EEXIST) {
        return GFS_DIR_EXISTS;
    }
    // Whatever errno ended the walk, the caller gets GFS_INV_PATH.
    return last == 0 ? GFS_OK : GFS_INV_PATH;
}

/* ---- volumes ------------------------------------------------------------------ */

static vol_info_type* posix_vol_info(gfs_vol_type* vol) {
    // Locks fs_info to reach the vol_info_type written by posix_get_vol; it is only meaningful
    // while the volume is mounted.
    return (vol_info_type*)TSK_mem_lock(vol->fs_info);
}

static GFS_rcode_t8 posix_get_vol(gfs_vol_type* vol) {
    // The root comes in fs_data as zero-terminated UTF-32, and a NULL root counts as empty and is
    // refused.
    const unichar_t* root = (const unichar_t*)vol->fs_data;
    size_t root_len = root != NULL ? UNI_strlen_utf32(root) : 0;
    /* At most 4095 characters, or 4094 when a '/' is still to come. */
    const size_t most =
        root_len > 0 && root[root_len - 1] == '/' ? POSIX_PATH_SZ - 1 : POSIX_PATH_SZ - 2;
    if (root_len == 0 || root_len > most) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_ERROR;
    }
    /* The root must be representable, and fit as bytes with its '/': a
     * root that only converts with replacement characters, or that would
     * be cut short, would be a different directory. */
    size_t needed = 0;
    // The call without a buffer only measures, and it fails when some character cannot be
    // converted; the extra 1 counts the '/' appended below when the root lacks one.
    if (!UNI_str_utf32_to_utf8(root, 0, NULL, &needed) ||
        needed + (root[root_len - 1] == '/' ? 0 : 1) > POSIX_PATH_SZ) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_ERROR;
    }

    TSK_mhndl_type mhndl = NULL;
    // The handle becomes vol->fs_info on success and is freed by posix_rel_vol, or below when the
    // mount fails.
    if (TSK_mem_allocate(sizeof(vol_info_type), TSK_MALLOC_NOT_OWNED, &mhndl) == NULL) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_ERROR;
    }
    vol_info_type* info = (vol_info_type*)TSK_mem_lock(mhndl);
    memset(info, 0, sizeof(*info));
    // At most four UTF-8 bytes per character plus the terminator, capped at the buffer: a root of
    // 5 characters gets 24 bytes.
    size_t dest = (root_len + 1) * 4 < POSIX_PATH_SZ ? (root_len + 1) * 4 : POSIX_PATH_SZ;
    UNI_str_utf32_to_utf8(root, (ptrdiff_t)dest, info->vpath, &info->vpath_len);
    // vpath_len counts the terminator, so index vpath_len - 2 is the last character: "/data" gives
    // vpath_len 6, 'a' is not '/', so '/' replaces the terminator at 5, a new terminator goes at
    // 6, and vpath_len becomes 7.
    if (info->vpath[info->vpath_len - 2] != '/') {
        /* room for it was made sure of above */
        info->vpath[info->vpath_len - 1] = '/';
        info->vpath[info->vpath_len] = '\0';
        info->vpath_len++;
    }

    GFS_rcode_t8 rc = GFS_OK;
    // The read-only open only probes for the root; when it fails, the whole chain of directories
    // is created.
    int fd = open(info->vpath, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
    } else {
        rc = dir_create(info->vpath);
    }
    struct stat st;
    // Even when the open or the creation succeeded, the root must be a directory: a regular file
    // at that path fails the mount.
    if ((rc == GFS_OK || rc == GFS_DIR_EXISTS) &&
        (stat(info->vpath, &st) != 0 || !S_ISDIR(st.st_mode))) {
        rc = GFS_INV_PATH; /* something that is not a directory is in the way */
    }
    if (rc != GFS_OK && rc != GFS_DIR_EXISTS) {
        TSK_mem_free(&mhndl);
        return rc;
    }

    // Only file operations are provided; the directory and volume tables stay NULL, and the code
    // page is UTF-32 like the names create_posix_path converts.
    vol->f_ops = &posix_file_ops;
    vol->d_ops = NULL;
    vol->v_ops = NULL;
    vol->fs_info = mhndl;
    vol->v_size = 0;
    vol->code_page = UNI_CP_UTF32;
    return GFS_OK;
}

static GFS_rcode_t8 posix_rel_vol(gfs_vol_type* vol) {
    vol->f_ops = NULL;
    vol->d_ops = NULL;
    vol->v_ops = NULL;
    vol->v_size = 0;
    TSK_mem_free(&vol->fs_info);
    return GFS_OK;
}

static GFS_rcode_t8 posix_get_vstat(gfs_vol_type* vol, GFS_vstat_type* vstat) {
    // Cleared first, so a failed query leaves every field zero, mounted included.
    memset(vstat, 0, sizeof(*vstat));
    struct statvfs sv;
    // statvfs reports the host file system that holds the root, not only the files under it.
    if (vol->fs_info == NULL || statvfs(posix_vol_info(vol)->vpath, &sv) != 0) {
        return GFS_ERROR;
    }
    vstat->mounted = 1;
    vstat->blk_sz = (uint32)sv.f_bsize;
    vstat->total_blks = sv.f_blocks;
    vstat->avail_blks = sv.f_bavail;
    vstat->max_path_len = POSIX_PATH_SZ;
    return GFS_OK;
}

static GFS_rcode_t8 posix_flush(gfs_vol_type* vol) {
    (void)vol;
    // sync() schedules writes for every host file system, which is why the volume is not used.
    sync();
    return GFS_OK;
}

/* ---- host paths ------------------------------------------------------------------ */

/* True when a component of the '/'-separated path is "..". */
static bool posix_climbs_out(const char* path) {
    // Each pass skips separators, then takes one component up to the next '/' or the end.
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/') {
            p++;
        }
        const char* start = p;
        while (*p != '\0' && *p != '/') {
            p++;
        }
        // Only a component that is exactly ".." matches: "/a/../b" is refused, while "/a..b" and
        // "/.../x" pass.
        if (p - start == 2 && start[0] == '.' && start[1] == '.') {
            return true;
        }
    }
    return false;
}

/* The host path of a volume path, in a new memory block. */
static GFS_rcode_t8 create_posix_path(gfs_vol_type* vol, const unichar_t* path,
                                      TSK_mhndl_type* p_mhndl) {
    const vol_info_type* info = posix_vol_info(vol);
    char converted[POSIX_PATH_SZ];
    size_t needed = 0;
    // Measured first, so an over-long name is refused rather than cut down to a different one.
    UNI_str_utf32_to_utf8(path, 0, NULL, &needed);
    if (needed > POSIX_PATH_SZ) {
        return GFS_INV_PATH;
    }
    UNI_str_utf32_to_utf8(path, POSIX_PATH_SZ, converted, NULL);
    // The forced terminator bounds strlen and the scan even when the conversion filled the buffer.
    converted[POSIX_PATH_SZ - 1] = '\0';
    if (posix_climbs_out(converted)) {
        return GFS_INV_PATH;
    }
    // One leading separator is dropped because vpath already ends in '/': "/x/y" on root "/data/"
    // becomes "/data/x/y".
    const char* rest = converted[0] == '/' ? converted + 1 : converted;
    size_t size = strlen(converted) + info->vpath_len + 16;
    // vpath_len includes its terminator, so this keeps the joined path and its terminator within
    // POSIX_PATH_SZ, the size of the fname field posix_open copies it into: "x/y" with vpath_len 7
    // needs 10 bytes.
    if (strlen(rest) + info->vpath_len > POSIX_PATH_SZ) {
        return GFS_INV_PATH; /* longer than a host path may be */
    }
    if (TSK_mem_allocate((uint32)size, TSK_MALLOC_NOT_OWNED, p_mhndl) == NULL) {
        UTL_rpt_failed_assert(__FILE__, __LINE__);
        return GFS_ERROR;
    }
    // The caller owns the block behind p_mhndl; posix_open frees it on every return.
    snprintf((char*)TSK_mem_lock(*p_mhndl), size, "%s%s", info->vpath, rest);
    return GFS_OK;
}

/* Whether a host path, with every symbolic link resolved, stays inside the
 * volume's root: a link may not lead out of it any more than ".." may. What
 * does not exist yet is judged by the nearest folder above it that does; a
 * link that leads nowhere is refused, since creating through it would land
 * wherever it points. */
static bool posix_inside_root(const vol_info_type* info, const char* host) {
    char root[PATH_MAX];
    char real[PATH_MAX];
    char path[PATH_MAX];
    // The root is resolved too, so links in the root's own path are compared in resolved form.
    if (realpath(info->vpath, root) == NULL) {
        return false;
    }
    snprintf(path, sizeof(path), "%s", host);
    // Climbs while the path does not resolve: "/data/new/f.txt" with no "new" retries "/data/new",
    // then "/data", which resolves.
    while (realpath(path, real) == NULL) {
        struct stat st;
        char* slash = strrchr(path, '/');
        // errno is tested before lstat can change it; a name lstat finds but realpath cannot
        // resolve is a dangling link, and it is refused like any error other than ENOENT or
        // running out of components.
        if (errno != ENOENT || lstat(path, &st) == 0 || slash == NULL || slash == path) {
            return false;
        }
        *slash = '\0';
    }
    size_t n = strlen(root);
    if (n == 1) {
        return true; /* the root is "/" */
    }
    // The byte after the prefix must end a component, so root "/data" does not admit "/database".
    return strncmp(real, root, n) == 0 && (real[n] == '/' || real[n] == '\0');
}

/* ---- files ---------------------------------------------------------------------------- */

/* The platform's date-time: seconds since 1990-01-01 UTC; times outside 1990
 * to 2125 have no encoding. */
static uint32 posix_date_time(time_t t) {
    const time_t epoch_1990 = 631152000;
    // Earlier times, and offsets that reach 0xFFFFFFFF, all get that marker, so no real time
    // shares it: t = 631152000 + 86400 gives 86400.
    if (t < epoch_1990 || (uint64)(t - epoch_1990) >= 0xFFFFFFFFull) {
        return 0xFFFFFFFFu;
    }
    return (uint32)(t - epoch_1990);
}

static GFS_rcode_t8 posix_fill_info(gfs_file_type* file) {
    file_info_type* info = (file_info_type*)TSK_mem_lock(file->fs_data);
    struct stat st;
    // fstat reads the file behind the open descriptor as it is now; on failure the stat is zeroed,
    // the times set to the marker, and callers treat the file as failed.
    if (fstat(info->data.fd, &st) != 0) {
        memset(&file->stat, 0, sizeof(file->stat));
        file->stat.create_time = 0xFFFFFFFFu;
        file->stat.modify_time = 0xFFFFFFFFu;
        file->stat.access_time = 0xFFFFFFFFu;
        return GFS_ERROR;
    }
    // This identity is what posix_find_open compares later opens against.
    info->id.dev = st.st_dev;
    info->id.ino = st.st_ino;
    file->stat.attr = GFS_ATTR_NORMAL;
    // Asks the host whether this process may write the stored path, so a file only readable to it
    // is marked read only.
    if (access(info->fname, W_OK) != 0) {
        file->stat.attr |= GFS_ATTR_READ_ONLY;
    }
    if (S_ISDIR(st.st_mode)) {
        file->stat.attr |= GFS_ATTR_DIRECTORY;
    }
    file->stat.create_time = posix_date_time(st.st_ctime);
    file->stat.modify_time = posix_date_time(st.st_mtime);
    file->stat.access_time = posix_date_time(st.st_atime);
    uint64 size = (uint64)st.st_size;
    // A block device reports size 0 from stat, so its size comes from seeking to the end; reads
    // use pread, so the moved offset does not affect them.
    if (S_ISBLK(st.st_mode) && size == 0) {
        off_t end = lseek(info->data.fd, 0, SEEK_END);
        size = end > 0 ? (uint64)end : 0;
    }
    file->stat.size = size;
    // A block size of 0 falls back to 512, and num_blks rounds up: 1000 bytes at 512 make 2
    // blocks.
    file->stat.blk_sz = st.st_blksize > 0 ? (uint32)st.st_blksize : 512;
    file->stat.num_blks = (size + file->stat.blk_sz - 1) / file->stat.blk_sz;
    file->stat.first_blk = 0;
    return GFS_OK;
}

static gfs_file_type* posix_find_open(gfs_vol_type* vol, const struct stat* st) {
    // The first open file with the same device and inode is shared, so two names of one host file,
    // such as a hard link, get one file object.
    for (gfs_file_type* f = vol->file_ll; f != NULL; f = f->next) {
        // Entries without fs_data have no identity yet.
        if (f->fs_data == NULL) {
            continue;
        }
        const file_info_type* info = (const file_info_type*)TSK_mem_lock(f->fs_data);
        if (info->id.dev == st->st_dev && info->id.ino == st->st_ino) {
            return f;
        }
    }
    return NULL;
}

static GFS_rcode_t8 posix_open_host(const char* host, GFS_open_flags_t16 mode, int* p_fd) {
    int extra = O_CLOEXEC;
    if ((mode & GFS_O_APPEND) != 0) {
        extra |= O_APPEND;
    }
    if ((mode & GFS_O_TRUNC) != 0) {
        extra |= O_TRUNC;
    }
    if ((mode & GFS_O_CREATE) != 0) {
        extra |= O_CREAT;
    }
    // Read-write is tried first whatever was asked, and the descriptor serves every later opener
    // of the same file; 0774 applies only when O_CREAT makes the file.
    int fd = open(host, O_RDWR | extra, 0774);
    // The read-only retry happens only after a permission or read-only file system error, and only
    // when GFS_O_WRITE was not asked.
    if (fd < 0 && (errno == EPERM || errno == EACCES || errno == EROFS) &&
        (mode & GFS_O_WRITE) == 0) {
        fd = open(host, O_RDONLY | extra, 0774);
    }
    if (fd >= 0) {
        *p_fd = fd;
        return GFS_OK;
    }
    // errno holds the last open's error; other errors than a missing file or a non-directory
    // component become GFS_ERROR.
    switch (errno) {
        case ENOENT:
            return GFS_FILE_NOT_FOUND;
        case ENOTDIR:
            return GFS_INV_PATH;
        default:
            return GFS_ERROR;
    }
}

static GFS_rcode_t8 posix_open(gfs_vol_type* vol, gfs_hndl_type* fh) {
    TSK_mhndl_type host_mhndl = NULL;
    GFS_rcode_t8 rc =
        create_posix_path(vol, (const unichar_t*)TSK_mem_lock(fh->fname_mhndl), &host_mhndl);
    if (rc != GFS_OK) {
        return rc;
    }
    char* host = (char*)TSK_mem_lock(host_mhndl);
    // Checked before anything is created, so making the parents below cannot follow a link out of
    // the root.
    if (!posix_inside_root(posix_vol_info(vol), host)) {
        TSK_mem_free(&host_mhndl);
        return GFS_INV_PATH;
    }

    // The host path is cut at its last '/' to make the missing parents, and the byte is put back
    // afterwards.
    if ((fh->open_flags & GFS_O_CREATE) != 0) {
        char* slash = strrchr(host, '/');
        if (slash != NULL && slash != host) {
            *slash = '\0';
            GFS_rcode_t8 made = dir_create(host);
            *slash = '/';
            if (made != GFS_OK && made != GFS_DIR_EXISTS) {
                TSK_mem_free(&host_mhndl);
                return GFS_ERROR;
            }
        }
    }

    struct stat st;
    // stat follows links, so a file already open under any name is found by identity and shared.
    gfs_file_type* file = stat(host, &st) == 0 ? posix_find_open(vol, &st) : NULL;
    if (file != NULL) {
        // ref_cnt and the cached stat change under the file's semaphore; from the third opener on,
        // the cached stat is reused.
        TSK_reserve_smphr(&file->f_smphr);
        if (file->ref_cnt == 1) {
            /* The second opener sees the file as it is now. */
            posix_fill_info(file);
        }
        file->ref_cnt++;
        TSK_release_smphr(&file->f_smphr);
        // The shared file keeps its first opener's name, so this handle's name is freed.
        TSK_mem_free(&fh->fname_mhndl);
        fh->file = file;
        TSK_mem_free(&host_mhndl);
        return GFS_OK;
    }

    int fd = -1;
    rc = posix_open_host(host, fh->open_flags, &fd);
    if (rc == GFS_OK) {
        // A NULL result means no free file slot, reported as GFS_FILE_LIMIT.
        file = gfs_get_free_file(vol);
        if (file == NULL) {
            close(fd);
            rc = GFS_FILE_LIMIT;
        }
    }
    if (rc == GFS_OK &&
        TSK_mem_allocate(sizeof(file_info_type), TSK_MALLOC_NOT_OWNED, &file->fs_data) == NULL) {
        // No fs_data block exists to hold the descriptor, so it is closed here.
        close(fd);
        file->ref_cnt = 0;
        gfs_close_file(file);
        rc = GFS_ERROR;
    }
    if (rc == GFS_OK) {
        file_info_type* info = (file_info_type*)TSK_mem_lock(file->fs_data);
        memset(info, 0, sizeof(*info));
        info->data.fd = fd;
        // The stored host path is what posix_fill_info checks for write access; create_posix_path
        // already kept it within fname.
        snprintf(info->fname, sizeof(info->fname), "%s", host);
        if (posix_fill_info(file) != GFS_OK) {
            file->ref_cnt = 0;
            gfs_close_file(file); /* closes the descriptor */
            rc = GFS_ERROR;
        } else {
            // The volume path moves from the handle to the file, and the handle's field is cleared
            // so only the file refers to it.
            file->fname_mhndl = fh->fname_mhndl;
            fh->fname_mhndl = NULL;
            fh->file = file;
        }
    }
    TSK_mem_free(&host_mhndl);
    return rc;
}

static GFS_rcode_t8 posix_close(gfs_file_type* file) {
    // The result stays GFS_ERROR without fs_data or a descriptor, or when close fails with
    // anything but EBADF.
    GFS_rcode_t8 rc = GFS_ERROR;
    if (file->fs_data != NULL) {
        file_info_type* info = (file_info_type*)TSK_mem_lock(file->fs_data);
        if (info->data.fd >= 0) {
            if (close(info->data.fd) == 0) {
                rc = GFS_OK;
            } else if (errno == EBADF) {
                rc = GFS_INV_HNDL;
            }
        }
    }
    // The block is freed whatever close returned.
    TSK_mem_free(&file->fs_data);
    return rc;
}

static uint32 posix_read(gfs_hndl_type* fh, void* buf, uint64 start, uint32 len,
                         boolean direct_io) {
    (void)direct_io;
    gfs_file_type* file = fh->file;
    // Reads stop at the size cached at open, refresh or truncate, not at the host file's current
    // length.
    if (file == NULL || file->fs_data == NULL || start >= file->stat.size) {
        return 0;
    }
    // Size 100, start 90 and len 50 read 10 bytes.
    if (len > file->stat.size - start) {
        len = (uint32)(file->stat.size - start);
    }
    int fd = ((file_info_type*)TSK_mem_lock(file->fs_data))->data.fd;
    uint32 got = 0;
    while (got < len) {
        /* A positioned read: handles sharing the descriptor never disturb
         * each other's position. */
        ssize_t n = pread(fd, (char*)buf + got, len - got, (off_t)(start + got));
        if (n > 0) {
            got += (uint32)n;
        } else if (n == 0) {
            break;
        } else if (errno == EINTR || errno == EAGAIN) {
            // After EINTR or EAGAIN it waits with TSK_suspend(1) and retries the same offset.
            TSK_suspend(1);
        } else {
            break;
        }
    }
    // The bytes read so far are returned even when an error ended the loop; an error has no
    // separate report.
    return got;
}

static GFS_rcode_t8 posix_truncate(gfs_file_type* file, uint64 size) {
    file_info_type* info = (file_info_type*)TSK_mem_lock(file->fs_data);
    // The descriptor is shared, so every handle on this file sees the new length.
    if (ftruncate(info->data.fd, (off_t)size) != 0) {
        return GFS_IO_ERROR;
    }
    // The cached size changes only after success, and later reads stop at the new length.
    file->stat.size = size;
    return GFS_OK;
}
