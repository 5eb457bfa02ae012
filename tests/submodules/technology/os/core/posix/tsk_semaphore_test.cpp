// Recursive semaphores: nesting, ownership, time-outs and cross-thread use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "rtl_capture.h"
#include "TSK_pub.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds elapsed on the steady clock since start.
long msSince(Clock::time_point start) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
        .count();
}

// Holds a semaphore on its own thread until told to let go.
class Holder {
public:
    // The thread reserves the semaphore, sets mHeld and then waits for mLetGo; the constructor
    // blocks until mHeld, so the semaphore is held by the other thread once construction returns.
    explicit Holder(TSK_smphr_type* smphr) : mSmphr(smphr) {
        mThread = std::thread([this] {
            TSK_reserve_smphr(mSmphr);
            {
                std::unique_lock<std::mutex> lock(mMutex);
                mHeld = true;
                mCond.notify_all();
                mCond.wait(lock, [this] { return mLetGo; });
            }
            // The release runs after the locked block is left, so it never holds mMutex while
            // giving up the semaphore.
            TSK_release_smphr(mSmphr);
        });
        std::unique_lock<std::mutex> lock(mMutex);
        mCond.wait(lock, [this] { return mHeld; });
    }
    // May be called more than once; the destructor calls it again before joining.
    void letGo() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mLetGo = true;
        }
        mCond.notify_all();
    }
    // Joining here makes the release finish before the semaphore, declared earlier in each test,
    // goes out of scope.
    ~Holder() {
        letGo();
        mThread.join();
    }

private:
    TSK_smphr_type* mSmphr;
    std::thread mThread;
    std::mutex mMutex;
    std::condition_variable mCond;
    bool mHeld = false;
    bool mLetGo = false;
};

TEST(Semaphore, TheOwnerMayNestReservations) {
    TSK_smphr_type smphr;
    TSK_init_smphr(&smphr);
    // Plain, timed and single-attempt reservations by the owner all nest, making the count 3.
    EXPECT_EQ(TSK_SUCCESS, TSK_reserve_smphr(&smphr));
    EXPECT_EQ(TSK_SUCCESS, TSK_reserve_smphr_wto(&smphr, 10));
    EXPECT_TRUE(TSK_reserve_avbl_smphr(&smphr));
    EXPECT_EQ(3u, smphr.rsrv_cnt);
    EXPECT_EQ(TSK_get_id(), smphr.owner_tsk);

    // The owner stays set until the count falls to zero.
    TSK_release_smphr(&smphr);
    TSK_release_smphr(&smphr);
    EXPECT_EQ(TSK_get_id(), smphr.owner_tsk);
    EXPECT_EQ(1u, smphr.rsrv_cnt);
    TSK_release_smphr(&smphr);
    EXPECT_EQ(nullptr, smphr.owner_tsk);
    EXPECT_EQ(0u, smphr.rsrv_cnt);
    TSK_dstry_smphr(&smphr);
}

TEST(Semaphore, AStaticSemaphoreBecomesRecursiveOnFirstUse) {
    // Defined as a static one is, but made afresh on each run of the test,
    // so that a repeated run starts from the same untouched state.
    const int line = __LINE__ + 1;
    // The static initialiser is applied to a new object; line names the line of this statement,
    // which the semaphore's name ends with.
    std::unique_ptr<TSK_smphr_type> made(new TSK_smphr_type TSK_SMPHR_STATIC_INIT);
    TSK_smphr_type& fresh = *made;
    EXPECT_EQ(0, fresh.recursive);
    EXPECT_EQ(TSK_SMPHR_SIG, fresh.sig);
    std::string name = fresh.name;
    EXPECT_NE(std::string::npos, name.find("tsk_semaphore_test.cpp: "));
    // The text after the last space in the name is the initialiser's line number.
    EXPECT_EQ(std::to_string(line), name.substr(name.rfind(' ') + 1));

    EXPECT_EQ(TSK_SUCCESS, TSK_reserve_smphr(&fresh));
    // The first reservation sets the recursive flag, so the second one nests.
    EXPECT_EQ(1, fresh.recursive);
    EXPECT_EQ(TSK_SUCCESS, TSK_reserve_smphr(&fresh));
    TSK_release_smphr(&fresh);
    TSK_release_smphr(&fresh);
    EXPECT_EQ(nullptr, fresh.owner_tsk);
    TSK_dstry_smphr(&fresh);
}

