/*
 * Helpers for fatal error reports in tests.
 *
 * captureRtlReport() runs a call that reports a fatal error and hands back
 * the record the trap handler saw, in-process: the handler jumps back out
 * instead of letting the process end.
 *
 * installPrintingTrap() is for death tests: the handler prints the record to
 * standard error ("errnum=XXXXXXXX errmess=...") before the process ends, so
 * the test can match it.
 */
#ifndef TAVISTO_TESTS_RTL_CAPTURE_H
#define TAVISTO_TESTS_RTL_CAPTURE_H

#include <functional>

#include "RTL_pub.h"

struct RtlReport {
    bool reported = false;
    RTL_rt_error_type record{};
    RTL_rt_registers_type regs{};
};

RtlReport captureRtlReport(const std::function<void()>& call);

void installPrintingTrap();

#endif
