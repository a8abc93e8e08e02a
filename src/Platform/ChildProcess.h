#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// What to start: an executable with its arguments (not including the program name)
// and the whole environment of the child. No shell is involved.
struct ChildProcessLaunch {
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    // Where the child starts; empty: the program's own working folder.
    std::filesystem::path workingDirectory = {};
    // A longer output line is not kept in memory: its bytes are dropped up to its
    // line feed and `overlongLine` is reported instead. 0: no limit.
    std::size_t maximumLineLength = 0;
};

// How a child ended, with the newest bytes of its error output (at most
// `errorTailLimit`, cut at the front).
struct ChildProcessExit {
    std::optional<int> exitCode;      // when it exited by itself
    std::optional<int> signalNumber;  // when a signal ended it
    std::string errorTail;
};

// What a child reports. Every call comes on the main queue, in order: output lines
// as they complete (without their line feed; a last line without one is dropped)
// and overlong lines in their place, then `exited` exactly once, after the last line
// and once the error output ended. Nothing is delivered after the `ChildProcess` has
// been destroyed.
struct ChildProcessEvents {
    std::function<void(std::string line)> outputLine;
    std::function<void(ChildProcessExit exit)> exited;
    std::function<void()> overlongLine = {};
};

// One running child with three pipes. Main thread only.
class ChildProcess {
public:
    static constexpr std::size_t errorTailLimit = 8192;
    // Input lines waiting for a child that does not read are bounded by this many bytes.
    static constexpr std::size_t inputQueueLimit = 64 * 1024 * 1024;
    // How long a child asked to end may take before it is killed.
    static constexpr std::chrono::milliseconds terminationGrace{2000};

    // Destroying it closes the child's input and asks it to end; the child is still
    // reaped, and nothing more is reported.
    virtual ~ChildProcess() = default;
    // Queues the line and a line feed for the child's input and returns at once, also
    // when the child does not read. Throws tandrel::Error when the input is closed,
    // the child has ended or stopped reading (an earlier write failed; never a
    // signal), or the queue would pass `inputQueueLimit`.
    virtual void writeLine(std::string_view line) = 0;
    // The child sees the end of its input once what was queued has been written.
    // Idempotent.
    virtual void closeInput() = 0;
    // Asks the child to end: SIGTERM (and SIGCONT, so that a stopped child gets it)
    // to its process group, SIGKILL after `terminationGrace`. The child is reaped
    // whatever its state. Idempotent.
    virtual void terminate() = 0;
    virtual bool isRunning() const = 0;
};

// Starts child processes and answers the questions that come before starting one.
class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;
    // Throws tandrel::Error with the system's description when the child cannot start.
    virtual std::unique_ptr<ChildProcess> spawn(const ChildProcessLaunch& launch, ChildProcessEvents events) = 0;
    // A regular file that the user may execute.
    virtual bool isExecutableFile(const std::filesystem::path& path) const = 0;
    // The program's own environment.
    virtual std::map<std::string, std::string> environment() const = 0;
    // The user's home folder (HOME, else the password database).
    virtual std::filesystem::path homeDirectory() const = 0;
};

}  // namespace tandrel
