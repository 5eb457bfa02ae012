/*
 * tsk_posix.h - the per-thread block of the POSIX task layer.
 *
 * The block begins with the task control block, so a TSK_id_type and its
 * thread block are the same address.
 */
#ifndef TSK_POSIX_H
#define TSK_POSIX_H

#include <pthread.h>
#include <sys/types.h>

#include "TSK_pub.h"

typedef struct tsk_list_head_struct {
    struct tsk_list_head_struct* p_next;
    struct tsk_list_head_struct* p_prev;
} tsk_list_head_type;

typedef struct {
    TSK_tcb_type tcb;
    void (*p_entry)(void);
    void (*p_entry_vp)(void*);
    void* p_vp_arg;
    pid_t pid;
    pid_t tid;
    pthread_t thread_hndl;
    pthread_mutex_t tls_mutex;
    pthread_cond_t event_cond;
    pthread_cond_t msg_cond;
    pthread_mutex_t mem_link_mutex;
    int event_fds[2];
    tsk_list_head_type tc_list;
} TSK_tls_type;

/* What an adopted thread gets: its block, a user record and the buffer the
 * user record's name points at. */
#define TSK_ADOPTED_NAME_SZ 17
typedef struct {
    TSK_tls_type tls;
    TSK_user_data_cmmn_type user;
    char name_buf[TSK_ADOPTED_NAME_SZ];
} tsk_adopted_type;

static inline TSK_tls_type* tsk_posix_tls(TSK_id_type tsk_id) {
    return (TSK_tls_type*)tsk_id;
}

#endif /* TSK_POSIX_H */
