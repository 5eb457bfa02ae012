/*
 * hwm_stubs.cpp - the desktop stand-in for the hardware module.
 */
#include "HWM_pub.h"

void HWM_init(void) {}

void HWM_pwrdn(void) {}

void HWM_pwr_on(HWM_pwr_type command) {
    (void)command;
}

// Always returns 0 and leaves *p_time unwritten.
boolean HWM_read_rtc(uint32* p_time) {
    (void)p_time;
    return 0;
}

// Stores nothing and returns 0.
boolean HWM_write_rtc(uint32 time) {
    (void)time;
    return 0;
}

// There is no interrupt state to save, so this returns 0, which HWM_int_end ignores.
uint32 HWM_int_begin(void) {
    return 0;
}

void HWM_int_end(uint32 state) {
    (void)state;
}

void HWM_pwr_save(void) {}

void HWM_xfer_bb(void) {}

void HWM_xfer_ldr(void) {}
