#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Platform/ChildProcess.h"
#include "Runtime/MainQueue.h"

namespace tandrel::platform {

// Fork and exec with three pipes and no shell. The child gets a process group of its
// own (terminate() signals the group, so helpers it started end too), every signal
// at its default, an empty signal mask and no descriptor of the program's but its
// pipes. It ends with the program however the program ends, SIGKILL included: the
// kernel kills the child itself, and a guard process kills its group (a launcher's
// native program, say) once the program is gone. One watcher thread per child reads both
// output pipes, frames lines, keeps the error tail, writes the queued input through
// a non-blocking pipe as the child takes it, kills a child whose termination grace
// ran out and reaps it; it posts what it read to the main queue. Once the child has
// exited, what it left running in its group is ended too (SIGTERM at once, SIGKILL
// before the child is reaped). The main thread only queues input and never waits for
// the child. Writes never raise SIGPIPE: a closed pipe is an error result.
class PosixChildProcesses final : public ChildProcesses {
public:
    explicit PosixChildProcesses(MainQueue& mainQueue);
    // Children still running are ended (input closed and SIGTERM, SIGKILL after the
    // termination grace) and every child is reaped before this returns.
    ~PosixChildProcesses() override;
    PosixChildProcesses(const PosixChildProcesses&) = delete;
    PosixChildProcesses& operator=(const PosixChildProcesses&) = delete;

    // On the main thread: the kernel binds a child to the thread that started it.
    std::unique_ptr<ChildProcess> spawn(const ChildProcessLaunch& launch, ChildProcessEvents events) override;
    bool isExecutableFile(const std::filesystem::path& path) const override;
    std::map<std::string, std::string> environment() const override;
    std::filesystem::path homeDirectory() const override;

    struct Child;

private:
    void joinFinishedChildren();

    MainQueue& mainQueue_;
    std::vector<std::shared_ptr<Child>> children_;  // main thread only
};

}  // namespace tandrel::platform
