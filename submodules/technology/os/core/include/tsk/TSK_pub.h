/*
 * TSK_pub.h - the task layer: tasks, recursive semaphores, a millisecond
 * timer, sleep, ordered notification lists and memory handles.
 *
 * Every thread that touches the layer is a task. Threads the layer did not
 * create (the main thread, a toolkit's worker) are adopted on first use and
 * their record is freed when they end.
 */
#ifndef TSK_PUB_H
#define TSK_PUB_H

#include <pthread.h>

#include "KRV_pub_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- tasks ------------------------------------------------------------- */

typedef uint8 TSK_run_state_t8;
typedef uint32 TSK_evnt_t32;
typedef uint32 TSK_flgs_t32;

enum {
    TSK_RS_RUNNING = 0,
    TSK_RS_IN_LIST = 1,
    TSK_RS_ANY_MSKD_EVNT_WAIT = 2,
    TSK_RS_SMPHR_WAIT = 4,
    TSK_RS_ALL_MSKD_EVNT_WAIT = 8,
    TSK_RS_DELETED = 128
};

/* Result codes of waiting operations. */
typedef enum {
    TSK_SUCCESS = 0,
    TSK_CANCELED = 1,
    TSK_TIMEOUT = 2,
    TSK_NO_MSG_Q = 3
} TSK_rcode;

/* Task flags (TSK_tcb_struct::flgs). */
#define TSK_FLG_VARIABLE_PRIORITY 0x01u
#define TSK_FLG_QUEUE_OVERRUN     0x02u
#define TSK_FLG_JOINABLE          0x04u
#define TSK_FLG_DYNAMIC_STACK     0x08u
#define TSK_FLG_CPU_AFFINITY      0x10u

#define TSK_TCB_SIG       0x0ED1A247u
#define TSK_NAME_SZ       16
#define TSK_PRIORITY_BKGD 254

struct TSK_tcb_struct;
struct TSK_smphr_struct;
struct TSK_mhndl_struct;

typedef struct TSK_tcb_struct* TSK_id_type;
typedef struct TSK_mhndl_struct* TSK_mhndl_type;

struct TSK_tcb_struct {
    union {
        struct TSK_tcb_struct* p_tsk;
        struct TSK_smphr_struct* p_smphr;
        uint32 mask;
    } link;
    uint8 init_pr;
    uint8 crnt_pr;
    uint8 que_head;
    uint8 que_nmbr;
    uint8 que_size;
    uint8 que_tail;
    TSK_run_state_t8 run_state;
    TSK_evnt_t32 evnts;
    void* que_data;
    uint32* stack;
    TSK_flgs_t32 flgs;
    uint32 sig;
    void* user_data;
    TSK_mhndl_type mem_link;
    struct TSK_tcb_struct* next_tcb;
    struct TSK_tcb_struct** prev_tcb;
    int return_value;
    char name[TSK_NAME_SZ];
};
typedef struct TSK_tcb_struct TSK_tcb_type;

/* The record an adopted thread gets beside its control block. */
typedef struct {
    char* p_name;
    uint8 flgs[2];
    void* p_stack_def;
} TSK_user_data_cmmn_type;

/* The calling thread's task; adopts the thread on its first call. */
TSK_id_type TSK_get_id(void);

/* Copies at most min(max, 16) - 1 characters of the task's name and a
 * terminator into p_name. Returns p_name. */
char* TSK_get_name(TSK_id_type tsk_id, char* p_name, uint32 max);

/* Stores a name given as 8-bit, UTF-16 or UTF-32 text (null: "???"). */
void tsk_set_name(TSK_id_type tsk_id, const void* p_name);

/* ---- time --------------------------------------------------------------- */

/* Milliseconds since power-up, wrapping modulo 2^32: compare by unsigned
 * subtraction. */
uint32 TSK_get_timer(void);

/* Sleeps the calling thread; 0 returns at once. */
void TSK_suspend(uint32 suspend_ms);

/* ---- semaphores ----------------------------------------------------------- */

#define TSK_SMPHR_SIG 0x0AF1A323u

typedef struct TSK_smphr_struct {
    pthread_mutex_t mutex;
    const char* name;
    boolean recursive;
    uint32 sig;
    TSK_id_type owner_tsk;
    uint16 rsrv_cnt;
} TSK_smphr_type;

