/*
 * UTL_pub.h - reporting failed consistency checks.
 *
 * A report carries the source file and line to every listener registered on
 * UTL_ntfctn, then returns so that the caller can go on. Reports from
 * different threads are delivered one at a time; a report made from inside a
 * report on the same thread is fatal.
 */
#ifndef UTL_PUB_H
#define UTL_PUB_H

#include "KRV_pub_types.h"
#include "TSK_pub.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    UTL_NTFCTN_ASSERT_CONTINUE = 0,
    UTL_NTFCTN_ASSERT = 1,
    UTL_NTFCTN_CNT = 2
} UTL_ntfctn_type;

#define UTL_ASSERT_MSG_SZ    256
#define UTL_THREAD_NAME_ELEM 17

/* What a listener receives in UTL_ntfctn_info_type::data. It lives on the
 * reporter's stack: copy what you want to keep. */
typedef struct {
    int line_number;
    char* file_name;
    uint32 error_time;
    TSK_id_type task_id;
    unichar_t* thread_name;
    int code;
    const char* message;
} UTL_assert_ntfctn_type;

typedef struct {
    UTL_ntfctn_type type;
    void* data;
} UTL_ntfctn_info_type;

extern TSK_ntfctn_list_type UTL_ntfctn;

int UTL_rpt_failed_assert(const char* fname, int line);
int UTL_rpt_failed_assert_ex(const char* fname, int line, int code);
int UTL_rpt_failed_assert_ex_msg(const char* fname, int line, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int UTL_rpt_failed_assert_continue(const char* fname, int line);
int UTL_rpt_failed_assert_continue_ex(const char* fname, int line, int code);
int UTL_rpt_failed_assert_continue_msg(const char* fname, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* Reports when the condition does not hold, and evaluates to the condition. */
#define UTL_CHECK(cond) ((cond) ? 1 : (UTL_rpt_failed_assert(__FILE__, __LINE__), 0))

#ifdef __cplusplus
}
#endif

#endif /* UTL_PUB_H */
