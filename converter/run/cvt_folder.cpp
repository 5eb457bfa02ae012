#include "cvt_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tav_manifest.h"

namespace fs = std::filesystem;

namespace cvt {

namespace {

const char kPrefix[] = ".tavisto-";

bool alive(long pid) {
    return pid > 0 && (kill((pid_t)pid, 0) == 0 || errno == EPERM);
}

// Holds an exclusive lock on a folder for as long as it lives. Locking the
// folder itself leaves nothing behind in it. A file system without locks
// (some network ones) still gets the switch-over, only not guarded against
// a second run at the same moment.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : mFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (mFd >= 0 && flock(mFd, LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
            errno != EINVAL) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~FolderLock() {
        if (mFd >= 0) {
            ::close(mFd); // releases the lock
        }
    }
    bool held() const { return mFd >= 0; }

private:
    int mFd;
};

// A plain name, as a journal may hold it: nothing that leads elsewhere.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// rename(2), with the reason it failed.
bool moveFile(const std::string& from, const std::string& to, std::string& why) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        why = strerror(errno);
        return false;
    }
    return true;
}

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

// One file of the switch-over: whether its name was taken, and how far it
// got.
struct FileSwitch {
    std::string name;
    bool hadOld = false;
    enum {
        Staged,
        OldAside,
        NewInPlace
    } step = Staged;
};

// Puts the entries back as they were, last first.
void rollBack(const std::vector<FileSwitch>& entries, const std::string& folder,
              const std::string& tag) {
    for (size_t k = entries.size(); k-- > 0;) {
        const FileSwitch& e = entries[k];
        const std::string path = (fs::path(folder) / e.name).string();
        const std::string old = (fs::path(folder) / (tag + e.name + ".old")).string();
        std::string why;
        if (e.hadOld && e.step != FileSwitch::Staged) {
            moveFile(old, path, why);
        } else if (!e.hadOld && e.step == FileSwitch::NewInPlace) {
            removeFile(path);
        }
    }
}

std::string journalText(const std::vector<FileSwitch>& entries) {
    std::string text;
    for (const FileSwitch& e : entries) {
        text += e.hadOld ? '1' : '0';
        text += e.name;
        text += '\0';
    }
    return text;
}

// What a conversion writes into a folder: animation files, the manifest
// and the resource file. A journal that names anything else is not ours.
bool outputName(const std::string& name) {
    auto endsWith = [&](const char* tail) {
        const size_t n = strlen(tail);
        return name.size() > n && name.compare(name.size() - n, n, tail) == 0;
    };
    return endsWith(".bin") || endsWith(tav::kManifestExtension) || endsWith("_resource.xml");
}

// The entries of a journal; false when it is not one we wrote.
bool readJournal(const std::string& path, std::vector<FileSwitch>& entries) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false; // a link or anything else planted under the name
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    // A journal names a few files; anything much longer is not ours.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) {
        text.append(buffer, n);
    }
    fclose(f);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\0', at);
        if (end == std::string::npos || end == at || (text[at] != '0' && text[at] != '1')) {
            return false;
        }
        FileSwitch e;
        e.hadOld = text[at] == '1';
        e.name = text.substr(at + 1, end - at - 1);
        if (!plainName(e.name) || !outputName(e.name)) {
            return false;
        }
        entries.push_back(e);
        at = end + 1;
    }
    return true;
}

// Creates the file afresh for this run alone: whatever had the name goes
// first (a link is removed, not followed), and the new file is made
// exclusively, so nothing planted meanwhile can be written through. The
// open descriptor, or -1.
int createFresh(const std::string& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// The process id in a name of ours, or 0.
long ownerOf(const std::string& name) {
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) {
        return 0;
    }
    const char* digits = name.c_str() + sizeof kPrefix - 1;
    long pid = 0;
    const char* p = digits;
    while (*p >= '0' && *p <= '9' && pid < 100000000) {
        pid = pid * 10 + (*p++ - '0');
    }
    if (p == digits || (*p != '-' && *p != '.')) {
        return 0;
    }
    return pid;
}

// A run's journal, by its process id.
std::string journalName(long pid) {
    return kPrefix + std::to_string(pid) + ".journal";
}

} // namespace

const char* FolderTransaction::stepName(Step step) {
    switch (step) {
        case Step::CreateJournal:
            return "create the journal";
        case Step::WriteJournal:
            return "write the journal";
        case Step::SyncJournal:
            return "sync the journal";
        case Step::MoveAside:
            return "move an old file aside";
        case Step::MoveIn:
            return "move a new file in";
        case Step::RemoveJournal:
            return "remove the journal";
        case Step::RemoveOld:
            return "remove an old file";
    }
    return "?";
}

FolderTransaction::FolderTransaction(std::string folder)
    : mFolder(std::move(folder)), mTag(kPrefix + std::to_string(getpid()) + "-") {}

FolderTransaction::~FolderTransaction() {
    if (!mDone) {
        abandon();
    }
}

std::string FolderTransaction::pathOf(const std::string& name) const {
    return (fs::path(mFolder) / name).string();
}

std::string FolderTransaction::hidden(const std::string& name, const char* kind) const {
    return pathOf(mTag + name + kind);
}

bool FolderTransaction::open(std::string& error) {
    FolderLock lock(mFolder);
    if (!lock.held()) {
        error = mFolder + ": the output folder cannot be locked (" + strerror(errno) + ")";
        return false;
    }
    recover();
    return true;
}

