/*
 * tsk_posix.cpp - the task layer on POSIX threads.
 *
 * Task identity (with adoption of threads the layer did not create), the
 * active-task list, recursive semaphores, the millisecond timer, sleep and
 * the thread side of created tasks.
 *
 * Lock order: a semaphore's mutex may be held while the active-task list
 * mutex is taken (reserving records the owner, which may adopt the thread),
 * never the other way round.
 */
#include "tsk_posix.h"

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include "RTL_pub.h"
#include "tsk_int.h"

/* ---- module state -------------------------------------------------------- */

static pthread_mutex_t tsk_posix_task_list_mutex = PTHREAD_MUTEX_INITIALIZER;
// Head of the active-task list; each entry's prev_tcb points at the link that points to it (this
// head or the previous entry's next_tcb), so removal needs no special case for the first entry.
static TSK_id_type tsk_active_list;
static uint32 tsk_active_cnt;
// Running totals for diagnostics, never decreased, read and written only under the list mutex.
static uint32 n_creates;
static uint32 n_destroys;

static pthread_key_t tls_key;
// Per-thread cache of the same block that tls_key holds, so TSK_get_id can skip the key lookup.
static thread_local TSK_id_type thread_task_id;
static pthread_once_t pwrp_once = PTHREAD_ONCE_INIT;
static boolean pwrp_cmplt;

static boolean tsk_debug;
// Priority range of the powering-up thread's scheduling policy; equal bounds mean created tasks
// get no explicit priority.
static int tsk_prio_min;
static int tsk_prio_max;

/* Zero of TSK_get_timer(). Written at power-up, before the timer matters to
 * any other thread. */
static struct timespec ms_timer_ts;

/* Serialises the lazy set-up of statically defined semaphores. */
static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

/* ---- active-task list ----------------------------------------------------- */

static void tsk_list_add(TSK_id_type tsk_id) {
    // Pushes at the head: the new entry's back link is the head itself, and the old first entry's
    // back link moves to the new entry's next_tcb.
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    tsk_id->next_tcb = tsk_active_list;
    tsk_id->prev_tcb = &tsk_active_list;
    if (tsk_active_list != NULL) {
        tsk_active_list->prev_tcb = &tsk_id->next_tcb;
    }
    tsk_active_list = tsk_id;
    tsk_active_cnt++;
    n_creates++;
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
}

static void tsk_list_remove(TSK_id_type tsk_id) {
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    // A null back link marks a task that is not listed, so a second removal changes neither the
    // list nor the count.
    if (tsk_id->prev_tcb != NULL) {
        *tsk_id->prev_tcb = tsk_id->next_tcb;
        if (tsk_id->next_tcb != NULL) {
            tsk_id->next_tcb->prev_tcb = tsk_id->prev_tcb;
        }
        tsk_id->next_tcb = NULL;
        tsk_id->prev_tcb = NULL;
        tsk_active_cnt--;
    }
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
}

uint32 tsk_active_task_count(void) {
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    uint32 cnt = tsk_active_cnt;
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
    return cnt;
}

boolean tsk_task_is_active(TSK_id_type tsk_id) {
    boolean found = 0;
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    for (TSK_id_type t = tsk_active_list; t != NULL; t = t->next_tcb) {
        if (t == tsk_id) {
            found = 1;
            break;
        }
    }
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
    return found;
}

uint32 tsk_n_creates(void) {
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    uint32 cnt = n_creates;
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
    return cnt;
}

uint32 tsk_n_destroys(void) {
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    uint32 cnt = n_destroys;
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
    return cnt;
}

/* ---- thread blocks ---------------------------------------------------------- */

static void tsk_posix_init_block(TSK_tls_type* tls) {
    // Both mutexes are recursive so the holding thread may take them again; descriptors start at
    // -1 so tsk_posix_free_block closes only opened ones, and tc_list starts as an empty ring
    // pointing at itself.
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&tls->tls_mutex, &attr);
    pthread_mutex_init(&tls->mem_link_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    pthread_cond_init(&tls->event_cond, NULL);
    pthread_cond_init(&tls->msg_cond, NULL);
    tls->event_fds[0] = -1;
    tls->event_fds[1] = -1;
    tls->tc_list.p_next = &tls->tc_list;
    tls->tc_list.p_prev = &tls->tc_list;
}

