#include "rtl_capture.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

namespace {

thread_local sigjmp_buf* tJumpBack;
thread_local RtlReport* tReport;

void jumpingTrap(RTL_rt_error_type* p_err, RTL_rt_registers_type* p_regs) {
    tReport->reported = true;
    memcpy(&tReport->record, p_err, sizeof(*p_err));
    memcpy(&tReport->regs, p_regs, sizeof(*p_regs));
    siglongjmp(*tJumpBack, 1);
}

void printingTrap(RTL_rt_error_type* p_err, RTL_rt_registers_type*) {
    fprintf(stderr, "errnum=%08X errmess=%s\n", (unsigned)p_err->errnum, p_err->errmess);
    fflush(stderr);
}

} // namespace

RtlReport captureRtlReport(const std::function<void()>& call) {
    RtlReport report;
    sigjmp_buf jumpBack;
    tJumpBack = &jumpBack;
    tReport = &report;
    RTL_set_rt_trap_cb(jumpingTrap);
    if (sigsetjmp(jumpBack, 0) == 0) {
        call();
    }
    RTL_set_rt_trap_cb(nullptr);
    tJumpBack = nullptr;
    tReport = nullptr;
    return report;
}

void installPrintingTrap() {
    RTL_set_rt_trap_cb(printingTrap);
}