TEST(Semaphore, ASingleAttemptOnASemaphoreHeldElsewhereFailsAtOnce) {
    TSK_smphr_type smphr;
    TSK_init_smphr(&smphr);
    {
        Holder holder(&smphr);
        auto start = Clock::now();
        EXPECT_FALSE(TSK_reserve_avbl_smphr(&smphr));
        // A time-out of zero or less is a single attempt that returns TSK_TIMEOUT rather than
        // waiting.
        EXPECT_EQ(TSK_TIMEOUT, TSK_reserve_smphr_wto(&smphr, 0));
        EXPECT_EQ(TSK_TIMEOUT, TSK_reserve_smphr_wto(&smphr, -5));
        // The generous bound only detects a wait for the holder, which never lets go inside this
        // block.
        EXPECT_LT(msSince(start), 5000) << "did not wait for the holder";
        EXPECT_NE(TSK_get_id(), smphr.owner_tsk);
    }
    // Once the holder's scope has ended, its thread has released and been joined, so the semaphore
    // is free again.
    EXPECT_TRUE(TSK_reserve_avbl_smphr(&smphr));
    TSK_release_smphr(&smphr);
    TSK_dstry_smphr(&smphr);
}

TEST(Semaphore, ATimeOutReturnsAfterItsTime) {
    TSK_smphr_type smphr;
    TSK_init_smphr(&smphr);
    Holder holder(&smphr);
    for (sint32 ttw : {50, 120}) {
        auto start = Clock::now();
        EXPECT_EQ(TSK_TIMEOUT, TSK_reserve_smphr_wto(&smphr, ttw));
        long elapsed = msSince(start);
        // Each wait must last at least its time-out, less 5 ms for millisecond rounding.
        EXPECT_GE(elapsed, ttw - 5) << ttw;
        EXPECT_LT(elapsed, 10000) << ttw; // late under load, but not stuck
    }
    holder.letGo();
}

TEST(Semaphore, AWaiterGetsTheSemaphoreWhenTheHolderLetsGo) {
    TSK_smphr_type smphr;
    TSK_init_smphr(&smphr);
    Holder holder(&smphr);
    // -1 marks a waiter that has not yet returned from its reservation.
    std::atomic<int> timed{-1};
    std::atomic<int> forever{-1};
    std::atomic<long> timedAfter{0};
    auto start = Clock::now();
    std::thread timedWaiter([&] {
        timed = TSK_reserve_smphr_wto(&smphr, 5000);
        timedAfter = msSince(start);
        TSK_release_smphr(&smphr);
    });
    std::thread foreverWaiter([&] {
        forever = TSK_reserve_smphr(&smphr);
        TSK_release_smphr(&smphr);
    });
    TSK_suspend(100);
    // After 100 ms both waiters are still blocked behind the holder.
    EXPECT_EQ(-1, timed.load());
    EXPECT_EQ(-1, forever.load());
    holder.letGo();
    timedWaiter.join();
    foreverWaiter.join();
    EXPECT_EQ(TSK_SUCCESS, timed.load());
    EXPECT_EQ(TSK_SUCCESS, forever.load());
    // It got the semaphore (not a time-out) and only after the holder let
    // go, which was at least 100 ms after the start.
    EXPECT_GE(timedAfter.load(), 95);
    EXPECT_EQ(nullptr, smphr.owner_tsk);
}

// Four threads each nest two reservations 2000 times; counter is changed only while owned, so the
// total must be exactly 4 × 2000.
TEST(Semaphore, OwnershipIsCountedUnderContention) {
    TSK_smphr_type smphr;
    TSK_init_smphr(&smphr);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                TSK_reserve_smphr(&smphr);
                TSK_reserve_smphr(&smphr);
                EXPECT_EQ(TSK_get_id(), smphr.owner_tsk);
                counter++;
                TSK_release_smphr(&smphr);
                TSK_release_smphr(&smphr);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(8000, counter);
    EXPECT_EQ(nullptr, smphr.owner_tsk);
    EXPECT_EQ(0u, smphr.rsrv_cnt);
}

TEST(SemaphoreDeathTest, ReleasingASemaphoreNobodyHoldsIsFatal) {
    EXPECT_DEATH(
        {
            installPrintingTrap();
            TSK_smphr_type smphr;
            TSK_init_smphr(&smphr);
            TSK_release_smphr(&smphr);
        },
        "errnum=6E5D800B");
}

TEST(SemaphoreDeathTest, ASemaphoreWithABadSignatureIsFatal) {
    EXPECT_DEATH(
        {
            installPrintingTrap();
            TSK_smphr_type smphr;
            memset(&smphr, 0, sizeof(smphr));
            TSK_reserve_smphr(&smphr);
        },
        "errnum=6E5D8012");
}

} // namespace
