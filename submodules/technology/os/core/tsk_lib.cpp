/*
 * tsk_lib.cpp - the portable part of the task layer: names, notification
 * lists, memory handles and the module's power hooks.
 */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "posix/tsk_posix.h"
#include "RTL_pub.h"
#include "tsk_int.h"

TSK_ntfctn_list_type TSK_ctrl_notification = TSK_NTFCTN_LIST_STATIC_INIT;
TSK_ntfctn_list_type TSK_del_ntfctn_list = TSK_NTFCTN_LIST_STATIC_INIT;
TSK_id_type TSK_bkgd_id;

/* ---- names ------------------------------------------------------------------- */

char* TSK_get_name(TSK_id_type tsk_id, char* p_name, uint32 max) {
    if (p_name == NULL || max == 0) {
        return p_name;
    }
    uint32 n = 0;
    if (tsk_id != NULL) {
        uint32 limit = (max < TSK_NAME_SZ ? max : TSK_NAME_SZ) - 1;
        while (n < limit && tsk_id->name[n] != '\0') {
            p_name[n] = tsk_id->name[n];
            n++;
        }
    }
    p_name[n] = '\0';
    return p_name;
}

/*
 * The name may come as 8-bit, UTF-16 or UTF-32 text; its first bytes tell
 * which. A one-character 8-bit name must sit in a buffer of at least three
 * bytes (and then reads as UTF-32 with the same result), as the adopted
 * thread's 17-byte name buffer does.
 */
void tsk_set_name(TSK_id_type tsk_id, const void* p_name) {
    char* dst = tsk_id->name;
    if (p_name == NULL) {
        strcpy(dst, "???");
        return;
    }
    const uint8* src = (const uint8*)p_name;
    size_t width;
    if (src[0] == 0 || src[1] != 0) {
        width = 1;
    } else if (src[2] != 0) {
        width = 2;
    } else {
        width = 4;
    }

    size_t n = 0;
    while (n < TSK_NAME_SZ) {
        uint32 ch = 0;
        memcpy(&ch, src + n * width, width);
        if (ch == 0) {
            break;
        }
        dst[n++] = (char)(ch & 0xFFu);
    }
    if (n == TSK_NAME_SZ) {
        n = TSK_NAME_SZ - 1;
    }
    dst[n] = '\0';
}

/* ---- notification lists ------------------------------------------------------- */

void TSK_ntfctn_init(TSK_ntfctn_list_type* p_list) {
    p_list->p_first = NULL;
    TSK_init_smphr(&p_list->smphr);
    p_list->smphr.name = "&p_list->smphr";
}

sint TSK_ntfctn_start(TSK_ntfctn_list_type* p_list, TSK_ntfctn_ws_type* p_ws, sint32 order,
                      TSK_ntfctn_func_type p_func, void* p_arg) {
    if (p_list == NULL || p_ws == NULL) {
        return -1;
    }
    sint result = 0;
    TSK_reserve_smphr(&p_list->smphr);
    TSK_ntfctn_ws_type** pp_link = &p_list->p_first;
    for (TSK_ntfctn_ws_type* p = p_list->p_first; p != NULL; p = p->p_next) {
        if (p == p_ws) {
            result = -1;
            break;
        }
    }
    if (result == 0) {
        p_ws->order = order;
        p_ws->p_func = p_func;
        p_ws->p_arg = p_arg;
        /* Before the first listener of greater or equal order: equal orders
         * run newest first. */
        while (*pp_link != NULL && (*pp_link)->order < order) {
            pp_link = &(*pp_link)->p_next;
        }
        p_ws->p_next = *pp_link;
        *pp_link = p_ws;
    }
    TSK_release_smphr(&p_list->smphr);
    return result;
}

sint TSK_ntfctn_stop(TSK_ntfctn_list_type* p_list, TSK_ntfctn_ws_type* p_ws) {
    if (p_list == NULL || p_ws == NULL) {
        return -1;
    }
    sint result = -1;
    TSK_reserve_smphr(&p_list->smphr);
    for (TSK_ntfctn_ws_type** pp = &p_list->p_first; *pp != NULL; pp = &(*pp)->p_next) {
        if (*pp == p_ws) {
            *pp = p_ws->p_next;
            p_ws->p_next = NULL;
            result = 0;
            break;
        }
    }
    TSK_release_smphr(&p_list->smphr);
    return result;
}

