/*
 * Runs an external program with its standard output and standard error on pipes and reads them
 * back without ever blocking past a deadline or a stop flag. start spawns the child in its own
 * process group with stdin on /dev/null. read and readAll take bytes from mPending, and refill it
 * through pump, which polls both pipes in short slices and keeps only the tail of standard error
 * in mErrors. finish or kill (also run by the destructor) end the child, and lastError then picks
 * out its last message line.
 */
#include "cvt_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

// posix_spawnp below passes the parent's own environment to the child through this.
extern char** environ;

namespace cvt {

namespace {

// What is kept of a child's standard error: enough for its last lines.
const size_t kKeptErrors = 4096;
// How often a wait looks at the stop flag.
const int kSliceMs = 50;

// A monotonic clock, so that deadlines do not move when the wall clock is changed.
long long nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

// Walks PATH entry by entry, where an empty entry means the current directory; e.g. PATH
// "/usr/bin:" tries "/usr/bin/name" and then "./name", because the loop also runs once at at ==
// size. Only a regular file that is executable counts.
bool programInstalled(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string dir = dirs.substr(at, end - at);
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(full.c_str(), X_OK) == 0) {
            return true;
        }
        at = end + 1;
    }
    return false;
}

ChildProcess::~ChildProcess() {
    kill();
}

// *missing is set only when the program is not found on PATH; a failed pipe or spawn leaves it
// false. The pipes are close-on-exec so no other spawned process inherits them.
bool ChildProcess::start(const std::vector<std::string>& argv, std::string& error, bool* missing) {
    if (missing != nullptr) {
        *missing = false;
    }
    if (argv.empty() || !programInstalled(argv[0])) {
        if (missing != nullptr) {
            *missing = true;
        }
        error = (argv.empty() ? std::string("a program") : argv[0]) + " is not installed";
        return false;
    }
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error = std::string("cannot start ") + argv[0] + ": " + strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("cannot start ") + argv[0] + ": " + strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    // The dup2 actions put the pipes' write ends on fds 1 and 2; duplicated fds do not keep
    // close-on-exec, so only these survive the exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child starts with default signal handling, whatever ours is.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A group of its own: Ctrl-C on the terminal reaches us, and we end the
    // child, so a stop reads as a stop and not as a child that died.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const int rc = posix_spawnp(&mPid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The write ends must be closed here whether or not the spawn worked; while the parent holds
    // one, a read never sees end of file after the child exits.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        mPid = -1;
        close(out[0]);
        close(err[0]);
        error = std::string("cannot start ") + argv[0] + ": " + strerror(rc);
        return false;
    }
    mOut = out[0];
    mErr = err[0];
    // Non-blocking, so a read after poll reports EAGAIN rather than stall when nothing is left.
    fcntl(mOut, F_SETFL, O_NONBLOCK);
    fcntl(mErr, F_SETFL, O_NONBLOCK);
    // Reset so one object can run another child after the first.
    mOutEnded = false;
    mPending.clear();
    mErrors.clear();
    return true;
}

// Returns true once standard output has given bytes or reached its end; standard error is taken in
// without returning. The deadline is fixed on entry, so a child that writes only errors still
// times out after idleMs. Each poll lasts at most kSliceMs, so a raised stop flag is seen within
// about 50 ms.
bool ChildProcess::pump(int idleMs, const std::atomic<bool>* stop, ChildRead& failure) {
    const long long deadline = nowMs() + idleMs;
    for (;;) {
        if (stop != nullptr && stop->load()) {
            failure = ChildRead::Stopped;
            return false;
        }
        pollfd fds[2];
        int n = 0;
        if (!mOutEnded && mOut >= 0) {
            fds[n++] = {mOut, POLLIN, 0};
        }
        if (mErr >= 0) {
            fds[n++] = {mErr, POLLIN, 0};
        }
        // Both streams are closed: nothing more can come.
        if (n == 0) {
            failure = ChildRead::Ended;
            return false;
        }
        const long long left = deadline - nowMs();
        if (left <= 0) {
            failure = ChildRead::TimedOut;
            return false;
        }
        const int rc = poll(fds, n, (int)std::min<long long>(left, kSliceMs));
        if (rc < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = ChildRead::Failed;
            return false;
        }
        bool gotOutput = false;
        uint8_t chunk[65536];
        for (int i = 0; i < n; i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (fds[i].fd == mOut) {
                if (got <= 0) {
                    mOutEnded = true;
                } else {
                    mPending.insert(mPending.end(), chunk, chunk + got);
                }
                // The end of standard output also counts as output, so callers see mOutEnded and
                // stop asking.
                gotOutput = true;
            } else if (got <= 0) {
                closeFd(mErr);
            } else {
                mErrors.append((const char*)chunk, (size_t)got);
                // Trimmed only past twice the limit, so the copy happens seldom: at 8193 bytes the
                // first 4097 go.
                if (mErrors.size() > 2 * kKeptErrors) {
                    mErrors.erase(0, mErrors.size() - kKeptErrors);
                }
            }
        }
        if (gotOutput) {
            return true;
        }
    }
}

