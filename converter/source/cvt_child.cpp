#include "cvt_child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

extern char** environ;

namespace cvt {

namespace {

// What is kept of a child's standard error: enough for its last lines.
const size_t kKeptErrors = 4096;
// How often a wait looks at the stop flag.
const int kSliceMs = 50;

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

namespace {

// The program's full path as PATH finds it, or "" when there is none; a
// name with a slash in it is that file.
std::string programPath(const std::string& name) {
    auto runnable = [](const std::string& full) {
        struct stat st;
        return stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               access(full.c_str(), X_OK) == 0;
    };
    if (name.empty()) {
        return "";
    }
    if (name.find('/') != std::string::npos) {
        return runnable(name) ? name : "";
    }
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
        if (runnable(full)) {
            return full;
        }
        at = end + 1;
    }
    return "";
}

// What one fork needs, made before it: the child may only make system
// calls until it runs the program.
struct Launch {
    const char* program;
    char* const* argv;
    int in, out, err; // the child's standard streams
    pid_t parent;
    int status; // the child writes errno here when it cannot run the program
    pid_t pid = -1;
    int error = 0;
};

// In the child, between fork and exec.
[[noreturn]] void becomeChild(const Launch& l) {
    // A group of its own: Ctrl-C on the terminal reaches us, and we end the
    // child, so a stop reads as a stop and not as a child that died.
    setpgid(0, 0);
    // And it dies with us, even when we are killed outright. The signal is
    // tied to the forking thread, which lives as long as the process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != l.parent) {
        _exit(127); // we died before the line above
    }
    dup2(l.in, 0);
    dup2(l.out, 1);
    dup2(l.err, 2);
    // Default signal handling, whatever ours is.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++) {
        sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(l.program, l.argv, environ);
    const int e = errno;
    (void)!write(l.status, &e, sizeof e);
    _exit(127);
}

void forkChild(Launch& l) {
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        l.error = errno;
        return;
    }
    l.status = status[1];
    l.pid = fork();
    if (l.pid == 0) {
        becomeChild(l);
    }
    close(status[1]);
    if (l.pid < 0) {
        l.error = errno;
    } else {
        // Closed by a successful exec; an errno when the program did not run.
        int e = 0;
        ssize_t got;
        while ((got = ::read(status[0], &e, sizeof e)) < 0 && errno == EINTR) {
        }
        if (got == (ssize_t)sizeof e) {
            l.error = e;
            int ignored;
            waitpid(l.pid, &ignored, 0);
            l.pid = -1;
        }
    }
    close(status[0]);
}

// The one thread children are forked from. The parent-death signal goes
// with the thread that forked, not the process, and the devices' threads
// end while their children may still be wanted; this one never ends.
class Spawner {
public:
    static Spawner& instance() {
        // Never destroyed: the thread may outlive static destruction.
        static Spawner* spawner = new Spawner();
        return *spawner;
    }
    void run(Launch& l) {
        std::unique_lock<std::mutex> lock(mMutex);
        mIdle.wait(lock, [&] { return mJob == nullptr; });
        mJob = &l;
        mDone = false;
        mWake.notify_all();
        mWake.wait(lock, [&] { return mDone; });
        mJob = nullptr;
        mIdle.notify_one();
    }

private:
    Spawner() {
        std::thread([this] { loop(); }).detach();
    }
    void loop() {
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [&] { return mJob != nullptr && !mDone; });
            forkChild(*mJob);
            mDone = true;
            mWake.notify_all();
        }
    }
    std::mutex mMutex;
    std::condition_variable mWake, mIdle;
    Launch* mJob = nullptr;
    bool mDone = false;
};

} // namespace

bool programInstalled(const std::string& name) {
    return !programPath(name).empty();
}

ChildProcess::~ChildProcess() {
    kill();
}