void TSK_ntfctn_send(TSK_ntfctn_list_type* p_list, void* p_info) {
    TSK_reserve_smphr(&p_list->smphr);
    TSK_ntfctn_ws_type* p = p_list->p_first;
    while (p != NULL) {
        /* Read the successor first: the listener may unregister itself. */
        TSK_ntfctn_ws_type* p_next = p->p_next;
        p->p_func(p_info, p->p_arg);
        p = p_next;
    }
    TSK_release_smphr(&p_list->smphr);
}

void TSK_ntfctn_delete(TSK_ntfctn_list_type* p_list) {
    if (p_list->p_first != NULL) {
        RTL_rprt_err(RTL_ERR_NTFCTN_LIST_NOT_EMPTY, 1, (RTL_ptr_type)p_list);
    }
    TSK_dstry_smphr(&p_list->smphr);
}

/* ---- memory handles ------------------------------------------------------------ */

TSK_mhndl_type TSK_mem_allocate(uint32 dsz, TSK_malloc_attr_t32 attr, TSK_mhndl_type* p_hndl) {
    if ((attr & TSK_MALLOC_CONTIGUOUS) != 0) {
        RTL_RPRT_AT_LINE("Attributes not supported for this platform", attr);
    }
    TSK_mhndl_type hndl = (TSK_mhndl_type)malloc(sizeof(*hndl));
    /* malloc(0) may legitimately answer null; a zero-sized block still gets
     * an address of its own. */
    void* data = malloc(dsz != 0 ? dsz : 1);
    if (hndl == NULL || data == NULL) {
        free(hndl);
        free(data);
        return NULL;
    }
    hndl->data = data;
    hndl->size = dsz;
    hndl->dstry_func = NULL;
    hndl->prev = NULL;
    hndl->next = NULL;
    hndl->owner = NULL;
    hndl->owner_attr = 0;

    TSK_id_type owner = (attr & TSK_MALLOC_NOT_OWNED) != 0 ? NULL : TSK_get_id();
    if (owner != NULL) {
        TSK_tls_type* tls = tsk_posix_tls(owner);
        pthread_mutex_lock(&tls->mem_link_mutex);
        hndl->next = owner->mem_link;
        hndl->prev = &owner->mem_link;
        if (owner->mem_link != NULL) {
            owner->mem_link->prev = &hndl->next;
        }
        owner->mem_link = hndl;
        hndl->owner = owner;
        hndl->owner_attr = 1;
        pthread_mutex_unlock(&tls->mem_link_mutex);
    }
    if (p_hndl != NULL) {
        *p_hndl = hndl;
    }
    return hndl;
}

void TSK_mem_free(TSK_mhndl_type* p_hndl) {
    if (p_hndl == NULL || *p_hndl == NULL) {
        return;
    }
    TSK_mhndl_type hndl = *p_hndl;
    if (hndl->dstry_func != NULL) {
        hndl->dstry_func(hndl->data);
    }
    if (hndl->owner_attr && hndl->owner != NULL) {
        TSK_tls_type* tls = tsk_posix_tls(hndl->owner);
        pthread_mutex_lock(&tls->mem_link_mutex);
        *hndl->prev = hndl->next;
        if (hndl->next != NULL) {
            hndl->next->prev = hndl->prev;
        }
        pthread_mutex_unlock(&tls->mem_link_mutex);
    }
    free(hndl->data);
    free(hndl);
    *p_hndl = NULL;
}

void* TSK_mem_lock(TSK_mhndl_type hndl) {
    return hndl != NULL ? hndl->data : NULL;
}

void* TSK_mem_lock_wr(TSK_mhndl_type hndl, void* rtrn_addr) {
    (void)rtrn_addr;
    return TSK_mem_lock(hndl);
}

void TSK_mem_unlock(TSK_mhndl_type hndl) {
    (void)hndl;
}

