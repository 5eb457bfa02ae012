/*
 * utl_assert.cpp - the assertion reporter.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "RTL_pub.h"
#include "UTL_pub.h"

TSK_ntfctn_list_type UTL_ntfctn = TSK_NTFCTN_LIST_STATIC_INIT;

static TSK_smphr_type utl_assert_smphr = TSK_SMPHR_STATIC_INIT;
/* Reports in progress on the thread that holds utl_assert_smphr. */
static unsigned assert_cnt;
static char msg_buffer[UTL_ASSERT_MSG_SZ];

static void utl_enter(void) {
    TSK_reserve_smphr(&utl_assert_smphr);
    if (++assert_cnt > 1) {
        /* A listener reported again: delivering it would recurse forever. */
        RTL_rprt_err(RTL_ERR_SMPHR_DBL_RSRV, 1, (RTL_ptr_type)&utl_assert_smphr);
    }
}

static void utl_leave(void) {
    assert_cnt--;
    TSK_release_smphr(&utl_assert_smphr);
}

static void utl_format(const char* format, va_list ap) {
    memset(msg_buffer, 0, sizeof(msg_buffer));
    if (format != NULL) {
        vsnprintf(msg_buffer, sizeof(msg_buffer), format, ap);
    }
}

static void utl_send(UTL_ntfctn_type type, const char* fname, int line, int code,
                     const char* message) {
    char name[TSK_NAME_SZ] = "Interrupts";
    TSK_id_type task = TSK_get_id();
    if (task != NULL) {
        TSK_get_name(task, name, TSK_NAME_SZ);
    }
    unichar_t wide[UTL_THREAD_NAME_ELEM];
    size_t i = 0;
    for (; i < UTL_THREAD_NAME_ELEM - 1 && name[i] != '\0'; i++) {
        wide[i] = (unichar_t)(unsigned char)name[i];
    }
    wide[i] = 0;

    UTL_assert_ntfctn_type ntfctn;
    ntfctn.line_number = line;
    ntfctn.file_name = (char*)fname;
    ntfctn.error_time = TSK_get_timer();
    ntfctn.task_id = task;
    ntfctn.thread_name = wide;
    ntfctn.code = code;
    ntfctn.message = message;

    UTL_ntfctn_info_type info;
    info.type = type;
    info.data = &ntfctn;
    TSK_ntfctn_send(&UTL_ntfctn, &info);
}

int UTL_rpt_failed_assert(const char* fname, int line) {
    return UTL_rpt_failed_assert_ex_msg(fname, line, 0, NULL);
}

int UTL_rpt_failed_assert_ex(const char* fname, int line, int code) {
    return UTL_rpt_failed_assert_ex_msg(fname, line, code, NULL);
}

int UTL_rpt_failed_assert_ex_msg(const char* fname, int line, int code, const char* format, ...) {
    utl_enter();
    va_list ap;
    va_start(ap, format);
    utl_format(format, ap);
    va_end(ap);
    utl_send(UTL_NTFCTN_ASSERT, fname, line, code, format != NULL ? msg_buffer : NULL);
    utl_leave();
    return 0;
}

int UTL_rpt_failed_assert_continue(const char* fname, int line) {
    return UTL_rpt_failed_assert_continue_ex(fname, line, 0);
}

int UTL_rpt_failed_assert_continue_ex(const char* fname, int line, int code) {
    utl_enter();
    utl_send(UTL_NTFCTN_ASSERT_CONTINUE, fname, line, code, NULL);
    utl_leave();
    return code;
}

int UTL_rpt_failed_assert_continue_msg(const char* fname, int line, const char* format, ...) {
    utl_enter();
    va_list ap;
    va_start(ap, format);
    utl_format(format, ap);
    va_end(ap);
    utl_send(UTL_NTFCTN_ASSERT_CONTINUE, fname, line, 0, format != NULL ? msg_buffer : NULL);
    utl_leave();
    return 0;
}