// Fills exactly size bytes. If standard output ends first, Ended is returned and the bytes already
// copied stay in out.
ChildRead ChildProcess::read(uint8_t* out, size_t size, int idleMs, const std::atomic<bool>* stop) {
    size_t have = 0;
    while (have < size) {
        if (!mPending.empty()) {
            const size_t take = std::min(size - have, mPending.size());
            memcpy(out + have, mPending.data(), take);
            mPending.erase(mPending.begin(), mPending.begin() + (long)take);
            have += take;
            continue;
        }
        if (mOutEnded) {
            return ChildRead::Ended;
        }
        ChildRead failure = ChildRead::Failed;
        if (!pump(idleMs, stop, failure)) {
            return failure;
        }
    }
    return ChildRead::Ok;
}

// The limit is checked after a whole chunk is appended, so out may hold up to one chunk more than
// limit when TooMuch comes back.
ChildRead ChildProcess::readAll(std::string& out, size_t limit, int idleMs,
                                const std::atomic<bool>* stop) {
    out.clear();
    for (;;) {
        out.append(mPending.begin(), mPending.end());
        mPending.clear();
        if (out.size() > limit) {
            return ChildRead::TooMuch;
        }
        if (mOutEnded) {
            return ChildRead::Ok;
        }
        ChildRead failure = ChildRead::Failed;
        if (!pump(idleMs, stop, failure)) {
            return failure;
        }
    }
}

// Gives the child's exit status, or -1 when there is no child, it died by a signal, or waitMs ran
// out and it was killed.
int ChildProcess::finish(int waitMs) {
    if (mPid < 0) {
        return -1;
    }
    // Output no longer wanted: a child still writing gets SIGPIPE. Standard
    // error may still be coming; it is read while waiting so a chatty child
    // cannot block on a full pipe.
    closeFd(mOut);
    mOutEnded = true;
    const long long deadline = nowMs() + waitMs;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(mPid, &status, WNOHANG);
        if (done == mPid) {
            mPid = -1;
            if (mErr >= 0) {
                uint8_t chunk[4096];
                ssize_t got;
                // The child has gone, but the pipe may still hold what it wrote last; the
                // non-blocking read stops at EAGAIN or end of file.
                while ((got = ::read(mErr, chunk, sizeof chunk)) > 0 &&
                       mErrors.size() < 2 * kKeptErrors) {
                    mErrors.append((const char*)chunk, (size_t)got);
                }
            }
            closeFd(mOut);
            closeFd(mErr);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (nowMs() >= deadline) {
            kill();
            return -1;
        }
        ChildRead ignored;
        if (mErr >= 0) {
            // With standard output closed, pump only watches standard error; its result is not
            // needed, since it serves as a wait of up to kSliceMs that also drains the pipe.
            pump(kSliceMs, nullptr, ignored);
        } else {
            usleep(kSliceMs * 1000);
        }
    }
}

// Reaping after SIGKILL leaves no zombie; the wait is retried when a signal interrupts it.
void ChildProcess::kill() {
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        int status;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
        mPid = -1;
    }
    closeFd(mOut);
    closeFd(mErr);
}

// Skips trailing blank lines and spaces and returns the last line with text. For example
// "warn\nfatal: x\n\n" gives "fatal: x". The line is cut to 300 characters and control characters
// become spaces.
std::string ChildProcess::lastError() const {
    size_t end = mErrors.size();
    while (end > 0) {
        while (end > 0 &&
               (mErrors[end - 1] == '\n' || mErrors[end - 1] == '\r' || mErrors[end - 1] == ' ')) {
            end--;
        }
        size_t start = mErrors.rfind('\n', end == 0 ? 0 : end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        if (end > start) {
            std::string line = mErrors.substr(start, std::min<size_t>(end - start, 300));
            for (char& c : line) {
                if ((unsigned char)c < 32) {
                    c = ' ';
                }
            }
            return line;
        }
        end = start;
    }
    return "";
}

} // namespace cvt
