/*
 * rtl_rprt_err.cpp - fatal runtime error reports.
 *
 * A report becomes one error record: the error number, up to 17 machine
 * words (the current task, the caller's return address for the printf/args
 * kinds, then the caller's values) and their text in errmess. A trap
 * handler may look at it; then the process ends.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "RTL_pub.h"
#include "TSK_pub.h"

#define RTL_LIST_MAX   (RTL_RT_REGISTER_CNT + 1)
#define RTL_HEX_DIGITS 16

static RTL_rt_trap_cb_type p_callback;
static std::atomic<uint32> calls;
static uint32 error_stack[RTL_ERROR_STACK_WORDS];

void RTL_set_rt_trap_cb(RTL_rt_trap_cb_type p_cb) {
    p_callback = p_cb;
}

void RTL_get_error_stack(uint32** p_base_ptr, uint32* p_sz) {
    if (p_base_ptr != NULL) {
        *p_base_ptr = error_stack;
    }
    if (p_sz != NULL) {
        *p_sz = RTL_ERROR_STACK_WORDS;
    }
}

static bool rtl_is_processor_exception(RTL_errnum_t32 err_num) {
    return (err_num >= RTL_ERR_DATA_ABORT && err_num <= RTL_ERR_UNDEF_INSTR) ||
           (err_num >= RTL_ERR_NMI && err_num <= RTL_ERR_DEBUG_MON) ||
           err_num == RTL_ERR_SYS_TICK || err_num == RTL_ERR_PEND_SV;
}

static bool rtl_is_printf_or_args(RTL_errnum_t32 err_num) {
    return err_num == RTL_ERR_PRINTF_W_TID || err_num == RTL_ERR_PRINTF_ONLY ||
           err_num == RTL_ERR_ARGS_ONLY || err_num == RTL_ERR_ARGS_W_TID;
}

/* The address this call returns to: the program counter of the caller. */
__attribute__((noinline)) static RTL_ptr_type rtl_current_pc(void) {
    return (RTL_ptr_type)__builtin_return_address(0);
}

/* Writes the entries as comma-separated 16-digit hexadecimal fields, as
 * many as fit with the terminator. */
static void rtl_format_errmess(char* errmess, const RTL_ptr_type* entries, size_t cnt) {
    size_t pos = 0;
    for (size_t i = 0; i < cnt; i++) {
        size_t need = (i > 0 ? 1 : 0) + RTL_HEX_DIGITS;
        if (pos + need + 1 > RTL_ERRMESS_SZ) {
            break;
        }
        if (i > 0) {
            errmess[pos++] = ',';
        }
        snprintf(errmess + pos, RTL_HEX_DIGITS + 1, "%016llX", (unsigned long long)entries[i]);
        pos += RTL_HEX_DIGITS;
    }
    errmess[pos] = '\0';
}

__attribute__((noinline)) void RTL_rprt_err(RTL_errnum_t32 err_num, sint n, ...) {
    RTL_ptr_type caller_sp = (RTL_ptr_type)__builtin_frame_address(0);
    RTL_ptr_type caller_lr = (RTL_ptr_type)__builtin_return_address(0);
    RTL_ptr_type caller_pc = rtl_current_pc();

    /* On the watch the first report moves to error_stack, in case the fault
     * was a stack overflow; on POSIX it stays on the current stack. */
    calls.fetch_add(1);

    RTL_rt_error_type record;
    RTL_rt_registers_type regs;
    memset(&record, 0, sizeof(record));
    memset(&regs, 0, sizeof(regs));
    record.errnum = err_num;

    RTL_ptr_type entries[RTL_LIST_MAX];
    size_t cnt = 0;
    bool exception = rtl_is_processor_exception(err_num);
    if (!(err_num == RTL_ERR_ARGS_ONLY || err_num == RTL_ERR_PRINTF_ONLY || exception)) {
        entries[cnt++] = (RTL_ptr_type)TSK_get_id();
    }
    if (rtl_is_printf_or_args(err_num)) {
        entries[cnt++] = caller_lr;
    }
    va_list ap;
    va_start(ap, n);
    for (sint i = 0; i < n && cnt < RTL_LIST_MAX; i++) {
        entries[cnt++] = va_arg(ap, RTL_ptr_type);
    }
    va_end(ap);

    record.saved_sp = caller_sp;
    record.saved_lr = caller_lr;
    record.saved_pc = caller_pc;
    if (exception && cnt > 15) {
        record.saved_sp = entries[13];
        record.saved_lr = entries[14];
        record.saved_pc = entries[15];
    }

    rtl_format_errmess(record.errmess, entries, cnt);
    for (size_t i = 0; i < cnt; i++) {
        if (i < RTL_RT_REGISTER_CNT) {
            regs.r[i] = entries[i];
        } else {
            regs.cpsr = entries[i];
        }
    }

    if (p_callback != NULL) {
        p_callback(&record, &regs);
    }
    abort();
}
