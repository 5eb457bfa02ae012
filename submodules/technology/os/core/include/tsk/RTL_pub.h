/*
 * RTL_pub.h - fatal runtime error reporting.
 *
 * RTL_rprt_err() gathers an error number, a few machine words and the
 * caller's position into an error record and hands it to the trap handler.
 * Without a handler the process ends with abort(). It never returns.
 */
#ifndef RTL_PUB_H
#define RTL_PUB_H

#include <stdint.h>

#include "KRV_pub_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32 RTL_errnum_t32;
typedef uintptr_t RTL_ptr_type;

/* Error numbers. Only the ones this platform slice raises or treats
 * specially are named; the range is fixed by the wider platform. */
enum {
    RTL_ERR_FIRST_ENUM = 0x6E5D8000,
    RTL_ERR_SMPHR_DBL_RSRV = 0x6E5D8009,
    RTL_ERR_SMPHR_NOT_RSRV = 0x6E5D800B,
    RTL_ERR_SMPHR_NO_INIT = 0x6E5D8012,
    RTL_ERR_AT_LINE = 0x6E5D8017,

    /* processor exceptions: the current task is not recorded for these */
    RTL_ERR_DATA_ABORT = 0x6E5D8024,
    RTL_ERR_PREFETCH_ABORT = 0x6E5D8025,
    RTL_ERR_SWI = 0x6E5D8026,
    RTL_ERR_UNDEF_INSTR = 0x6E5D8027,

    /* numbers that change how the record is built */
    RTL_ERR_PRINTF_W_TID = 0x6E5D802A,
    RTL_ERR_PRINTF_ONLY = 0x6E5D802B,
    RTL_ERR_ARGS_ONLY = 0x6E5D802C,
    RTL_ERR_ARGS_W_TID = 0x6E5D802D,

    RTL_ERR_NMI = 0x6E5D8033,
    RTL_ERR_HARD_FAULT = 0x6E5D8034,
    RTL_ERR_MEM_FAULT = 0x6E5D8035,
    RTL_ERR_BUS_FAULT = 0x6E5D8036,
    RTL_ERR_USAGE_FAULT = 0x6E5D8037,
    RTL_ERR_SVC = 0x6E5D8038,
    RTL_ERR_DEBUG_MON = 0x6E5D8039,
    RTL_ERR_SYS_TICK = 0x6E5D8040,
    RTL_ERR_PEND_SV = 0x6E5D8044,

    RTL_ERR_NTFCTN_LIST_NOT_EMPTY = 0x6E5D8053,
    RTL_ERR_OWNED_LIST = 0x6E5D807E,
    RTL_ERR_LAST_ENUM = 0x6E5D8089
};

#define RTL_ERRMESS_SZ        252
#define RTL_ERROR_STACK_WORDS 4096
#define RTL_RT_REGISTER_CNT   16

typedef struct {
    RTL_errnum_t32 errnum;
    char errmess[RTL_ERRMESS_SZ];
    RTL_ptr_type saved_sp;
    RTL_ptr_type saved_lr;
    RTL_ptr_type saved_pc;
} RTL_rt_error_type;

/* The register list doubles as the record's value list: r[0..15] then cpsr,
 * 17 entries at most. */
typedef struct {
    RTL_ptr_type r[RTL_RT_REGISTER_CNT];
    RTL_ptr_type cpsr;
} RTL_rt_registers_type;

typedef void (*RTL_rt_trap_cb_type)(RTL_rt_error_type* p_err, RTL_rt_registers_type* p_regs);

/*
 * Reports a fatal error. `n` pointer-sized values follow; pass them as
 * RTL_ptr_type. The trap handler, if one is installed, is called with the
 * record; the process then ends with abort() in every case.
 */
[[noreturn]] void RTL_rprt_err(RTL_errnum_t32 err_num, sint n, ...);

/* Installs the trap handler (null removes it). */
void RTL_set_rt_trap_cb(RTL_rt_trap_cb_type p_cb);

/* The stack reserved for the first report: its base and size in words. */
void RTL_get_error_stack(uint32** p_base_ptr, uint32* p_sz);

/* Reports a failed call with the source position and a message text. */
#define RTL_RPRT_AT_LINE(msg, value)                                                               \
    RTL_rprt_err(RTL_ERR_AT_LINE, 4, (RTL_ptr_type)__FILE__, (RTL_ptr_type)__LINE__,               \
                 (RTL_ptr_type)(msg), (RTL_ptr_type)(value))

#ifdef __cplusplus
}
#endif

#endif /* RTL_PUB_H */
