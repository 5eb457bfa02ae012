// The assertion reporter: what listeners receive, serialisation, nesting.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "rtl_capture.h"
#include "UTL_pub.h"

namespace {

// A copy of one notification, taken while the listener runs.
struct Received {
    UTL_ntfctn_type type;
    int line;
    std::string file;
    uint32 time;
    TSK_id_type task;
    std::u32string threadName;
    int code;
    // Kept apart from message so that a null message can be told from an empty one.
    bool hasMessage;
    std::string message;
};

class AssertListener : public ::testing::Test {
protected:
    void SetUp() override {
        // onAssert gets this fixture as its argument. The same workspace mWs is handed to
        // TSK_ntfctn_stop in TearDown, so the fixture owns it for as long as the listener is
        // registered.
        ASSERT_EQ(0, TSK_ntfctn_start(&UTL_ntfctn, &mWs, 0, &AssertListener::onAssert, this));
    }
    void TearDown() override { TSK_ntfctn_stop(&UTL_ntfctn, &mWs); }

    static void onAssert(void* p_info, void* p_arg) {
        auto* self = static_cast<AssertListener*>(p_arg);
        auto* info = static_cast<UTL_ntfctn_info_type*>(p_info);
        auto* n = static_cast<UTL_assert_ntfctn_type*>(info->data);
        // mInside counts the listeners running right now. A value other than 1 after the increment
        // means another report is still inside onAssert, and that is counted in mOverlaps.
        if (++self->mInside != 1) {
            self->mOverlaps++;
        }
        Received r;
        r.type = info->type;
        r.line = n->line_number;
        r.file = n->file_name;
        r.time = n->error_time;
        r.task = n->task_id;
        r.threadName = n->thread_name;
        r.code = n->code;
        r.hasMessage = n->message != nullptr;
        // A std::string cannot be built from a null pointer, so a missing message is stored as
        // empty and hasMessage records the difference.
        r.message = r.hasMessage ? n->message : "";
        self->mReceived.push_back(r);
        --self->mInside;
    }

