// A helper program (ffmpeg, ffprobe) run as a child process. Its standard
// output is read through a pipe and every wait is bounded, so a child that
// hangs, floods or dies ends in an error, never a stuck conversion; and it
// never outlives us. Its standard error is kept, the last few KB only, for
// the error message.
#ifndef CVT_CHILD_H
#define CVT_CHILD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

namespace cvt {

enum class ChildRead {
    Ok,       // all that was asked for
    Ended,    // the output ended first
    TimedOut, // nothing came for the time allowed
    Stopped,  // the stop flag was raised
    TooMuch,  // more output than allowed
    Failed    // the pipe could not be read
};

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the child if it still runs, and reaps it.
    ~ChildProcess();

    // Runs `argv` (found on PATH, or a path; no shell). False, with a
    // message, when it cannot be started; `missing` is then true when no
    // such program is installed. The child dies with us, even when we are
    // killed. `input`: its standard input is ours to write (else it reads
    // nothing).
    bool start(const std::vector<std::string>& argv, std::string& error, bool* missing = nullptr,
               bool input = false);
    // Writes all of `data` to its standard input, waiting at most `idleMs`
    // for each piece to be taken.
    ChildRead write(const void* data, size_t size, int idleMs, const std::atomic<bool>* stop);
    // Reads exactly `size` bytes of standard output, waiting at most
    // `idleMs` for each piece; `stop` (optional) is looked at while waiting.
    ChildRead read(uint8_t* out, size_t size, int idleMs, const std::atomic<bool>* stop);
    // Reads standard output to its end, at most `limit` bytes.
    ChildRead readAll(std::string& out, size_t limit, int idleMs, const std::atomic<bool>* stop);
    // Waits for the child to end (killing it after `waitMs`); its exit
    // status, or -1 when it was killed or died from a signal.
    int finish(int waitMs);
    void kill();
    // The end of what it wrote to standard error, one line (the last
    // non-empty one), for messages.
    std::string lastError() const;
    // The end of what it wrote to standard error, as it was written.
    const std::string& errors() const { return mErrors; }

private:
    bool pump(int idleMs, const std::atomic<bool>* stop, ChildRead& failure);
    void readErrors();
    void keepErrors(const uint8_t* chunk, size_t size);

    pid_t mPid = -1;
    int mIn = -1, mOut = -1, mErr = -1;
    std::vector<uint8_t> mPending; // read from the pipe, not yet taken
    std::string mErrors;
    bool mOutEnded = false;
};

// True when a program of this name is on PATH.
bool programInstalled(const std::string& name);

} // namespace cvt

#endif
