/*
 * gfs_tables.h - the layer's static tables, shared by its source files.
 */
#ifndef GFS_TABLES_H
#define GFS_TABLES_H

#include "gfs_int.h"

extern gfs_vol_type vol_table[GFS_VOL_CNT];
extern gfs_file_type file_buf[GFS_FILE_CNT];
extern gfs_hndl_type fh_table[GFS_HNDL_CNT];
extern TSK_smphr_type gfs_hndl_table_sem;
extern TSK_smphr_type gfs_file_table_sem;
extern boolean gfs_powered;

/* The volume, mounted and locked; GFS_INV_VOL or GFS_NOT_MOUNTED otherwise. */
GFS_rcode_t8 gfs_get_vol_ptr_and_lock(uint32 vol, gfs_vol_type** p_vol);

#endif /* GFS_TABLES_H */
