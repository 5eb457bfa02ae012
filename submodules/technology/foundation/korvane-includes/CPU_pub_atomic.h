/*
 * CPU_pub_atomic.h - processor-level atomic operations on 32-bit counters.
 *
 * Each operation is a single atomic instruction with a full barrier, so a
 * reference count changed here is safe to share between threads.
 */
#ifndef CPU_PUB_ATOMIC_H
#define CPU_PUB_ATOMIC_H

#include "KRV_pub_types.h"

typedef volatile sint32 CPU_atomic_sint32_type;

/* If *ptr equals old_val, store new_val. Returns what *ptr held before. */
static inline sint32 CPU_atomic_compare_and_exchange_s32(CPU_atomic_sint32_type* ptr,
                                                         sint32 old_val, sint32 new_val) {
    sint32 expected = old_val;
    __atomic_compare_exchange_n(ptr, &expected, new_val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

/* Adds value to *addend. Returns the new value. */
static inline sint32 CPU_atomic_adjust(CPU_atomic_sint32_type* addend, sint32 value) {
    return __atomic_add_fetch(addend, value, __ATOMIC_SEQ_CST);
}

static inline sint32 CPU_atomic_increment(CPU_atomic_sint32_type* p_val) {
    return CPU_atomic_adjust(p_val, 1);
}

static inline sint32 CPU_atomic_decrement(CPU_atomic_sint32_type* p_val) {
    return CPU_atomic_adjust(p_val, -1);
}

#endif /* CPU_PUB_ATOMIC_H */
