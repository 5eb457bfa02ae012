// The output folder changes all at once or not at all, even when a run is
// killed in the middle of it.
#include "cvt_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Every entry of a folder: files with their bytes, folders marked.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        out[name] = entry.is_directory() ? "<folder>" : readFile(entry.path().string());
    }
    return out;
}

// A process id that has just ended.
pid_t deadPid() {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    return pid;
}

class OutputFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // a.bin and c.tvm are replaced, b.bin is new: every step taken per
        // file is taken for more than one file, and the two kinds mix.
        writeFile(mDir.file("a.bin"), "old a");
        writeFile(mDir.file("c.tvm"), "old c");
        writeFile(mDir.file("keep.txt"), "not ours");
        mBefore = snapshot(mDir.path());
    }

    // Stages new a.bin, b.bin and c.tvm in a transaction.
    void stageAll(cvt::FolderTransaction& t) {
        std::string error;
        ASSERT_TRUE(t.open(error)) << error;
        for (const char* name : {"a.bin", "b.bin", "c.tvm"}) {
            writeFile(t.stage(name), std::string("new ") + name);
        }
    }

    using Step = cvt::FolderTransaction::Step;
    using StepAt = std::pair<Step, size_t>;

    // The steps a commit of a.bin, b.bin (new) and c.tvm takes,
    // as the transaction itself reports them; the folder is put back after.
    std::vector<StepAt> commitSteps() {
        std::vector<StepAt> steps;
        {
            cvt::FolderTransaction t(mDir.path());
            stageAll(t);
            t.beforeStep = [&](Step step, size_t k) {
                steps.emplace_back(step, k);
                return false;
            };
            std::string error;
            EXPECT_TRUE(t.commit(error)) << error;
        }
        restore();
        return steps;
    }

    // The folder as SetUp left it.
    void restore() {
        for (const auto& entry : fs::directory_iterator(mDir.path())) {
            fs::remove_all(entry.path());
        }
        for (const auto& [name, bytes] : mBefore) {
            writeFile(mDir.file(name), bytes);
        }
    }

    // A run in a child process that stages a.bin, b.bin and c.tvm and dies
    // just before step `at` of its commit (null: before the commit). False
    // when the child did not die where it was told to.
    bool runKilledAt(const StepAt* killAt) {
        const pid_t child = fork();
        if (child == 0) {
            cvt::FolderTransaction t(mDir.path());
            stageAll(t);
            if (killAt == nullptr) {
                _exit(0);
            }
            const StepAt at = *killAt;
            t.beforeStep = [at](Step step, size_t k) {
                if (StepAt(step, k) == at) {
                    _exit(0);
                }
                return false;
            };
            std::string error;
            t.commit(error);
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static std::string describe(StepAt at) {
        return std::string("before \"") + cvt::FolderTransaction::stepName(at.first) + "\", file " +
               std::to_string(at.second);
    }

    // The folder after the commit of stageAll.
    std::map<std::string, std::string> after() const {
        return {{"a.bin", "new a.bin"},
                {"b.bin", "new b.bin"},
                {"c.tvm", "new c.tvm"},
                {"keep.txt", "not ours"}};
    }

    TempDir mDir;
    std::map<std::string, std::string> mBefore;
};

TEST_F(OutputFolder, ACommitReplacesAndAddsAndLeavesNothingElse) {
    cvt::FolderTransaction t(mDir.path());
    stageAll(t);
    std::string error;
    ASSERT_TRUE(t.commit(error)) << error;
    const std::map<std::string, std::string> want = {{"a.bin", "new a.bin"},
                                                     {"b.bin", "new b.bin"},
                                                     {"c.tvm", "new c.tvm"},
                                                     {"keep.txt", "not ours"}};
    EXPECT_EQ(snapshot(mDir.path()), want);
}

TEST_F(OutputFolder, ABlockedNameOrALostFileLeavesTheFolderAsItWas) {
    // The last name is a folder: refused before anything moves.
    {
        fs::remove(mDir.file("c.tvm"));
        fs::create_directory(mDir.file("c.tvm"));
        writeFile(mDir.file("c.tvm/inside"), "x");
        const auto before = snapshot(mDir.path());
        cvt::FolderTransaction t(mDir.path());
        stageAll(t);
        std::string error;
        EXPECT_FALSE(t.commit(error));
        EXPECT_NE(error.find("c.tvm: cannot be written"), std::string::npos) << error;
        EXPECT_EQ(snapshot(mDir.path()), before);
        EXPECT_EQ(readFile(mDir.file("c.tvm/inside")), "x");
        restore();
    }
    // A rename fails after the first file has switched: undone.
    {
        cvt::FolderTransaction t(mDir.path());
        stageAll(t);
        fs::remove(t.stage("b.bin"));
        std::string error;
        EXPECT_FALSE(t.commit(error));
        EXPECT_NE(error.find("b.bin: cannot be written"), std::string::npos) << error;
        EXPECT_EQ(snapshot(mDir.path()), mBefore);
    }
}

// The steps come from the transaction itself: whatever step is added to
// a commit is killed at and failed at below.
TEST_F(OutputFolder, ACommitTakesEachStepOncePerFileAsItSays) {
    const std::vector<StepAt> steps = commitSteps();
    const std::vector<StepAt> want = {
        {Step::CreateJournal, 0}, {Step::WriteJournal, 0}, {Step::SyncJournal, 0},
        {Step::MoveAside, 0},     {Step::MoveIn, 0},       {Step::MoveIn, 1},
        {Step::MoveAside, 2},     {Step::MoveIn, 2},       {Step::RemoveJournal, 0},
        {Step::RemoveOld, 0},     {Step::RemoveOld, 2},
    };
    EXPECT_EQ(steps, want);
}

// A kill just before each step of the switch-over, and with the files
// only staged: the next run finds the old conversion whole, or (once the
// journal is gone) the new one, and nothing of the dead run.
TEST_F(OutputFolder, AKillAtAnyPointIsUndoneByTheNextRun) {
    const std::vector<StepAt> points = commitSteps();
    for (size_t i = 0; i <= points.size(); i++) {
        // The last point: killed once staged, before its commit began.
        const StepAt* at = i < points.size() ? &points[i] : nullptr;
        SCOPED_TRACE(at == nullptr ? std::string("before the commit") : describe(*at));
        ASSERT_TRUE(runKilledAt(at));
        EXPECT_NE(snapshot(mDir.path()), after()); // the dead run left its files

        cvt::FolderTransaction next(mDir.path());
        std::string error;
        ASSERT_TRUE(next.open(error)) << error;
        const bool counted = at != nullptr && at->first == Step::RemoveOld;
        EXPECT_EQ(snapshot(mDir.path()), counted ? after() : mBefore);
        restore();
    }
}

// A failure injected at each step: up to the journal's removal the folder
// is the old conversion, whole; after it the new one (an old file that
// could not be removed is left for the next run to tidy).
TEST_F(OutputFolder, AFailureAtEveryStepLeavesOneConversionWhole) {
    for (const StepAt& at : commitSteps()) {
        SCOPED_TRACE(describe(at));
        cvt::FolderTransaction t(mDir.path());
        stageAll(t);
        t.beforeStep = [&](Step step, size_t k) { return StepAt(step, k) == at; };
        std::string error;
        if (at.first == Step::RemoveOld) {
            EXPECT_TRUE(t.commit(error)) << error;
            auto left = snapshot(mDir.path());
            const bool first = at.second == 0;
            const std::string old =
                ".tavisto-" + std::to_string(getpid()) + (first ? "-a.bin.old" : "-c.tvm.old");
            EXPECT_EQ(left[old], first ? "old a" : "old c");
            left.erase(old);
            EXPECT_EQ(left, after());
        } else {
            EXPECT_FALSE(t.commit(error));
            EXPECT_NE(error.find("cannot be"), std::string::npos) << error;
            EXPECT_EQ(snapshot(mDir.path()), mBefore);
        }
        restore();
    }
}

// Run A dies at each step of its switch-over while run B, into the same
// folder, is still converting: B undoes A (or, when A's change already
// counted, keeps it) before its own files move, and a later run finds
// both whole.
TEST_F(OutputFolder, ARunKilledBesideALiveRunIsUndoneBeforeThatRunCommits) {
    for (const StepAt& at : commitSteps()) {
        SCOPED_TRACE(describe(at));
        cvt::FolderTransaction b(mDir.path());
        std::string error;
        ASSERT_TRUE(b.open(error)) << error;
        writeFile(b.stage("a.bin"), "b's a");
        writeFile(b.stage("d.tvm"), "b's d");
        ASSERT_TRUE(runKilledAt(&at)); // run A
        ASSERT_TRUE(b.commit(error)) << error;
        std::map<std::string, std::string> want = {
            {"a.bin", "b's a"}, {"c.tvm", "old c"}, {"d.tvm", "b's d"}, {"keep.txt", "not ours"}};
        if (at.first == Step::RemoveOld) {
            want["b.bin"] = "new b.bin";
            want["c.tvm"] = "new c.tvm";
        }
        EXPECT_EQ(snapshot(mDir.path()), want);
        cvt::FolderTransaction later(mDir.path());
        ASSERT_TRUE(later.open(error)) << error;
        EXPECT_EQ(snapshot(mDir.path()), want);
        restore();
    }
}

// Links planted at the staged names, a staged file swapped for a link, and
// journals no run of ours wrote: nothing outside is written through, and
// nothing of the user's is touched.
TEST_F(OutputFolder, PlantedLinksAndJournalsAreNeverActedOn) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    writeFile(victim, "outside");
    const std::string own = ".tavisto-" + std::to_string(getpid()) + "-";
    ASSERT_EQ(0, symlink(victim.c_str(), mDir.file(own + "a.bin.new").c_str()));
    {
        cvt::FolderTransaction t(mDir.path());
        stageAll(t);
        std::string error;
        ASSERT_TRUE(t.commit(error)) << error;
        EXPECT_EQ("new a.bin", readFile(mDir.file("a.bin")));
        EXPECT_FALSE(fs::is_symlink(mDir.file("a.bin")));
        EXPECT_EQ("outside", readFile(victim));
    }
    const auto committed = snapshot(mDir.path());
    {
        cvt::FolderTransaction t(mDir.path());
        std::string error;
        ASSERT_TRUE(t.open(error)) << error;
        const std::string staged = t.stage("a.bin");
        writeFile(staged, "newer a");
        fs::remove(staged);
        ASSERT_EQ(0, symlink(victim.c_str(), staged.c_str()));
        EXPECT_FALSE(t.commit(error));
        EXPECT_NE(error.find("replaced by another program"), std::string::npos) << error;
        EXPECT_EQ("outside", readFile(victim));
    }
    EXPECT_EQ(snapshot(mDir.path()), committed);
    // Journals of a dead run: one naming a user's file, one naming an
    // output with nothing of its run beside it.
    writeFile(mDir.file("notes.txt"), "a user's");
    const std::string dead = std::to_string(deadPid());
    writeFile(mDir.file(".tavisto-" + dead + ".journal"), std::string("0notes.txt\0", 11));
    const std::string other = std::to_string(deadPid());
    writeFile(mDir.file(".tavisto-" + other + ".journal"), std::string("0a.bin\0", 7));
    cvt::FolderTransaction t(mDir.path());
    std::string error;
    ASSERT_TRUE(t.open(error)) << error;
    EXPECT_EQ("a user's", readFile(mDir.file("notes.txt")));
    EXPECT_EQ("new a.bin", readFile(mDir.file("a.bin")));
}

