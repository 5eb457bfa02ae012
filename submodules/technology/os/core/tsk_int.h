/*
 * tsk_int.h - names shared between the portable part of the task layer and
 * its POSIX part. Not for use outside the module (tests excepted).
 */
#ifndef TSK_INT_H
#define TSK_INT_H

#include <time.h>

#include "TSK_pub.h"

/* The memory owned by a task, freed when the task ends. */
void tsk_mem_release_owned(TSK_id_type tsk_id);

/* POSIX side of power-up; runs once per process. */
void tsk_posix_pwrp(void);
/* True when TSK_DEBUG asks for the layer's trace output. */
boolean tsk_posix_debug(void);
/* Takes the zero of TSK_get_timer(). */
void tsk_posix_start_timer(void);

/* Starts a thread at the given priority (0..255) for a created task whose
 * control block is filled in. */
boolean tsk_posix_create_task(TSK_id_type tsk_id, uint8 priority, void (*p_entry)(void));
/* Posts events to a task and wakes it if it waits. */
void tsk_posix_post_evnt(TSK_id_type tsk_id, TSK_evnt_t32 evnts);
/* Joins a joinable created task and frees its record. */
void tsk_posix_join_and_free(TSK_id_type tsk_id);

/* Bookkeeping of the active-task list, for diagnostics and tests. */
uint32 tsk_active_task_count(void);
boolean tsk_task_is_active(TSK_id_type tsk_id);
uint32 tsk_n_creates(void);
uint32 tsk_n_destroys(void);

/* Time arithmetic. timespec_subtract returns true when the result is
 * negative. */
void timespec_add(struct timespec* p_res, const struct timespec* p_a, const struct timespec* p_b);
boolean timespec_subtract(struct timespec* p_res, const struct timespec* p_a,
                          const struct timespec* p_b);
/* p_ots = (p_its or now on CLOCK_MONOTONIC) + adj ms (adj may be negative). */
void tsk_posix_adjtime(struct timespec* p_ots, const struct timespec* p_its, sint32 adj);

#endif /* TSK_INT_H */
