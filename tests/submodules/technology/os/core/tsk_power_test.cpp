// Power-up and power-down of the task layer and its background task.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tsk_int.h"
#include "TSK_pub.h"

namespace {

// Names of this process's threads as the kernel knows them.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

int countThreadsNamed(const std::string& name) {
    int n = 0;
    for (const auto& t : threadNames()) {
        n += t == name;
    }
    return n;
}

// The new thread names itself once it runs; give it time to get there.
int waitForThreadsNamed(const std::string& name, int expected) {
    int n = countThreadsNamed(name);
    for (int i = 0; i < 200 && n != expected; i++) {
        TSK_suspend(10);
        n = countThreadsNamed(name);
    }
    return n;
}

TEST(TaskPower, PowerUpStartsTheBackgroundTaskAndPowerDownEndsIt) {
    TSK_pwrp();
    TSK_pwrp(); // a second call while powered changes nothing
    TSK_id_type bkgd = TSK_bkgd_id;
    ASSERT_NE(nullptr, bkgd);
    char name[TSK_NAME_SZ];
    EXPECT_STREQ("TSK bkgd", TSK_get_name(bkgd, name, sizeof(name)));
    EXPECT_EQ(TSK_RS_RUNNING, bkgd->run_state);
    EXPECT_EQ(0, bkgd->init_pr);
    EXPECT_EQ(0, bkgd->crnt_pr);
    EXPECT_NE(0u, bkgd->flgs & TSK_FLG_JOINABLE);
    EXPECT_TRUE(tsk_task_is_active(bkgd));
    EXPECT_EQ(1, waitForThreadsNamed("TSK bkgd", 1));

    uint32 destroys = tsk_n_destroys();
    TSK_pwrdn();
    EXPECT_EQ(nullptr, TSK_bkgd_id);
    EXPECT_FALSE(tsk_task_is_active(bkgd));
    EXPECT_EQ(destroys + 1, tsk_n_destroys());
    EXPECT_EQ(0, countThreadsNamed("TSK bkgd"));
    TSK_pwrdn(); // already down: nothing to do
}

TEST(TaskPower, TheLayerCanBePoweredUpAgainAfterAPowerDown) {
    for (int cycle = 0; cycle < 3; cycle++) {
        // The timer starts again from zero: it cannot have counted more
        // than the monotonic clock saw from before the power-up.
        const auto before = std::chrono::steady_clock::now();
        TSK_pwrp();
        TSK_init();
        ASSERT_NE(nullptr, TSK_bkgd_id) << cycle;
        const uint32 timer = TSK_get_timer();
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - before);
        EXPECT_LE(timer, (uint32)since.count() + 1) << cycle;
        TSK_pwrdn();
        EXPECT_EQ(nullptr, TSK_bkgd_id);
    }
}

// The trace output is decided once per process, so each case runs in a
// process of its own.
void powerCycleWithTrace(const char* value) {
    if (value != nullptr) {
        setenv("TSK_DEBUG", value, 1);
    } else {
        unsetenv("TSK_DEBUG");
    }
    dup2(STDERR_FILENO, STDOUT_FILENO); // one stream for the test to read
    TSK_pwrp();
    TSK_pwrdn();
    fprintf(stdout, "end\n");
    fflush(stdout);
    _exit(0);
}

TEST(TaskPowerDeathTest, TskDebugTracesThePriorityRangeAndThreadCreation) {
    const char* expected =
        "^pwrp: using Posix thread priorities from range \\[-?[0-9]+ \\.\\.\\. -?[0-9]+\\]\n"
        "Creating thread TSK bkgd\nend\n$";
    EXPECT_EXIT(powerCycleWithTrace("1"), ::testing::ExitedWithCode(0), expected);
    EXPECT_EXIT(powerCycleWithTrace("yes"), ::testing::ExitedWithCode(0), expected);
}

TEST(TaskPowerDeathTest, WithoutTskDebugThereIsNoTrace) {
    EXPECT_EXIT(powerCycleWithTrace(nullptr), ::testing::ExitedWithCode(0), "^end\n$");
    EXPECT_EXIT(powerCycleWithTrace("true"), ::testing::ExitedWithCode(0), "^end\n$");
}

} // namespace
