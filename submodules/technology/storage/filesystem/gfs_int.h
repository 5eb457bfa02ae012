/*
 * gfs_int.h - the layer's tables and the interface between the layer and
 * its drivers.
 */
#ifndef GFS_INT_H
#define GFS_INT_H

#include "GFS_pub.h"

#define GFS_FILE_CNT        64
#define GFS_HNDL_CNT        64
#define GFS_WRITE_BUFFER_SZ 4096

#define gfs_FILE_STATUS_FREE   0
#define gfs_FILE_STATUS_IN_USE 1
#define gfs_FILE_STATUS_SYNC   2

#define gfs_VOL_UNMOUNTED  0
#define gfs_VOL_MOUNTED    1
#define gfs_VOL_UNMOUNTING 2

#define gfs_FS_REGISTERED         1
#define gfs_FS_RDONLY             2
#define gfs_FS_CACHE_FILE_OBJECTS 4

struct gfs_file_struct;
struct gfs_vol_struct;

typedef struct gfs_hndl_struct {
    boolean in_use;
    boolean eof_flag;
    uint16 generation;
    GFS_open_flags_t16 open_flags;
    TSK_mhndl_type fname_mhndl;
    TSK_id_type owner_task;
    struct gfs_file_struct* file;
    struct gfs_hndl_struct* next;
    uint64 cur_pos;
    TSK_smphr_type h_smphr;
    TSK_mhndl_type buffer;
    uint32 buff_cur_pos;
    TSK_mhndl_type fs_hndl_data;
} gfs_hndl_type;

typedef struct gfs_file_struct {
    uint8 status;
    uint16 ref_cnt;
    TSK_mhndl_type fname_mhndl;
    struct gfs_file_struct* next;
    struct gfs_vol_struct* vol;
    TSK_mhndl_type fs_data;
    gfs_hndl_type* hndl_ll;
    TSK_smphr_type f_smphr;
    GFS_stat_type stat;
} gfs_file_type;

/* Driver operations. Names are UTF-32; an absent operation is null. The
 * layer calls only some of them; the others keep their types so that a
 * driver that has them can say so. */
/* A buffer of a scatter read or an I/O vector. */
typedef struct gfs_segment_struct {
    void* buf;
    uint32 len;
} gfs_segment_type;

typedef struct gfs_file_ops_struct {
    GFS_rcode_t8 (*open)(struct gfs_vol_struct* vol, gfs_hndl_type* fh);
    GFS_rcode_t8 (*close)(gfs_file_type* file);
    uint32 (*read)(gfs_hndl_type* fh, void* buf, uint64 start, uint32 len, boolean direct_io);
    uint32 (*write)(gfs_hndl_type* fh, const void* buf, uint64 start, uint32 len);
    GFS_rcode_t8 (*remove)(struct gfs_vol_struct* vol, const unichar_t* name, uint8 type);
    GFS_rcode_t8 (*rename)(struct gfs_vol_struct* vol, const unichar_t* old_name,
                           const unichar_t* new_name);
    GFS_rcode_t8 (*truncate)(gfs_file_type* file, uint64 size);
    GFS_rcode_t8 (*set_attr)(struct gfs_vol_struct* vol, const unichar_t* name,
                             GFS_file_attr_t8 attr);
    GFS_rcode_t8 (*close_hndl)(gfs_hndl_type* fh);
    GFS_rcode_t8 (*update_date_time)(struct gfs_vol_struct* vol, const unichar_t* name,
                                     uint32 time);
    /* Reads into `count` segments (each a buffer and its length). */
    uint32 (*scatter_read)(gfs_file_type* file, uint64 start, const gfs_segment_type* segments,
                           uint32 count);
    GFS_rcode_t8 (*path_exists)(struct gfs_vol_struct* vol, const unichar_t* name,
                                GFS_stat_type* stat);
    boolean (*validate_handle)(gfs_hndl_type* fh);
    GFS_rcode_t8 (*allocate)(gfs_hndl_type* fh, uint64 start, uint64 len);
    GFS_rcode_t8 (*fsync)(gfs_hndl_type* fh);
    /* Appends the `count` named files to `file`. */
    GFS_rcode_t8 (*cat)(gfs_file_type* file, uint32 count, const unichar_t* const* names,
                        uint32 flags);
    GFS_rcode_t8 (*open_from_handle)(gfs_hndl_type* fh, gfs_hndl_type* new_fh);
} gfs_file_ops_type;

