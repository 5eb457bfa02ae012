// Fatal runtime error reports: how the record is built, and that the process
// ends.
#include <gtest/gtest.h>

#include <string>

#include "rtl_capture.h"
#include "RTL_pub.h"
#include "TSK_pub.h"

namespace {

// Formats v as 16 uppercase, zero-padded hex digits, the width of each field in errmess.
std::string hex16(uintptr_t v) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%016llX", (unsigned long long)v);
    return buf;
}

TEST(RuntimeErrorRecord, AnErrorAtLineListsTheTaskThenTheValues) {
    RtlReport report = captureRtlReport([] {
        // RTL_rprt_err takes the error number, then the count of values that follow.
        RTL_rprt_err(RTL_ERR_AT_LINE, 4, (RTL_ptr_type)1, (RTL_ptr_type)2, (RTL_ptr_type)3,
                     (RTL_ptr_type)0xABCDEF0123456789ull);
    });
    ASSERT_TRUE(report.reported);
    EXPECT_EQ((RTL_errnum_t32)RTL_ERR_AT_LINE, report.record.errnum);
    // Expected text: the current task, then the four values, each as 16 hex digits separated by
    // commas.
    std::string expected = hex16((uintptr_t)TSK_get_id()) +
                           ",0000000000000001,"
                           "0000000000000002,0000000000000003,ABCDEF0123456789";
    EXPECT_EQ(expected, report.record.errmess);
    // r[0] holds the task and the values follow from r[1], so r[3] is the third value; r[5], past
    // the list, is 0.
    EXPECT_EQ((RTL_ptr_type)TSK_get_id(), report.regs.r[0]);
    EXPECT_EQ(3u, report.regs.r[3]);
    EXPECT_EQ(0u, report.regs.r[5]);
    EXPECT_NE(0u, report.record.saved_lr);
    EXPECT_NE(0u, report.record.saved_sp);
}

TEST(RuntimeErrorRecord, ArgsOnlyReportsTheReturnAddressButNoTask) {
    RtlReport report = captureRtlReport(
        [] { RTL_rprt_err(RTL_ERR_ARGS_ONLY, 2, (RTL_ptr_type)7, (RTL_ptr_type)8); });
    ASSERT_TRUE(report.reported);
    // For ARGS_ONLY, r[0] is the saved return address and the values follow; the text has three
    // fields, 3 × 16 digits plus 2 commas.
    EXPECT_EQ(report.record.saved_lr, report.regs.r[0]);
    EXPECT_EQ(7u, report.regs.r[1]);
    EXPECT_EQ(8u, report.regs.r[2]);
    EXPECT_EQ(3u * 16 + 2, strlen(report.record.errmess));

    report = captureRtlReport([] { RTL_rprt_err(RTL_ERR_PRINTF_W_TID, 1, (RTL_ptr_type)9); });
    // PRINTF_W_TID puts the task first, then the return address, then the value.
    EXPECT_EQ((RTL_ptr_type)TSK_get_id(), report.regs.r[0]);
    EXPECT_EQ(report.record.saved_lr, report.regs.r[1]);
    EXPECT_EQ(9u, report.regs.r[2]);
}

