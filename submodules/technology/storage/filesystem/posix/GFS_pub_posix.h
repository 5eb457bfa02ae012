/*
 * GFS_pub_posix.h - mounting a host directory as a volume.
 */
#ifndef GFS_PUB_POSIX_H
#define GFS_PUB_POSIX_H

#include "GFS_pub.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the driver; the layer calls it at the end of its power-up. */
void gfs_pwrp_posix(void);

/*
 * Mounts the directory `path` (zero-terminated UTF-32) as volume `vol`,
 * creating it and its missing parents. Every path on the volume resolves
 * under that directory; a path that climbs out of it ("..") is refused.
 * The driver copies the root during the call.
 */
GFS_rcode_t8 GFS_mount_posix(GFS_vol_t8 vol, GFS_mount_flags_t8 flags, const unichar_t* path);

#ifdef __cplusplus
}
#endif

#endif /* GFS_PUB_POSIX_H */
