/*
 * Wraps one task-layer semaphore: the constructor sets it up, the destructor destroys it, and
 * lock, unlock and tryLock reserve and release it.
 */
#include "tsk_Mutex.h"

namespace tsk {

Mutex::Mutex() {
    TSK_init_smphr(&mMutex);
    mMutex.name = "&mMutex";
}

Mutex::~Mutex() {
    TSK_dstry_smphr(&mMutex);
}

Mutex::Error_t Mutex::lock() const {
    TSK_reserve_smphr(&mMutex);
    return NO_MUTEX_ERROR;
}

Mutex::Error_t Mutex::unlock() const {
    TSK_release_smphr(&mMutex);
    return NO_MUTEX_ERROR;
}

Mutex::Error_t Mutex::tryLock() const {
    return TSK_reserve_avbl_smphr(&mMutex) ? NO_MUTEX_ERROR : UNKNOWN_ERROR;
}

} // namespace tsk