/* A task must free its blocks before it ends: one left over is a leak the
 * report names (and the report ends the process). */
void tsk_mem_release_owned(TSK_id_type tsk_id) {
    if (tsk_id->mem_link != NULL) {
        RTL_rprt_err(RTL_ERR_OWNED_LIST, 2, (RTL_ptr_type)tsk_id, (RTL_ptr_type)tsk_id->mem_link);
    }
}

/* ---- power hooks ------------------------------------------------------------------- */

#define TSK_BKGD_STOP_EVNT   0x40u
#define TSK_DEL_NTFCTN_ORDER 0x2000000

/* Guards the power state so that a power-down may be followed by another
 * power-up in the same process (the platform start-up object may be built
 * more than once, as its tests do). */
static pthread_mutex_t tsk_pwr_mutex = PTHREAD_MUTEX_INITIALIZER;
static boolean tsk_powered;
static TSK_ntfctn_ws_type tsk_del_ws;
static sint64 tsk_mon_time_base_ns;

/* Semaphores die with their POSIX mutexes here; a deleted task holds nothing
 * the layer must give back. */
static void tsk_release_smphrs(void* p_info, void* p_arg) {
    (void)p_info;
    (void)p_arg;
}

static void tsk_pwrp_lib(void) {
    TSK_ntfctn_init(&TSK_ctrl_notification);

    TSK_tls_type* bkgd = (TSK_tls_type*)calloc(1, sizeof(*bkgd));
    if (bkgd == NULL) {
        RTL_RPRT_AT_LINE("out of memory for the background task", 0);
    }
    TSK_id_type bkgd_id = &bkgd->tcb;
    tsk_set_name(bkgd_id, "TSK bkgd");
    /* The task runs at its described priority; its record shows 0 for both,
     * as the idle task's always has. */
    bkgd_id->run_state = TSK_RS_RUNNING;
    bkgd_id->init_pr = 0;
    bkgd_id->crnt_pr = 0;
    bkgd_id->flgs = TSK_FLG_JOINABLE;
    if (!tsk_posix_create_task(bkgd_id, TSK_PRIORITY_BKGD, NULL)) {
        RTL_RPRT_AT_LINE("pthread_create() failure", 0);
    }
    tsk_posix_start_timer();
    TSK_bkgd_id = bkgd_id;

    TSK_ntfctn_init(&TSK_del_ntfctn_list);
    TSK_ntfctn_start(&TSK_del_ntfctn_list, &tsk_del_ws, TSK_DEL_NTFCTN_ORDER, tsk_release_smphrs,
                     NULL);
}

static void tsk_pwrp_mon(void) {
    struct timespec cpu;
    struct timespec mono;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    sint64 cpu_ns = (sint64)cpu.tv_sec * 1000000000 + cpu.tv_nsec;
    sint64 mono_ns = (sint64)mono.tv_sec * 1000000000 + mono.tv_nsec;
    tsk_mon_time_base_ns = mono_ns > cpu_ns ? mono_ns - cpu_ns : 0;
}

void TSK_pwrp(void) {
    pthread_mutex_lock(&tsk_pwr_mutex);
    if (!tsk_powered) {
        tsk_posix_pwrp();
        tsk_pwrp_lib();
        tsk_pwrp_mon();
        tsk_powered = 1;
    }
    pthread_mutex_unlock(&tsk_pwr_mutex);
}

void TSK_init(void) {}

void TSK_pwrdn(void) {
    pthread_mutex_lock(&tsk_pwr_mutex);
    if (tsk_powered) {
        TSK_id_type bkgd_id = TSK_bkgd_id;
        tsk_posix_post_evnt(bkgd_id, TSK_BKGD_STOP_EVNT);
        tsk_posix_join_and_free(bkgd_id);
        TSK_bkgd_id = NULL;
        TSK_ntfctn_delete(&TSK_ctrl_notification);
        TSK_ntfctn_stop(&TSK_del_ntfctn_list, &tsk_del_ws);
        TSK_ntfctn_delete(&TSK_del_ntfctn_list);
        tsk_powered = 0;
    }
    pthread_mutex_unlock(&tsk_pwr_mutex);
}