typedef struct gfs_dir_ops_struct {
    GFS_rcode_t8 (*opendir)(struct gfs_vol_struct* vol, const unichar_t* name, void** dir);
    GFS_rcode_t8 (*closedir)(void* dir);
    GFS_rcode_t8 (*readdir)(void* dir, unichar_t* name, uint32 name_len, GFS_stat_type* stat);
    GFS_rcode_t8 (*mkdir)(struct gfs_vol_struct* vol, const unichar_t* name);
    GFS_rcode_t8 (*rmdir)(struct gfs_vol_struct* vol, const unichar_t* name);
} gfs_dir_ops_type;

/* Files read through I/O vectors, without a copy. */
typedef struct gfs_vector_ops_struct {
    GFS_rcode_t8 (*open)(struct gfs_vol_struct* vol, const unichar_t* name, gfs_hndl_type* fh);
    GFS_rcode_t8 (*seek)(gfs_hndl_type* fh, uint64 offset);
    GFS_rcode_t8 (*close)(gfs_hndl_type* fh);
    GFS_rcode_t8 (*get_iovec)(gfs_hndl_type* fh, uint32 len, gfs_segment_type* iovec);
    GFS_rcode_t8 (*rel_iovec)(gfs_hndl_type* fh, gfs_segment_type* iovec);
} gfs_vector_ops_type;

typedef struct gfs_vol_struct {
    uint8 status;
    GFS_vol_t8 vol_idx;
    GFS_mount_flags_t8 flags;
    GFS_fs_t8 fs_idx;
    uint64 v_size;
    uint32 ser_nr;
    uint16 code_page;
    gfs_file_type* file_ll;
    void* vector_ll;
    const gfs_file_ops_type* f_ops;
    const gfs_dir_ops_type* d_ops;
    const gfs_vector_ops_type* v_ops;
    const void* fs_data;
    TSK_mhndl_type fs_info;
    TSK_smphr_type v_smphr;
    void* chkdsk;
    /* Counts mounts, so that an open that slept without the volume's lock
     * can tell whether its file objects survived. */
    uint32 mount_gen;
} gfs_vol_type;

typedef struct gfs_fs_info_struct {
    uint32 flags;
    void* fs_vols;
    GFS_rcode_t8 (*get_vol)(gfs_vol_type* vol);
    GFS_rcode_t8 (*rel_vol)(gfs_vol_type* vol);
    GFS_rcode_t8 (*mkfs)(gfs_vol_type* vol);
    GFS_rcode_t8 (*get_vstat)(gfs_vol_type* vol, GFS_vstat_type* vstat);
    GFS_rcode_t8 (*flush)(gfs_vol_type* vol);
    GFS_rcode_t8 (*iostat)(gfs_vol_type* vol, const unichar_t* name, uint64* size);
    /* `progress` (optional) hears how far it got, 0 to 100. */
    GFS_rcode_t8 (*clean)(gfs_vol_type* vol, uint32 flags,
                          void (*progress)(uint32 percent, void* arg), void* arg);
} gfs_fs_info_type;

#ifdef __cplusplus
extern "C" {
#endif

GFS_rcode_t8 gfs_register_fs(GFS_fs_t8 fs_idx, const gfs_fs_info_type* fs_info);

/* For drivers, called with the volume locked: a free file object, in use,
 * with ref_cnt 1, linked into the volume's file list. Null when all are
 * taken. */
gfs_file_type* gfs_get_free_file(gfs_vol_type* vol);
/* Gives back a file object that has no handles: the driver's close, then
 * the object is unlinked and freed. Called with the volume locked. */
void gfs_close_file(gfs_file_type* file);

/* The mounted volume, or null; for tests and diagnostics. */
gfs_vol_type* gfs_vol_ptr(GFS_vol_t8 vol);
/* The handle slot behind a handle number, or null; for tests. */
gfs_hndl_type* gfs_hndl_ptr(GFS_fhndl_type fh);

/* Splits "N:/rest" into the volume number and the rest (which keeps its
 * separator). Returns false for a malformed prefix. */
boolean gfs_get_vol_from_fname(const unichar_t* filename, uint32* vol, const unichar_t** path);

#ifdef __cplusplus
}
#endif

#endif /* GFS_INT_H */