/* Takes a task out of the layer and frees its block. */
static void tsk_posix_free_block(TSK_tls_type* tls) {
    TSK_id_type tsk_id = &tls->tcb;
    // Leaves the list first so no other thread finds the task while it is torn down;
    // tsk_mem_release_owned then reports a task that still owns memory blocks, and that report
    // ends the process.
    tsk_list_remove(tsk_id);
    tsk_mem_release_owned(tsk_id);
    pthread_cond_destroy(&tls->event_cond);
    pthread_cond_destroy(&tls->msg_cond);
    pthread_mutex_destroy(&tls->tls_mutex);
    pthread_mutex_destroy(&tls->mem_link_mutex);
    for (int i = 0; i < 2; i++) {
        if (tls->event_fds[i] >= 0) {
            close(tls->event_fds[i]);
        }
    }
    // For an adopted thread the block is the first member of its calloc'ed record, so this frees
    // the whole record, name buffer included.
    free(tls);
    pthread_mutex_lock(&tsk_posix_task_list_mutex);
    n_destroys++;
    pthread_mutex_unlock(&tsk_posix_task_list_mutex);
}

/* Runs when a thread with a block ends. A joinable task is freed by whoever
 * joins it. */
static void tsk_posix_key_destructor(void* value) {
    TSK_tls_type* tls = (TSK_tls_type*)value;
    // Cleared before the block can be freed, so no later lookup on this thread returns it from the
    // cache.
    thread_task_id = NULL;
    // Joinable tasks are left to tsk_posix_join_and_free, which frees the block after
    // pthread_join.
    if (tls == NULL || (tls->tcb.flgs & TSK_FLG_JOINABLE) != 0) {
        return;
    }
    tsk_posix_free_block(tls);
}

/* ---- power-up -------------------------------------------------------------- */

static void tsk_posix_pwrp_once(void) {
    // The key's destructor is what frees a detached or adopted task's block when its thread ends.
    int rc = pthread_key_create(&tls_key, tsk_posix_key_destructor);
    if (rc != 0) {
        RTL_RPRT_AT_LINE("pthread_key_create() failure", rc);
    }

    int policy = SCHED_OTHER;
    struct sched_param param;
    // If the caller's policy cannot be read, the default time-sharing policy's range is used.
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) {
        policy = SCHED_OTHER;
    }
    tsk_prio_min = sched_get_priority_min(policy);
    tsk_prio_max = sched_get_priority_max(policy);

    const char* dbg = getenv("TSK_DEBUG");
    // Only exactly "1" or "yes" turns the trace on; any other value, or no variable, leaves it
    // off.
    tsk_debug = dbg != NULL && (strcmp(dbg, "1") == 0 || strcmp(dbg, "yes") == 0);
    if (tsk_debug) {
        printf("%s: using Posix thread priorities from range [%d ... %d]\n", "pwrp", tsk_prio_min,
               tsk_prio_max);
        fflush(stdout);
    }
    pwrp_cmplt = 1;
}

void tsk_posix_pwrp(void) {
    // pthread_once makes concurrent first callers wait until set-up has finished, so the key and
    // priority range are ready after any call.
    pthread_once(&pwrp_once, tsk_posix_pwrp_once);
}

boolean tsk_posix_debug(void) {
    tsk_posix_pwrp();
    return tsk_debug;
}

void tsk_posix_start_timer(void) {
    // TSK_get_timer counts from this moment; TSK_pwrp takes it right after starting the background
    // task's thread.
    clock_gettime(CLOCK_MONOTONIC, &ms_timer_ts);
}

/* ---- task identity ---------------------------------------------------------- */

