// Puts a set of files into a folder all at once or not at all.
//
// New files are written beside the old ones under hidden names that carry
// the writer's process id. The switch-over happens under a lock on the
// folder: a journal names the files about to change, each old file steps
// aside, each new one takes its name, and removing the journal is the moment
// the change counts. A run that dies before that moment is undone by the
// next one that opens the folder; one that dies after it leaves only old
// files to tidy away. Either way the folder ends up as before or as after,
// never a mix, and nothing of a dead run outlives the next.
//
// Nothing it did not write is trusted: a staged file is created afresh and
// exclusively (a link planted at its name is removed, never written
// through) and must still be that file when it takes its name; a journal is
// acted on only when it is one of ours (its format, names of this folder's
// outputs, and staged files of its run beside it); and a dead run's journal
// is undone under the lock just before a commit, so that it can never be
// applied over a later run's files.
#ifndef CVT_FOLDER_H
#define CVT_FOLDER_H

#include <functional>
#include <string>
#include <vector>

namespace cvt {

class FolderTransaction {
public:
    explicit FolderTransaction(std::string folder);
    // Removes whatever was staged and not committed.
    ~FolderTransaction();
    FolderTransaction(const FolderTransaction&) = delete;
    FolderTransaction& operator=(const FolderTransaction&) = delete;

    // Undoes or finishes what dead runs left in the folder. False (with a
    // message) when the folder cannot be locked.
    bool open(std::string& error);

    // Where the new content of `name` (a plain file name) is to be written:
    // a new empty file, made for this run alone.
    std::string stage(const std::string& name);

    // Every staged file replaces its name, or none does. A name held by
    // anything but a file (a folder, say) is not replaced: the commit fails.
    bool commit(std::string& error);

    // Drops the staged files.
    void abandon();

    // The steps of a commit, in the order they are taken; k counts the
    // files, for the steps taken once per file.
    enum class Step {
        CreateJournal, // the journal is made ...
        WriteJournal,  // ... its bytes written
        SyncJournal,   // ... and on the disk
        MoveAside,     // an old file steps aside (k: which file)
        MoveIn,        // a new file takes its name (k)
        RemoveJournal, // the moment the change counts
        RemoveOld,     // an old file set aside is tidied away (k)
    };
    static const char* stepName(Step step);

    // For tests: called before each step of a commit, which fails when it
    // returns true; a hook that ends the process stands for a kill just
    // before that step. A test learns the steps by recording them.
    std::function<bool(Step step, size_t k)> beforeStep;

private:
    std::string pathOf(const std::string& name) const;
    std::string hidden(const std::string& name, const char* kind) const;
    // Undoes or tidies away what dead runs left; the lock is held.
    void recover();
    bool failing(Step step, size_t k) const { return beforeStep && beforeStep(step, k); }

    std::string mFolder;
    std::string mTag; // ".tavisto-<pid>-"
    struct Staged {
        std::string name;
        unsigned long device = 0, inode = 0; // the file this run made
        bool made = false;
    };
    std::vector<Staged> mStaged;
    bool mDone = false;
};

} // namespace cvt

#endif