    TSK_ntfctn_ws_type mWs{};
    std::vector<Received> mReceived;
    std::atomic<int> mInside{0};
    std::atomic<int> mOverlaps{0};
};

// Each byte goes through unsigned char before char32_t, so a byte above 127 becomes a code point
// from 128 to 255 rather than a sign-extended value. An ASCII task name then compares equal to the
// UTF-32 thread name.
std::u32string widen(const char* s) {
    std::u32string out;
    while (*s) {
        out += (char32_t)(unsigned char)*s++;
    }
    return out;
}

TEST(AssertReport, WithoutListenersItReturnsAndCanReportAgain) {
    EXPECT_EQ(0, UTL_rpt_failed_assert("x.c", 10));
    // A report left "in progress" would make the next one fatal.
    EXPECT_EQ(0, UTL_rpt_failed_assert("x.c", 11));
    // The continue variant returns the code it was given, 7, while the plain report returns 0.
    EXPECT_EQ(7, UTL_rpt_failed_assert_continue_ex("x.c", 12, 7));
}

TEST_F(AssertListener, AListenerReceivesTheReportWithTheTaskAndItsName) {
    // The timestamp is checked to fall within 1000 timer ticks of the call. The unsigned
    // subtraction at the check still works if the timer wraps in between.
    uint32 before = TSK_get_timer();
    EXPECT_EQ(0, UTL_rpt_failed_assert("x.c", 10));
    ASSERT_EQ(1u, mReceived.size());
    const Received& r = mReceived[0];
    EXPECT_EQ(UTL_NTFCTN_ASSERT, r.type);
    EXPECT_EQ(10, r.line);
    EXPECT_EQ("x.c", r.file);
    EXPECT_EQ(TSK_get_id(), r.task);
    char name[TSK_NAME_SZ];
    EXPECT_EQ(widen(TSK_get_name(TSK_get_id(), name, sizeof(name))), r.threadName);
    EXPECT_LE(r.time - before, 1000u);
    EXPECT_EQ(0, r.code);
    EXPECT_FALSE(r.hasMessage);
}

// The thread is started with std::thread, not through the task layer. Reporting from it creates a
// task, and TSK_get_id afterwards returns that same task. The name set with pthread_setname_np is
// 12 characters, within Linux's 15-character limit.
TEST_F(AssertListener, AThreadTheLayerHasNotMetGetsATaskOnTheSpot) {
    TSK_id_type seen = nullptr;
    std::thread fresh([&] {
        pthread_setname_np(pthread_self(), "fresh-worker");
        UTL_rpt_failed_assert("y.c", 20);
        seen = TSK_get_id();
    });
    fresh.join();
    ASSERT_EQ(1u, mReceived.size());
    EXPECT_EQ(seen, mReceived[0].task);
    EXPECT_EQ(U"fresh-worker", mReceived[0].threadName);
}

TEST_F(AssertListener, VariantsCarryTheirTypeCodeAndMessage) {
    EXPECT_EQ(0, UTL_rpt_failed_assert_ex("a.c", 1, 5));
    EXPECT_EQ(0, UTL_rpt_failed_assert_ex_msg("b.c", 2, 6, "bad %s %d", "value", 42));
    EXPECT_EQ(0, UTL_rpt_failed_assert_continue("c.c", 3));
    // The ex variant returns 0 whatever its code, while continue_ex returns its code, here 9.
    EXPECT_EQ(9, UTL_rpt_failed_assert_continue_ex("d.c", 4, 9));
    EXPECT_EQ(0, UTL_rpt_failed_assert_continue_msg("e.c", 5, "n=%u", 3u));

    ASSERT_EQ(5u, mReceived.size());
    struct Expect {
        UTL_ntfctn_type type;
        const char* file;
        int code;
        const char* message; // null: none
    } expected[] = {
        {UTL_NTFCTN_ASSERT, "a.c", 5, nullptr},
        {UTL_NTFCTN_ASSERT, "b.c", 6, "bad value 42"},
        {UTL_NTFCTN_ASSERT_CONTINUE, "c.c", 0, nullptr},
        {UTL_NTFCTN_ASSERT_CONTINUE, "d.c", 9, nullptr},
        {UTL_NTFCTN_ASSERT_CONTINUE, "e.c", 0, "n=3"},
    };
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(expected[i].type, mReceived[i].type) << i;
        EXPECT_EQ(expected[i].file, mReceived[i].file) << i;
        EXPECT_EQ((int)i + 1, mReceived[i].line) << i;
        EXPECT_EQ(expected[i].code, mReceived[i].code) << i;
        EXPECT_EQ(expected[i].message != nullptr, mReceived[i].hasMessage) << i;
        if (expected[i].message != nullptr) {
            EXPECT_EQ(expected[i].message, mReceived[i].message) << i;
        }
    }
}

TEST_F(AssertListener, ALongMessageIsCutTo255Characters) {
    std::string longText(400, 'm');
    // The 400-character text goes through "%s", so it is never read as a format string. Only its
    // first 255 characters arrive.
    UTL_rpt_failed_assert_ex_msg("f.c", 1, 0, "%s", longText.c_str());
    ASSERT_EQ(1u, mReceived.size());
    EXPECT_EQ(std::string(255, 'm'), mReceived[0].message);
}

// Four threads each send 200 reports, 800 in all. Each report carries its thread in the code and
// its index in the line. A message that does not match its own code and line would therefore show
// text mixed between concurrent reports.
TEST_F(AssertListener, ReportsFromManyThreadsAreDeliveredOneAtATime) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; i++) {
                UTL_rpt_failed_assert_ex_msg("g.c", i, t, "thread %d report %d", t, i);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(800u, mReceived.size());
    EXPECT_EQ(0, mOverlaps.load());
    for (const auto& r : mReceived) {
        EXPECT_EQ("thread " + std::to_string(r.code) + " report " + std::to_string(r.line),
                  r.message);
    }
}

// This listener reports again while the outer report is still being delivered.
void reportAgain(void*, void*) {
    UTL_rpt_failed_assert("nested.c", 2);
}

TEST(AssertReportDeathTest, AReportFromInsideAReportIsFatal) {
    // The body runs in a child process, which must die with output matching the error number. The
    // workspace is static so that it stays valid while reportAgain is registered.
    EXPECT_DEATH(
        {
            installPrintingTrap();
            static TSK_ntfctn_ws_type ws;
            TSK_ntfctn_start(&UTL_ntfctn, &ws, 0, reportAgain, nullptr);
            UTL_rpt_failed_assert("outer.c", 1);
        },
        "errnum=6E5D8009");
}

} // namespace