TEST(RuntimeErrorRecord, AProcessorExceptionTakesItsSavedRegistersFromTheList) {
    RtlReport report = captureRtlReport([] {
        RTL_rprt_err(RTL_ERR_HARD_FAULT, 17, (RTL_ptr_type)100, (RTL_ptr_type)101,
                     (RTL_ptr_type)102, (RTL_ptr_type)103, (RTL_ptr_type)104, (RTL_ptr_type)105,
                     (RTL_ptr_type)106, (RTL_ptr_type)107, (RTL_ptr_type)108, (RTL_ptr_type)109,
                     (RTL_ptr_type)110, (RTL_ptr_type)111, (RTL_ptr_type)112, (RTL_ptr_type)113,
                     (RTL_ptr_type)114, (RTL_ptr_type)115, (RTL_ptr_type)116);
    });
    ASSERT_TRUE(report.reported);
    // For a hard fault the values map straight to the registers: the first 16 go to r[0] to r[15]
    // and the 17th to cpsr, while the saved sp, lr and pc are values 14, 15 and 16.
    EXPECT_EQ(100u, report.regs.r[0]) << "no task for a processor exception";
    EXPECT_EQ(115u, report.regs.r[15]);
    EXPECT_EQ(116u, report.regs.cpsr);
    EXPECT_EQ(113u, report.record.saved_sp);
    EXPECT_EQ(114u, report.record.saved_lr);
    EXPECT_EQ(115u, report.record.saved_pc);
    // 17 fields do not fit in 252 characters: the text stops after the last
    // whole field that does (14 fields).
    std::string mess = report.record.errmess;
    // 14 fields, values 100 to 113, take 14 × 16 digits plus 13 commas, 237 characters, ending
    // with 113.
    EXPECT_EQ(14u * 16 + 13, mess.size());
    EXPECT_EQ(hex16(113), mess.substr(mess.size() - 16));
}

TEST(RuntimeErrorRecord, TheListNeverHoldsMoreThanSeventeenEntries) {
    RtlReport report = captureRtlReport([] {
        RTL_rprt_err(RTL_ERR_AT_LINE, 20, (RTL_ptr_type)1, (RTL_ptr_type)2, (RTL_ptr_type)3,
                     (RTL_ptr_type)4, (RTL_ptr_type)5, (RTL_ptr_type)6, (RTL_ptr_type)7,
                     (RTL_ptr_type)8, (RTL_ptr_type)9, (RTL_ptr_type)10, (RTL_ptr_type)11,
                     (RTL_ptr_type)12, (RTL_ptr_type)13, (RTL_ptr_type)14, (RTL_ptr_type)15,
                     (RTL_ptr_type)16, (RTL_ptr_type)17, (RTL_ptr_type)18, (RTL_ptr_type)19,
                     (RTL_ptr_type)20);
    });
    ASSERT_TRUE(report.reported);
    // The task plus 16 values fill the 17 entries: r[1] to r[15] hold 1 to 15, cpsr holds 16, and
    // values 17 to 20 are dropped.
    EXPECT_EQ(15u, report.regs.r[15]);
    EXPECT_EQ(16u, report.regs.cpsr);
    EXPECT_LT(strlen(report.record.errmess), (size_t)RTL_ERRMESS_SZ);
}

TEST(RuntimeErrorStack, IsReservedForTheFirstReport) {
    uint32* base = nullptr;
    uint32 size = 0;
    RTL_get_error_stack(&base, &size);
    EXPECT_NE(nullptr, base);
    // The error stack is already reserved, of size 4096, before any report is made.
    EXPECT_EQ(4096u, size);
}

TEST(RuntimeErrorDeathTest, WithoutATrapHandlerTheProcessAbortsSilently) {
    // With no trap handler installed the process aborts, and "^$" requires its output to be empty.
    EXPECT_EXIT(RTL_rprt_err(RTL_ERR_AT_LINE, 1, (RTL_ptr_type)1),
                ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST(RuntimeErrorDeathTest, TheTrapHandlerSeesTheRecordAndTheProcessStillEnds) {
    // The printed task field is matched as any 16 hex digits, since the child's task differs from
    // run to run.
    EXPECT_EXIT(
        {
            installPrintingTrap();
            RTL_rprt_err(RTL_ERR_AT_LINE, 4, (RTL_ptr_type)1, (RTL_ptr_type)2, (RTL_ptr_type)3,
                         (RTL_ptr_type)4);
        },
        ::testing::KilledBySignal(SIGABRT),
        "errnum=6E5D8017 errmess=[0-9A-F]{16},0000000000000001,0000000000000002,"
        "0000000000000003,0000000000000004\n");
}

} // namespace