#define TSK_STRINGIFY_(x) #x
#define TSK_STRINGIFY(x)  TSK_STRINGIFY_(x)

/* A statically defined semaphore; it becomes recursive on first use. */
#define TSK_SMPHR_STATIC_INIT                                                                      \
    { PTHREAD_MUTEX_INITIALIZER, __FILE__ ": " TSK_STRINGIFY(__LINE__), 0, TSK_SMPHR_SIG, NULL, 0 }

void TSK_init_smphr(TSK_smphr_type* p_smphr);
TSK_rcode TSK_reserve_smphr(TSK_smphr_type* p_smphr);
/* ttw: -1 waits forever, other values <= 0 try once, > 0 is a time-out in ms. */
TSK_rcode TSK_reserve_smphr_wto(TSK_smphr_type* p_smphr, sint32 ttw);
/* Reserves only if free now or already held by the caller. */
boolean TSK_reserve_avbl_smphr(TSK_smphr_type* p_smphr);
void TSK_release_smphr(TSK_smphr_type* p_smphr);
void TSK_dstry_smphr(TSK_smphr_type* p_smphr);

/* ---- notification lists ---------------------------------------------------- */

typedef void (*TSK_ntfctn_func_type)(void* p_info, void* p_arg);

/* A listener. Its storage belongs to the listener, not to the list. */
typedef struct TSK_ntfctn_ws_struct {
    struct TSK_ntfctn_ws_struct* p_next;
    sint32 order;
    TSK_ntfctn_func_type p_func;
    void* p_arg;
} TSK_ntfctn_ws_type;

typedef struct {
    TSK_ntfctn_ws_type* p_first;
    TSK_smphr_type smphr;
} TSK_ntfctn_list_type;

#define TSK_NTFCTN_LIST_STATIC_INIT                                                                \
    { NULL, TSK_SMPHR_STATIC_INIT }

void TSK_ntfctn_init(TSK_ntfctn_list_type* p_list);
/* Registers a listener before the first one of greater or equal order.
 * Returns 0, or -1 for a null argument or a listener already registered. */
sint TSK_ntfctn_start(TSK_ntfctn_list_type* p_list, TSK_ntfctn_ws_type* p_ws, sint32 order,
                      TSK_ntfctn_func_type p_func, void* p_arg);
sint TSK_ntfctn_stop(TSK_ntfctn_list_type* p_list, TSK_ntfctn_ws_type* p_ws);
/* Calls every listener in order; a listener may unregister itself. */
void TSK_ntfctn_send(TSK_ntfctn_list_type* p_list, void* p_info);
void TSK_ntfctn_delete(TSK_ntfctn_list_type* p_list);

/* Start (type 0) and end (type 1) of created tasks. */
typedef struct {
    sint type;
    TSK_id_type tsk_id;
} TSK_ctrl_ntfctn_info_type;

extern TSK_ntfctn_list_type TSK_ctrl_notification;
extern TSK_ntfctn_list_type TSK_del_ntfctn_list;
extern TSK_id_type TSK_bkgd_id;

/* ---- memory handles -------------------------------------------------------- */

typedef uint32 TSK_malloc_attr_t32;
#define TSK_MALLOC_NOT_OWNED  0x01u /* the block does not belong to the calling task */
#define TSK_MALLOC_CONTIGUOUS 0x10u /* not supported on this platform */

typedef void (*TSK_mem_dstry_func_type)(void* data);

struct TSK_mhndl_struct {
    void* data;
    uint32 size;
    TSK_mem_dstry_func_type dstry_func;
    TSK_mhndl_type* prev;
    TSK_mhndl_type next;
    TSK_id_type owner;
    boolean owner_attr;
};

TSK_mhndl_type TSK_mem_allocate(uint32 dsz, TSK_malloc_attr_t32 attr, TSK_mhndl_type* p_hndl);
void TSK_mem_free(TSK_mhndl_type* p_hndl);
void* TSK_mem_lock(TSK_mhndl_type hndl);
void* TSK_mem_lock_wr(TSK_mhndl_type hndl, void* rtrn_addr);
void TSK_mem_unlock(TSK_mhndl_type hndl);

/* ---- module hooks ------------------------------------------------------------ */

void TSK_pwrp(void);
void TSK_init(void);
void TSK_pwrdn(void);

#ifdef __cplusplus
}
#endif

#endif /* TSK_PUB_H */
