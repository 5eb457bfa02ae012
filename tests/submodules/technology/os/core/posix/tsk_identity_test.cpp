// Task identity: adoption of foreign threads, names, and freeing on exit.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tsk_int.h"
#include "tsk_posix.h"
#include "TSK_pub.h"

namespace {

// Fills a 64-byte buffer with 'X' before TSK_get_name writes into it, so unwritten bytes show up;
// max is passed through as the limit.
std::string taskName(TSK_id_type id, uint32 max = TSK_NAME_SZ) {
    char buf[64];
    memset(buf, 'X', sizeof(buf));
    TSK_get_name(id, buf, max);
    return buf;
}

TEST(TaskIdentity, AdoptsAThreadOnFirstUseAndFreesItWhenItEnds) {
    // Destroy count before the worker starts, so its exit can be seen as exactly one more destroy.
    uint32 destroysBefore = tsk_n_destroys();
    TSK_id_type first = nullptr;
    TSK_id_type second = nullptr;
    std::string name;
    std::string userName;
    uint32 sig = 0;
    TSK_run_state_t8 state = 0xFF;

    std::thread worker([&] {
        // The thread is named through pthread before it has any task, so the name read below is
        // the one the adopted task took from its thread.
        pthread_setname_np(pthread_self(), "decoder-7");
        // The first call adopts the thread and the second must return the same record.
        first = TSK_get_id();
        second = TSK_get_id();
        name = taskName(first);
        // The user data's p_name holds the same name as the task record.
        userName = static_cast<TSK_user_data_cmmn_type*>(first->user_data)->p_name;
        sig = first->sig;
        state = first->run_state;
        EXPECT_TRUE(tsk_task_is_active(first));
        // The task's POSIX thread-local data records the handle of the thread that adopted it.
        EXPECT_EQ(pthread_self(), tsk_posix_tls(first)->thread_hndl);
    });
    worker.join();

    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    EXPECT_EQ("decoder-7", name);
    EXPECT_EQ("decoder-7", userName);
    EXPECT_EQ(TSK_TCB_SIG, sig);
    EXPECT_EQ(TSK_RS_IN_LIST, state);
    // The record is gone with its thread.
    EXPECT_FALSE(tsk_task_is_active(first));
    EXPECT_EQ(destroysBefore + 1, tsk_n_destroys());
}

TEST(TaskIdentity, ManyThreadsAdoptedAtOnceAreAllFreed) {
    // Adopts the main thread beforehand so its own record does not change the active count taken
    // next.
    TSK_get_id();
    uint32 activeBefore = tsk_active_task_count();
    uint32 createsBefore = tsk_n_creates();
    std::vector<std::thread> threads;
    std::vector<TSK_id_type> ids(16, nullptr);
    std::atomic<size_t> adopted{0};
    for (size_t i = 0; i < ids.size(); i++) {
        // Each thread writes only its own slot of ids, so the threads share no element.
        threads.emplace_back([&ids, &adopted, i] {
            ids[i] = TSK_get_id();
            adopted++;
            // Stay alive until every thread has its task, so that no record
            // is freed and reused while the others adopt.
            while (adopted < ids.size()) {
                // Sleeps a millisecond between checks rather than spinning.
                TSK_suspend(1);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (size_t i = 0; i < ids.size(); i++) {
        EXPECT_NE(nullptr, ids[i]);
        for (size_t j = 0; j < i; j++) {
            // Every pair is compared, so all 16 records are distinct.
            EXPECT_NE(ids[i], ids[j]);
        }
    }
    // Sixteen records were created, and the active count is back where it was because each was
    // freed when its thread ended.
    EXPECT_EQ(createsBefore + ids.size(), tsk_n_creates());
    EXPECT_EQ(activeBefore, tsk_active_task_count());
}

TEST(TaskIdentity, TheMainThreadKeepsOneTask) {
    TSK_id_type id = TSK_get_id();
    ASSERT_NE(nullptr, id);
    EXPECT_EQ(id, TSK_get_id());
    EXPECT_TRUE(tsk_task_is_active(id));
}

struct NameCase {
    const char* what;
    std::vector<uint8_t> bytes; // the name as stored in memory, terminator included
    const char* expected;
};

// Emits every character up to and including the terminator as four bytes in host byte order.
std::vector<uint8_t> utf32(const char32_t* s) {
    std::vector<uint8_t> out;
    do {
        uint32_t c = *s;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&c);
        out.insert(out.end(), p, p + 4);
    } while (*s++ != 0);
    return out;
}

// Same as utf32, with two bytes per unit.
std::vector<uint8_t> utf16(const char16_t* s) {
    std::vector<uint8_t> out;
    do {
        uint16_t c = *s;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&c);
        out.insert(out.end(), p, p + 2);
    } while (*s++ != 0);
    return out;
}

std::vector<uint8_t> bytes8(const char* s) {
    // The terminator is included, as in the other encoders.
    return std::vector<uint8_t>(s, s + strlen(s) + 1);
}

TEST(TaskNames, WidthIsJudgedFromTheFirstBytes) {
    // At most 15 characters are kept whatever the width, and UTF-32 input keeps only the low byte
    // of each element, so U+0141 becomes 0x41; four zero bytes give an empty name.
    const NameCase cases[] = {
        {"UTF-32 abc", utf32(U"abc"), "abc"},
        {"UTF-16 abc", utf16(u"abc"), "abc"},
        {"8-bit abc", bytes8("abc"), "abc"},
        {"20 8-bit characters keep 15", bytes8("abcdefghijklmnopqrst"), "abcdefghijklmno"},
        {"16 8-bit characters keep 15", bytes8("abcdefghijklmnop"), "abcdefghijklmno"},
        {"15 8-bit characters are kept", bytes8("abcdefghijklmno"), "abcdefghijklmno"},
        {"20 UTF-32 characters keep 15", utf32(U"ABCDEFGHIJKLMNOPQRST"), "ABCDEFGHIJKLMNO"},
        {"UTF-32 keeps the low byte", utf32(U"x\u0141"), "x\x41"},
        {"empty 8-bit name", std::vector<uint8_t>(4, 0), ""},
    };
    TSK_tcb_type tcb;
    for (const auto& c : cases) {
        // The record is filled with 0x55 before each case, so a name left unwritten or
        // unterminated would not compare equal.
        memset(&tcb, 0x55, sizeof(tcb));
        tsk_set_name(&tcb, c.bytes.data());
        EXPECT_STREQ(c.expected, tcb.name) << c.what;
    }
    tsk_set_name(&tcb, nullptr);
    EXPECT_STREQ("???", tcb.name);
}

TEST(TaskNames, GetNameCopiesAtMostMaxMinusOneCharacters) {
    TSK_tcb_type tcb;
    tsk_set_name(&tcb, "abcdefghijklmnopqrst");
    // max counts the terminator: 4 gives three characters, 1 gives only the terminator, and 16 or
    // more give all 15 stored characters.
    EXPECT_EQ("abc", taskName(&tcb, 4));
    EXPECT_EQ("", taskName(&tcb, 1));
    EXPECT_EQ("abcdefghijklmno", taskName(&tcb, 16));
    EXPECT_EQ("abcdefghijklmno", taskName(&tcb, 200));

    char untouched[4] = {'k', 'e', 'e', 'p'};
    // With max 0 nothing is written, not even a terminator.
    TSK_get_name(&tcb, untouched, 0);
    EXPECT_EQ('k', untouched[0]);
}

} // namespace