TEST(OutputFolderTidying, OnlyDeadRunsFilesAreTidiedAway) {
    TempDir top;
    const std::string folder = top.file("out");
    fs::create_directory(folder);
    auto in = [&](const std::string& name) { return folder + "/" + name; };
    const std::string dead = std::to_string(deadPid());
    const std::string live = std::to_string(getppid());
    // A name like the one an unreleased build used is a user's file now.
    writeFile(in("x_watch.bin.tmp-" + dead), "not ours");
    writeFile(in(".tavisto-" + dead + "-x_watch.bin.new"), "staged, never committed");
    writeFile(in("notes.tmp-" + dead), "a user's");
    writeFile(in(".tavisto-" + live + "-a.bin.new"), "another run's, still going");
    // A journal that names a file outside the folder is not followed.
    writeFile(top.file("outside"), "safe");
    writeFile(in(".tavisto-" + dead + ".journal"), std::string("0../outside\0", 12));

    cvt::FolderTransaction t(folder);
    std::string error;
    ASSERT_TRUE(t.open(error)) << error;
    const std::map<std::string, std::string> want = {
        {"x_watch.bin.tmp-" + dead, "not ours"},
        {"notes.tmp-" + dead, "a user's"},
        {".tavisto-" + live + "-a.bin.new", "another run's, still going"}};
    EXPECT_EQ(snapshot(folder), want);
    EXPECT_EQ(readFile(top.file("outside")), "safe");
}

} // namespace
