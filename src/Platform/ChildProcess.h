#pragma once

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
};

// How a child ended, with the newest bytes of its error output (at most
// `errorTailLimit`, cut at the front).
struct ChildProcessExit {
    std::optional<int> exitCode;      // when it exited by itself
    std::optional<int> signalNumber;  // when a signal ended it
    std::string errorTail;
};

// What a child reports. Every call comes on the main queue, in order: output lines
// as they complete (without their line feed; a last line without one is dropped),
// then `exited` exactly once, after the last line and once the error output ended.
// Nothing is delivered after the `ChildProcess` has been destroyed.
struct ChildProcessEvents {
    std::function<void(std::string line)> outputLine;
    std::function<void(ChildProcessExit exit)> exited;
};

// One running child with three pipes. Main thread only.
class ChildProcess {
public:
    static constexpr std::size_t errorTailLimit = 8192;

    // Destroying it closes the child's input and asks it to end; the child is still
    // reaped, and nothing more is reported.
    virtual ~ChildProcess() = default;
    // Writes the line and a line feed to the child's input; throws tandrel::Error when
    // the input is closed or the child stopped reading (never a signal). May block
    // while the pipe is full, that is, while the child is not reading.
    virtual void writeLine(std::string_view line) = 0;
    // The child sees the end of its input. Idempotent.
    virtual void closeInput() = 0;
    // Asks the child to end (SIGTERM to its process group). Idempotent.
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
