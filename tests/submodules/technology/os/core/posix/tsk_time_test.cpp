// The millisecond timer, sleep, and the time arithmetic under them.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tsk_int.h"
#include "TSK_pub.h"

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
        .count();
}

// A reading of the timer, with the monotonic clock read just before and
// just after it: however late the thread runs, the timer's moment lies
// between the two.
struct Bracketed {
    Clock::time_point before, after;
    uint32 timer;
};

Bracketed readTimer() {
    Bracketed b;
    b.before = Clock::now();
    b.timer = TSK_get_timer();
    b.after = Clock::now();
    return b;
}

long ms(Clock::duration d) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Bounds from the order of events, not from how fast this machine is: a
// stalled thread widens the bracket, it never breaks it.
TEST(Timer, StartsAtZeroAtPowerUpAndCountsMillisecondsAsTheClockDoes) {
    TSK_pwrdn();
    const Clock::time_point poweringUp = Clock::now();
    TSK_pwrp();
    const Bracketed first = readTimer();
    EXPECT_LE(first.timer, (uint32)ms(first.after - poweringUp) + 1);

    TSK_suspend(300);
    const Bracketed second = readTimer();
    const long counted = (long)(second.timer - first.timer);
    EXPECT_GE(counted, 300 - 1) << "a sleep of 300 ms";
    // The timer runs at the monotonic clock's rate: between the two
    // readings it counted no less than the clock surely saw, and no more
    // than the clock could have seen (a millisecond either way for the
    // counts' rounding).
    EXPECT_GE(counted, ms(second.before - first.after) - 1);
    EXPECT_LE(counted, ms(second.after - first.before) + 1);
    TSK_pwrdn();
}

TEST(Suspend, ZeroReturnsAtOnceAndOtherValuesSleepAtLeastThatLong) {
    // A thousand calls that each slept even a millisecond would take a
    // second; returning at once, they take microseconds, and even a busy
    // machine leaves a wide margin.
    auto start = Clock::now();
    for (int i = 0; i < 1000; i++) {
        TSK_suspend(0);
    }
    EXPECT_LT(msSince(start), 500);

    start = Clock::now();
    TSK_suspend(60);
    const long elapsed = msSince(start);
    EXPECT_GE(elapsed, 59);
    EXPECT_LT(elapsed, 10000);
}

void ignoreSignal(int) {}

TEST(Suspend, SignalsDoNotCutTheSleepShort) {
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = ignoreSignal; // no SA_RESTART: nanosleep sees EINTR
    sigaction(SIGUSR1, &action, &previous);

    pthread_t sleeper = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            pthread_kill(sleeper, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto start = Clock::now();
    TSK_suspend(200);
    long elapsed = msSince(start);
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_GE(elapsed, 199);
    EXPECT_LT(elapsed, 10000);
}

struct TimespecCase {
    timespec a, b, sum, difference;
    bool negative;
};

TEST(TimeArithmetic, AddAndSubtractNormaliseNanoseconds) {
    const TimespecCase cases[] = {
        {{1, 500000000}, {2, 600000000}, {4, 100000000}, {-2, 900000000}, true},
        {{5, 0}, {0, 1}, {5, 1}, {4, 999999999}, false},
        {{3, 999999999}, {0, 999999999}, {4, 999999998}, {3, 0}, false},
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}, false},
        {{2, 100}, {2, 200}, {4, 300}, {-1, 999999900}, true},
    };
    for (const auto& c : cases) {
        timespec r;
        timespec_add(&r, &c.a, &c.b);
        EXPECT_EQ(c.sum.tv_sec, r.tv_sec);
        EXPECT_EQ(c.sum.tv_nsec, r.tv_nsec);
        EXPECT_EQ(c.negative, (bool)timespec_subtract(&r, &c.a, &c.b));
        EXPECT_EQ(c.difference.tv_sec, r.tv_sec);
        EXPECT_EQ(c.difference.tv_nsec, r.tv_nsec);
    }
}

TEST(TimeArithmetic, AdjtimeAddsOrSubtractsMilliseconds) {
    timespec base = {10, 900000000};
    timespec out;
    tsk_posix_adjtime(&out, &base, 250);
    EXPECT_EQ(11, out.tv_sec);
    EXPECT_EQ(150000000, out.tv_nsec);
    tsk_posix_adjtime(&out, &base, -1950);
    EXPECT_EQ(8, out.tv_sec);
    EXPECT_EQ(950000000, out.tv_nsec);

    // Without a base it starts from the monotonic clock.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    tsk_posix_adjtime(&out, nullptr, 1000);
    timespec diff;
    EXPECT_FALSE(timespec_subtract(&diff, &out, &now));
    EXPECT_EQ(1, diff.tv_sec);
}

} // namespace
