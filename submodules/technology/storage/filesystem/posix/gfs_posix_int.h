/*
 * gfs_posix_int.h - the POSIX driver's volume and file data, for the driver
 * and its tests.
 */
#ifndef GFS_POSIX_INT_H
#define GFS_POSIX_INT_H

#include <sys/types.h>

#include "gfs_int.h"

#define POSIX_PATH_SZ 4096 /* bytes, terminator included */

typedef struct {
    char vpath[POSIX_PATH_SZ]; /* the root in UTF-8, ending in '/' */
    size_t vpath_len;          /* bytes of vpath, terminator included */
} vol_info_type;

/* A file's identity on the host. The device is part of it: two files on
 * different file systems under one root may share an inode number. */
typedef struct {
    dev_t dev;
    ino_t ino;
} file_id_type;

typedef struct {
    file_id_type id;
    char fname[POSIX_PATH_SZ]; /* the host path */
    union {
        int fd;
        void* dir;
    } data;
} file_info_type;

#endif /* GFS_POSIX_INT_H */
