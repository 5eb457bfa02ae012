#include "cvt_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>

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
struct Entry {
    std::string name;
    bool hadOld = false;
    enum {
        Staged,
        OldAside,
        NewInPlace
    } step = Staged;
};

// Puts the entries back as they were, last first.
void rollBack(const std::vector<Entry>& entries, const std::string& folder,
              const std::string& tag) {
    for (size_t k = entries.size(); k-- > 0;) {
        const Entry& e = entries[k];
        const std::string path = (fs::path(folder) / e.name).string();
        const std::string old = (fs::path(folder) / (tag + e.name + ".old")).string();
        std::string why;
        if (e.hadOld && e.step != Entry::Staged) {
            moveFile(old, path, why);
        } else if (!e.hadOld && e.step == Entry::NewInPlace) {
            removeFile(path);
        }
    }
}

std::string journalText(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& e : entries) {
        text += e.hadOld ? '1' : '0';
        text += e.name;
        text += '\0';
    }
    return text;
}

// The entries of a journal; false when it is not one we wrote.
bool readJournal(const std::string& path, std::vector<Entry>& entries) {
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
        Entry e;
        e.hadOld = text[at] == '1';
        e.name = text.substr(at + 1, end - at - 1);
        if (!plainName(e.name)) {
            return false;
        }
        entries.push_back(e);
        at = end + 1;
    }
    return true;
}

bool writeJournal(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
    ok = fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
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
        std::vector<Entry> entries;
        if (readJournal(pathOf(journalName(pid)), entries)) {
            for (Entry& e : entries) {
                // How far this file got, from what is left of it.
                const bool oldThere = exists(pathOf(tag + e.name + ".old"));
                const bool newThere = exists(pathOf(tag + e.name + ".new"));
                e.step = e.hadOld ? (oldThere ? Entry::OldAside : Entry::Staged)
                                  : (newThere ? Entry::Staged : Entry::NewInPlace);
            }
            rollBack(entries, mFolder, tag);
        }
        for (const std::string& name : names) {
            removeFile(pathOf(name));
        }
    }
    return true;
}

std::string FolderTransaction::stage(const std::string& name) {
    mNames.push_back(name);
    return hidden(name, ".new");
}

void FolderTransaction::abandon() {
    for (const std::string& name : mNames) {
        removeFile(hidden(name, ".new"));
    }
    mNames.clear();
}

bool FolderTransaction::commit(std::string& error) {
    FolderLock lock(mFolder);
    if (!lock.held()) {
        error = mFolder + ": the output folder cannot be locked (" + strerror(errno) + ")";
        abandon();
        return false;
    }
    std::vector<Entry> entries;
    for (const std::string& name : mNames) {
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(pathOf(name), ec).type();
        if (type != fs::file_type::not_found && type != fs::file_type::regular &&
            type != fs::file_type::symlink) {
            error = pathOf(name) + ": cannot be written (something other than a file has the name)";
            abandon();
            return false;
        }
        Entry e;
        e.name = name;
        e.hadOld = type != fs::file_type::not_found;
        entries.push_back(e);
    }
    const std::string journal = pathOf(journalName(getpid()));
    if (!writeJournal(journal, journalText(entries))) {
        error = journal + ": cannot be written (" + strerror(errno) + ")";
        removeFile(journal);
        abandon();
        return false;
    }
    std::string why;
    for (size_t k = 0; k < entries.size(); k++) {
        Entry& e = entries[k];
        const std::string path = pathOf(e.name);
        bool ok = true;
        if (e.hadOld) {
            ok = moveFile(path, hidden(e.name, ".old"), why);
            if (ok) {
                e.step = Entry::OldAside;
            }
        }
        ok = ok && moveFile(hidden(e.name, ".new"), path, why);
        if (!ok) {
            error = path + ": cannot be written (" + why + ")";
            rollBack(entries, mFolder, mTag);
            removeFile(journal);
            abandon();
            return false;
        }
        e.step = Entry::NewInPlace;
        if (afterRename) {
            afterRename(k + 1);
        }
    }
    // The journal's removal is the moment the change counts.
    if (::unlink(journal.c_str()) != 0) {
        error = journal + ": cannot be removed (" + strerror(errno) + ")";
        rollBack(entries, mFolder, mTag);
        abandon();
        return false;
    }
    for (const Entry& e : entries) {
        if (e.hadOld) {
            removeFile(hidden(e.name, ".old"));
        }
    }
    mNames.clear();
    mDone = true;
    return true;
}

} // namespace cvt
