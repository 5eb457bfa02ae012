/*
 * tsk_Mutex.h - a small lock class over one task-layer semaphore.
 *
 * The semaphore is recursive: the thread that holds the lock may take it
 * again, and must unlock once per lock.
 */
#ifndef TSK_MUTEX_H
#define TSK_MUTEX_H

#include "TSK_pub.h"

namespace tsk {

class Mutex {
public:
    enum Error_t {
        NO_MUTEX_ERROR = 0,
        UNKNOWN_ERROR = 1
    };

    Mutex();
    virtual ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Locking does not change what the object is, so a const reference can
    // be locked (as MutexLocker does).
    virtual Error_t lock() const;
    virtual Error_t unlock() const;
    // NO_MUTEX_ERROR when the lock was free (or already the caller's),
    // UNKNOWN_ERROR when another thread holds it.
    virtual Error_t tryLock() const;

private:
    mutable TSK_smphr_type mMutex;
};

class MutexLocker {
public:
    explicit MutexLocker(const Mutex& aMutex) : mMutex(aMutex) { mMutex.lock(); }
    ~MutexLocker() { mMutex.unlock(); }

    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    const Mutex& mMutex;
};

} // namespace tsk

#endif /* TSK_MUTEX_H */