static TSK_id_type tsk_posix_adopt(void) {
    // calloc zeroes the record, so the list links start null and control-block fields not set
    // below read as zero.
    tsk_adopted_type* rec = (tsk_adopted_type*)calloc(1, sizeof(*rec));
    if (rec == NULL) {
        /* Reporting would come back here for the task; give the caller none. */
        return NULL;
    }
    TSK_tls_type* tls = &rec->tls;
    TSK_id_type tsk_id = &tls->tcb;

    tsk_posix_init_block(tls);
    tls->thread_hndl = pthread_self();
    tls->pid = getpid();
    tls->tid = gettid();
    // With flgs 0 the task is not joinable, so the key destructor frees this record when the
    // thread ends.
    pthread_setspecific(tls_key, tls);
    thread_task_id = tsk_id;

    tsk_id->run_state = TSK_RS_IN_LIST;
    tsk_id->flgs = 0;
    tsk_id->sig = TSK_TCB_SIG;
    tsk_id->mem_link = NULL;

    rec->user.p_name = rec->name_buf;
    tsk_id->user_data = &rec->user;
    // PR_GET_NAME gives at most 16 bytes including the terminator; the 17-byte buffer with its
    // forced final zero leaves tsk_set_name the three bytes it reads for a one-character name.
    prctl(PR_GET_NAME, rec->name_buf, 0, 0, 0);
    rec->name_buf[TSK_ADOPTED_NAME_SZ - 1] = '\0';
    tsk_set_name(tsk_id, rec->name_buf);

    tsk_list_add(tsk_id);
    return tsk_id;
}

TSK_id_type TSK_get_id(void) {
    // Empty on a thread's first call; afterwards the answer comes without touching the key.
    if (thread_task_id != NULL) {
        return thread_task_id;
    }
    // Power-up creates the key, so it must run before the key is read; a stored block is used
    // directly as the task id because its control block comes first.
    tsk_posix_pwrp();
    TSK_id_type tsk_id = (TSK_id_type)pthread_getspecific(tls_key);
    if (tsk_id != NULL) {
        thread_task_id = tsk_id;
        return tsk_id;
    }
    // A thread the layer did not create becomes a task on its first lookup; if allocation fails
    // the caller gets null.
    return tsk_posix_adopt();
}

/* ---- created tasks ------------------------------------------------------------ */

static void* tsk_posix_task_main(void* arg) {
    TSK_tls_type* tls = (TSK_tls_type*)arg;
    TSK_id_type tsk_id = &tls->tcb;

    // Written under the block mutex so a reader holding the same mutex sees complete values.
    pthread_mutex_lock(&tls->tls_mutex);
    tls->pid = getpid();
    tls->tid = gettid();
    pthread_mutex_unlock(&tls->tls_mutex);
    pthread_setspecific(tls_key, tls);
    thread_task_id = tsk_id;
    prctl(PR_SET_NAME, tsk_id->name, 0, 0, 0);

    // Control-list listeners hear type 0 once the thread has started and type 1 after its entry
    // returns, both on the task's own thread.
    TSK_ctrl_ntfctn_info_type info = {0, tsk_id};
    TSK_ntfctn_send(&TSK_ctrl_notification, &info);

    /* A created task starts when it is first posted an event; it keeps that
     * event set for its entry to see. */
    pthread_mutex_lock(&tls->tls_mutex);
    // The loop absorbs spurious wake-ups; the thread goes on only once tsk_posix_post_evnt has set
    // at least one bit.
    while (tsk_id->evnts == 0) {
        pthread_cond_wait(&tls->event_cond, &tls->tls_mutex);
    }
    TSK_evnt_t32 first = tsk_id->evnts;
    tsk_id->evnts = 0;
    tsk_id->evnts |= first;
    pthread_mutex_unlock(&tls->tls_mutex);

    // A task with neither entry, like the background task TSK_pwrp creates, goes straight to its
    // end once started.
    if (tls->p_entry != NULL) {
        tls->p_entry();
    } else if (tls->p_entry_vp != NULL) {
        tls->p_entry_vp(tls->p_vp_arg);
    }
    tsk_id->return_value = 0;
    tsk_id->run_state = TSK_RS_DELETED;
    tls->tc_list.p_next = &tls->tc_list;
    tls->tc_list.p_prev = &tls->tc_list;

    info.type = 1;
    TSK_ntfctn_send(&TSK_ctrl_notification, &info);
    return NULL;
}