void FolderTransaction::recover() {
    // What dead runs left, by process: their journals first (a switch-over
    // that did not reach its end is undone), then their other files.
    std::map<long, std::vector<std::string>> leftovers;
    std::error_code ec;
    for (fs::directory_iterator it(mFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long pid = ownerOf(name);
        if (pid != 0 && pid != (long)getpid() && !alive(pid)) {
            leftovers[pid].push_back(name);
        }
    }
    for (const auto& [pid, names] : leftovers) {
        const std::string tag = kPrefix + std::to_string(pid) + "-";
        std::vector<FileSwitch> entries;
        if (readJournal(pathOf(journalName(pid)), entries)) {
            // A run of ours that died in its switch-over left a staged or
            // set-aside file of a name its journal holds; a journal with
            // none beside it is not acted on.
            bool staged = false;
            for (FileSwitch& e : entries) {
                // How far this file got, from what is left of it.
                const bool oldThere = exists(pathOf(tag + e.name + ".old"));
                const bool newThere = exists(pathOf(tag + e.name + ".new"));
                staged = staged || oldThere || newThere;
                e.step = e.hadOld ? (oldThere ? FileSwitch::OldAside : FileSwitch::Staged)
                                  : (newThere ? FileSwitch::Staged : FileSwitch::NewInPlace);
            }
            if (staged) {
                rollBack(entries, mFolder, tag);
            }
        }
        for (const std::string& name : names) {
            removeFile(pathOf(name));
        }
    }
}

std::string FolderTransaction::stage(const std::string& name) {
    const std::string path = hidden(name, ".new");
    Staged st;
    st.name = name;
    const int fd = createFresh(path);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0) {
        st.device = (unsigned long)info.st_dev;
        st.inode = (unsigned long)info.st_ino;
        st.made = true;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    mStaged.push_back(st);
    return path;
}

void FolderTransaction::abandon() {
    for (const Staged& st : mStaged) {
        removeFile(hidden(st.name, ".new"));
    }
    mStaged.clear();
}

bool FolderTransaction::commit(std::string& error) {
    FolderLock lock(mFolder);
    if (!lock.held()) {
        error = mFolder + ": the output folder cannot be locked (" + strerror(errno) + ")";
        abandon();
        return false;
    }
    // A run that died in its switch-over since this one opened the folder
    // is undone now, before anything of this run moves: later, its journal
    // would be applied over this run's files.
    recover();
    std::vector<FileSwitch> entries;
    for (const Staged& st : mStaged) {
        // Still the file this run made and wrote: not replaced by a link or
        // anything else since.
        struct stat info;
        const std::string staged = hidden(st.name, ".new");
        if (!st.made || lstat(staged.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            (unsigned long)info.st_dev != st.device || (unsigned long)info.st_ino != st.inode) {
            error = pathOf(st.name) +
                    ": cannot be written (its staged copy was replaced by another program)";
            abandon();
            return false;
        }
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(pathOf(st.name), ec).type();
        if (type != fs::file_type::not_found && type != fs::file_type::regular &&
            type != fs::file_type::symlink) {
            error =
                pathOf(st.name) + ": cannot be written (something other than a file has the name)";
            abandon();
            return false;
        }
        FileSwitch e;
        e.name = st.name;
        e.hadOld = type != fs::file_type::not_found;
        entries.push_back(e);
    }
    const std::string journal = pathOf(journalName(getpid()));
    {
        const std::string text = journalText(entries);
        const int fd = failing(Step::CreateJournal, 0) ? -1 : createFresh(journal);
        bool ok = fd >= 0 && !failing(Step::WriteJournal, 0) &&
                  ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
        ok = ok && !failing(Step::SyncJournal, 0) && fsync(fd) == 0;
        ok = fd >= 0 && ::close(fd) == 0 && ok;
        if (!ok) {
            error = journal + ": cannot be written (" + strerror(errno ? errno : EIO) + ")";
            removeFile(journal);
            abandon();
            return false;
        }
    }
    std::string why;
    for (size_t k = 0; k < entries.size(); k++) {
        FileSwitch& e = entries[k];
        const std::string path = pathOf(e.name);
        bool ok = true;
        if (e.hadOld) {
            ok = !failing(Step::MoveAside, k) && moveFile(path, hidden(e.name, ".old"), why);
            if (ok) {
                e.step = FileSwitch::OldAside;
            }
        }
        ok = ok && !failing(Step::MoveIn, k) && moveFile(hidden(e.name, ".new"), path, why);
        if (!ok) {
            error =
                path + ": cannot be written (" + (why.empty() ? "input/output error" : why) + ")";
            rollBack(entries, mFolder, mTag);
            removeFile(journal);
            abandon();
            return false;
        }
        e.step = FileSwitch::NewInPlace;
    }
    // The journal's removal is the moment the change counts.
    if (failing(Step::RemoveJournal, 0) || ::unlink(journal.c_str()) != 0) {
        error = journal + ": cannot be removed (" + strerror(errno ? errno : EIO) + ")";
        rollBack(entries, mFolder, mTag);
        removeFile(journal);
        abandon();
        return false;
    }
    // Left behind, an old file is tidied away by the next run.
    for (size_t k = 0; k < entries.size(); k++) {
        if (entries[k].hadOld && !failing(Step::RemoveOld, k)) {
            removeFile(hidden(entries[k].name, ".old"));
        }
    }
    mStaged.clear();
    mDone = true;
    return true;
}

} // namespace cvt
