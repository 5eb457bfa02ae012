/*
 * HWM_pub.h - the hardware module. On the desktop there is no hardware to
 * drive: every call is a stub that does nothing and reports failure or zero.
 */
#ifndef HWM_PUB_H
#define HWM_PUB_H

#include "KRV_pub_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HWM_SYSTEM = 0,
    HWM_RECEIVER = 1,
    HWM_COMM = 2,
    HWM_SYS_FORCE = 3,
    HWM_SYS_FACTORY = 4,
    HWM_SYS_ERROR = 5
} HWM_pwr_type;

void HWM_init(void);
void HWM_pwrdn(void);
void HWM_pwr_on(HWM_pwr_type command);

/* The real-time clock, in the platform's date-time; there is none here. */
boolean HWM_read_rtc(uint32* p_time);
boolean HWM_write_rtc(uint32 time);

uint32 HWM_int_begin(void);
void HWM_int_end(uint32 state);
void HWM_pwr_save(void);
void HWM_xfer_bb(void);
void HWM_xfer_ldr(void);

#ifdef __cplusplus
}
#endif

#endif /* HWM_PUB_H */