bool ChildProcess::start(const std::vector<std::string>& argv, std::string& error, bool* missing,
                         bool input) {
    if (missing != nullptr) {
        *missing = false;
    }
    const std::string program = argv.empty() ? "" : programPath(argv[0]);
    if (program.empty()) {
        if (missing != nullptr) {
            *missing = true;
        }
        error = (argv.empty() ? std::string("a program") : argv[0]) + " is not installed";
        return false;
    }
    auto failed = [&](int e) {
        error = "cannot start " + argv[0] + ": " + strerror(e);
        return false;
    };
    // Standard input is a socket when we write to it (a write to a child
    // that died is then an error, not SIGPIPE), else /dev/null.
    int in[2] = {-1, -1}, out[2], err[2];
    if (input ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0
              : (in[1] = open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        return failed(errno);
    }
    if (pipe2(out, O_CLOEXEC) != 0) {
        const int e = errno;
        closeFd(in[0]);
        closeFd(in[1]);
        return failed(e);
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        closeFd(in[0]);
        closeFd(in[1]);
        close(out[0]);
        close(out[1]);
        return failed(e);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    Launch launch{program.c_str(), args.data(), in[1], out[1], err[1], getpid(), -1};
    Spawner::instance().run(launch);
    closeFd(in[1]);
    close(out[1]);
    close(err[1]);
    if (launch.pid < 0) {
        closeFd(in[0]);
        close(out[0]);
        close(err[0]);
        return failed(launch.error);
    }
    mPid = launch.pid;
    mIn = in[0];
    mOut = out[0];
    mErr = err[0];
    if (mIn >= 0) {
        fcntl(mIn, F_SETFL, O_NONBLOCK);
    }
    fcntl(mOut, F_SETFL, O_NONBLOCK);
    fcntl(mErr, F_SETFL, O_NONBLOCK);
    mOutEnded = false;
    mPending.clear();
    mErrors.clear();
    return true;
}

ChildRead ChildProcess::write(const void* data, size_t size, int idleMs,
                              const std::atomic<bool>* stop) {
    const uint8_t* at = (const uint8_t*)data;
    long long deadline = nowMs() + idleMs;
    while (size > 0) {
        if (stop != nullptr && stop->load()) {
            return ChildRead::Stopped;
        }
        if (mIn < 0) {
            return ChildRead::Failed;
        }
        const ssize_t sent = send(mIn, at, size, MSG_NOSIGNAL);
        if (sent > 0) {
            at += sent;
            size -= (size_t)sent;
            deadline = nowMs() + idleMs;
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return errno == EPIPE || errno == ECONNRESET ? ChildRead::Ended : ChildRead::Failed;
        }
        const long long left = deadline - nowMs();
        if (left <= 0) {
            return ChildRead::TimedOut;
        }
        // Its standard error is read meanwhile: a child blocked on a full
        // error pipe would never read on.
        pollfd fds[2] = {{mIn, POLLOUT, 0}, {mErr, POLLIN, 0}};
        if (poll(fds, mErr >= 0 ? 2 : 1, (int)std::min<long long>(left, kSliceMs)) > 0 &&
            mErr >= 0 && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            readErrors();
        }
    }
    return ChildRead::Ok;
}

void ChildProcess::readErrors() {
    uint8_t chunk[4096];
    const ssize_t got = ::read(mErr, chunk, sizeof chunk);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        closeFd(mErr);
    } else if (got > 0) {
        keepErrors(chunk, (size_t)got);
    }
}

void ChildProcess::keepErrors(const uint8_t* chunk, size_t size) {
    mErrors.append((const char*)chunk, size);
    if (mErrors.size() > 2 * kKeptErrors) {
        mErrors.erase(0, mErrors.size() - kKeptErrors);
    }
}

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
                gotOutput = true;
            } else if (got <= 0) {
                closeFd(mErr);
            } else {
                keepErrors(chunk, (size_t)got);
            }
        }
        if (gotOutput) {
            return true;
        }
    }
}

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

int ChildProcess::finish(int waitMs) {
    if (mPid < 0) {
        return -1;
    }
    // Output no longer wanted: a child still writing gets SIGPIPE. Standard
    // error may still be coming; it is read while waiting so a chatty child
    // cannot block on a full pipe.
    closeFd(mIn);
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
                while ((got = ::read(mErr, chunk, sizeof chunk)) > 0 &&
                       mErrors.size() < 2 * kKeptErrors) {
                    mErrors.append((const char*)chunk, (size_t)got);
                }
            }
            closeFd(mIn);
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
            pump(kSliceMs, nullptr, ignored);
        } else {
            usleep(kSliceMs * 1000);
        }
    }
}

void ChildProcess::kill() {
    if (mPid > 0) {
        ::kill(mPid, SIGKILL);
        int status;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
        mPid = -1;
    }
    closeFd(mIn);
    closeFd(mOut);
    closeFd(mErr);
}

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
