// tsk::Mutex and tsk::MutexLocker over a task-layer semaphore.
#include <gtest/gtest.h>

#include <thread>

#include "tsk_Mutex.h"

namespace {

// Tries the mutex once from a new thread, unlocks it if that succeeded so the mutex is left as it
// was, and returns the result of the attempt.
tsk::Mutex::Error_t tryFromAnotherThread(const tsk::Mutex& mutex) {
    tsk::Mutex::Error_t result = tsk::Mutex::NO_MUTEX_ERROR;
    std::thread other([&] {
        result = mutex.tryLock();
        if (result == tsk::Mutex::NO_MUTEX_ERROR) {
            mutex.unlock();
        }
    });
    other.join();
    return result;
}

TEST(TskMutex, IsRecursiveAndExcludesOtherThreads) {
    tsk::Mutex mutex;
    // This thread takes three nested holds; the other thread is refused until all three are
    // undone.
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, mutex.lock());
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, mutex.lock());
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, mutex.tryLock());
    EXPECT_EQ(tsk::Mutex::UNKNOWN_ERROR, tryFromAnotherThread(mutex));
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, mutex.unlock());
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, mutex.unlock());
    EXPECT_EQ(tsk::Mutex::UNKNOWN_ERROR, tryFromAnotherThread(mutex));
    mutex.unlock();
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, tryFromAnotherThread(mutex));
}

TEST(TskMutex, TheLockerHoldsTheMutexForItsScope) {
    const tsk::Mutex mutex;
    {
        // The locker holds the mutex until the end of this block, even on a const Mutex.
        tsk::MutexLocker locker(mutex);
        EXPECT_EQ(tsk::Mutex::UNKNOWN_ERROR, tryFromAnotherThread(mutex));
    }
    EXPECT_EQ(tsk::Mutex::NO_MUTEX_ERROR, tryFromAnotherThread(mutex));
}

} // namespace