// tsk_id must start a full TSK_tls_type, since tsk_posix_tls only casts it.
boolean tsk_posix_create_task(TSK_id_type tsk_id, uint8 priority, void (*p_entry)(void)) {
    TSK_tls_type* tls = tsk_posix_tls(tsk_id);
    tsk_posix_pwrp();
    tsk_posix_init_block(tls);
    tls->p_entry = p_entry;
    tsk_id->sig = TSK_TCB_SIG;

    if (tsk_debug) {
        fprintf(stderr, "Creating thread %s\n", tsk_id->name);
    }

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Joinable tasks keep their thread until tsk_posix_join_and_free; detached ones leave freeing
    // to the key destructor.
    pthread_attr_setdetachstate(&attr, (tsk_id->flgs & TSK_FLG_JOINABLE) != 0
                                           ? PTHREAD_CREATE_JOINABLE
                                           : PTHREAD_CREATE_DETACHED);
    /* Under the default time-sharing policy there is a single priority and
     * nothing to apply; a real-time policy gets the task's priority scaled
     * into its range. */
    if (tsk_prio_max > tsk_prio_min) {
        struct sched_param param;
        // Maps 0..255 linearly with integer division: for a range 1..99, priority 128 gives 1 + 98
        // * 128 / 255 = 1 + 49 = 50; 0 gives 1 and 255 gives 99.
        param.sched_priority = tsk_prio_min + (tsk_prio_max - tsk_prio_min) * priority / 255;
        pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedparam(&attr, &param);
    }

    // Listed before its thread exists, so the task is already active when the thread's start
    // notification runs; a failed start takes it out again.
    tsk_list_add(tsk_id);
    int rc = pthread_create(&tls->thread_hndl, &attr, tsk_posix_task_main, tls);
    // The retry happens only when a priority was requested, so a failure without one is final.
    if (rc != 0 && tsk_prio_max > tsk_prio_min) {
        /* Not allowed to choose a priority: run at the inherited one. */
        pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
        rc = pthread_create(&tls->thread_hndl, &attr, tsk_posix_task_main, tls);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        tsk_list_remove(tsk_id);
        return 0;
    }
    return 1;
}

// OR-ing keeps bits already pending, and the broadcast also opens the start gate in
// tsk_posix_task_main; TSK_pwrdn relies on this to let the entry-less background thread end before
// joining it.
void tsk_posix_post_evnt(TSK_id_type tsk_id, TSK_evnt_t32 evnts) {
    TSK_tls_type* tls = tsk_posix_tls(tsk_id);
    pthread_mutex_lock(&tls->tls_mutex);
    tsk_id->evnts |= evnts;
    pthread_cond_broadcast(&tls->event_cond);
    pthread_mutex_unlock(&tls->tls_mutex);
}

void tsk_posix_join_and_free(TSK_id_type tsk_id) {
    TSK_tls_type* tls = tsk_posix_tls(tsk_id);
    // Joining first means the thread has stopped touching its block before it is freed.
    int rc = pthread_join(tls->thread_hndl, NULL);
    if (rc != 0) {
        RTL_RPRT_AT_LINE("pthread_join() failure", rc);
    }
    tsk_posix_free_block(tls);
}

/* ---- time ------------------------------------------------------------------------ */

#define TSK_NS_PER_S  1000000000L
#define TSK_NS_PER_MS 1000000L

void timespec_add(struct timespec* p_res, const struct timespec* p_a, const struct timespec* p_b) {
    // Carries whole seconds out of the nanosecond sum: 1.7 s + 0.6 s gives 2 s and 1 300 000 000
    // ns, stored as 3 s and 300 000 000 ns.
    time_t sec = p_a->tv_sec + p_b->tv_sec;
    long nsec = p_a->tv_nsec + p_b->tv_nsec;
    sec += nsec / TSK_NS_PER_S;
    nsec %= TSK_NS_PER_S;
    // Only inputs with negative nanoseconds reach here; borrowing a second brings the remainder
    // back into 0..999 999 999.
    if (nsec < 0) {
        nsec += TSK_NS_PER_S;
        sec--;
    }
    p_res->tv_sec = sec;
    p_res->tv_nsec = nsec;
}

boolean timespec_subtract(struct timespec* p_res, const struct timespec* p_a,
                          const struct timespec* p_b) {
    time_t sec = p_a->tv_sec - p_b->tv_sec;
    long nsec = p_a->tv_nsec - p_b->tv_nsec;
    // Borrows a second: 5.2 s - 3.7 s gives 2 s and -500 000 000 ns, stored as 1 s and 500 000 000
    // ns; 3.7 s - 5.2 s is stored as -2 s plus 500 000 000 ns and reported negative.
    if (nsec < 0) {
        nsec += TSK_NS_PER_S;
        sec--;
    }
    p_res->tv_sec = sec;
    p_res->tv_nsec = nsec;
    return sec < 0;
}

void tsk_posix_adjtime(struct timespec* p_ots, const struct timespec* p_its, sint32 adj) {
    struct timespec base;
    if (p_its != NULL) {
        base = *p_its;
    } else {
        clock_gettime(CLOCK_MONOTONIC, &base);
    }
    // Negated in 64 bits so the most negative 32-bit adj fits; -1500 gives a delta of 1 s and 500
    // 000 000 ns, then subtracted.
    sint64 abs_ms = adj < 0 ? -(sint64)adj : (sint64)adj;
    struct timespec delta;
    delta.tv_sec = (time_t)(abs_ms / 1000);
    delta.tv_nsec = (long)(abs_ms % 1000) * TSK_NS_PER_MS;
    if (adj < 0) {
        timespec_subtract(p_ots, &base, &delta);
    } else {
        timespec_add(p_ots, &base, &delta);
    }
}

uint32 TSK_get_timer(void) {
    struct timespec now;
    struct timespec diff;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec_subtract(&diff, &now, &ms_timer_ts);
    // Truncates to whole milliseconds; the 32-bit result wraps after 2^32 ms, and unsigned
    // subtraction of two readings still gives their difference across one wrap.
    uint64 ms = (uint64)diff.tv_sec * 1000u + (uint64)(diff.tv_nsec / TSK_NS_PER_MS);
    return (uint32)ms;
}

void TSK_suspend(uint32 suspend_ms) {
    if (suspend_ms == 0) {
        return;
    }
    struct timespec req;
    struct timespec rem;
    req.tv_sec = (time_t)(suspend_ms / 1000);
    req.tv_nsec = (long)(suspend_ms % 1000) * TSK_NS_PER_MS;
    // A signal interruption resumes the sleep with the time still left; any other error ends it
    // early.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) {
        req = rem;
    }
}

/* ---- semaphores ---------------------------------------------------------------------- */

static void tsk_smphr_make_recursive(TSK_smphr_type* p_smphr) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&p_smphr->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        RTL_rprt_err(RTL_ERR_SMPHR_NO_INIT, 1, (RTL_ptr_type)p_smphr);
    }
    p_smphr->owner_tsk = NULL;
    p_smphr->rsrv_cnt = 0;
    // Set with release order after the mutex is initialised, so a thread that sees the flag
    // through an acquire load also sees a ready mutex.
    __atomic_store_n(&p_smphr->recursive, (boolean)1, __ATOMIC_RELEASE);
}

void TSK_init_smphr(TSK_smphr_type* p_smphr) {
    p_smphr->name = NULL;
    p_smphr->sig = TSK_SMPHR_SIG;
    tsk_smphr_make_recursive(p_smphr);
}

TSK_rcode TSK_reserve_smphr(TSK_smphr_type* p_smphr) {
    return TSK_reserve_smphr_wto(p_smphr, -1);
}

TSK_rcode TSK_reserve_smphr_wto(TSK_smphr_type* p_smphr, sint32 ttw) {
    if (p_smphr->sig != TSK_SMPHR_SIG) {
        RTL_rprt_err(RTL_ERR_SMPHR_NO_INIT, 1, (RTL_ptr_type)p_smphr);
    }

    /* A statically defined semaphore starts as a plain mutex; make it
     * recursive before anyone locks it. */
    if (!__atomic_load_n(&p_smphr->recursive, __ATOMIC_ACQUIRE)) {
        // Checking again under the global mutex keeps two first reservers from both initialising
        // the same mutex.
        pthread_mutex_lock(&mutex);
        if (!__atomic_load_n(&p_smphr->recursive, __ATOMIC_ACQUIRE)) {
            tsk_smphr_make_recursive(p_smphr);
        }
        pthread_mutex_unlock(&mutex);
    }

    int rc;
    // -1 waits without limit, zero or any other negative tries once, and a positive value is a
    // limit in milliseconds.
    if (ttw == -1) {
        rc = pthread_mutex_lock(&p_smphr->mutex);
    } else if (ttw <= 0) {
        rc = pthread_mutex_trylock(&p_smphr->mutex);
    } else {
        /* The lock wants a wall-clock deadline, but the wall clock may jump:
         * count what is left on the monotonic timer and retry. */
        uint32 remaining = (uint32)ttw;
        // Example: with ttw 500, if the timed lock gives up after 300 ms of monotonic time because
        // the wall clock jumped, 200 ms remain and a new deadline is tried.
        uint32 start = TSK_get_timer();
        for (;;) {
            struct timespec now;
            struct timespec wait;
            struct timespec deadline;
            clock_gettime(CLOCK_REALTIME, &now);
            wait.tv_sec = (time_t)(remaining / 1000);
            wait.tv_nsec = (long)(remaining % 1000) * TSK_NS_PER_MS;
            timespec_add(&deadline, &now, &wait);
            rc = pthread_mutex_timedlock(&p_smphr->mutex, &deadline);
            if (rc == 0) {
                break;
            }
            if (rc != ETIMEDOUT) {
                RTL_RPRT_AT_LINE("invalid pthread_mutex_timedlock() %d", rc);
            }
            uint32 now_ms = TSK_get_timer();
            uint32 elapsed = now_ms - start;
            start = now_ms;
            if (elapsed >= remaining) {
                break;
            }
            remaining -= elapsed;
        }
    }

    // Any failure, including a busy lock on a single try, reads as TSK_TIMEOUT.
    if (rc != 0) {
        return TSK_TIMEOUT;
    }
    // Count and owner change only while the mutex is held, and only the first level records the
    // owner; TSK_get_id may adopt the thread here and take the list mutex.
    if (++p_smphr->rsrv_cnt == 1) {
        p_smphr->owner_tsk = TSK_get_id();
    }
    return TSK_SUCCESS;
}

boolean TSK_reserve_avbl_smphr(TSK_smphr_type* p_smphr) {
    return TSK_reserve_smphr_wto(p_smphr, 0) == TSK_SUCCESS;
}

void TSK_release_smphr(TSK_smphr_type* p_smphr) {
    // Releasing a semaphore nobody holds is reported with the caller's return address.
    if (p_smphr->owner_tsk == NULL) {
        RTL_rprt_err(RTL_ERR_SMPHR_NOT_RSRV, 2, (RTL_ptr_type)p_smphr,
                     (RTL_ptr_type)__builtin_return_address(0));
    }
    // Each release undoes one reservation; the owner is cleared on the last, before the final
    // unlock.
    if (--p_smphr->rsrv_cnt == 0) {
        p_smphr->owner_tsk = NULL;
    }
    pthread_mutex_unlock(&p_smphr->mutex);
}

void TSK_dstry_smphr(TSK_smphr_type* p_smphr) {
    // A wrong signature or a failing pthread_mutex_destroy is both reported as an uninitialised
    // semaphore.
    if (p_smphr->sig != TSK_SMPHR_SIG || pthread_mutex_destroy(&p_smphr->mutex) != 0) {
        RTL_rprt_err(RTL_ERR_SMPHR_NO_INIT, 1, (RTL_ptr_type)p_smphr);
    }
}
