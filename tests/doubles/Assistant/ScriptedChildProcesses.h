#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/ChildProcess.h"
#include "Runtime/MainQueue.h"

namespace tandrel::testing {

// The test's view of one spawned child: what was written to it and how it was
// treated, and the means to make it speak or end. Outlives its ChildProcess handle.
class ScriptedChild {
public:
    ScriptedChild(ChildProcessLaunch launch, ChildProcessEvents events, MainQueue& mainQueue)
        : launch(std::move(launch)), events_(std::move(events)), mainQueue_(mainQueue) {}

    const ChildProcessLaunch launch;
    std::vector<std::string> writtenLines;
    bool inputClosed = false;
    bool terminated = false;
    bool handleDestroyed = false;
    bool ended = false;
    // When set, writeLine throws tandrel::Error with this text.
    std::optional<std::string> writeFailure;

    // Delivers a line of output at once, as the adapter would from the main queue.
    void emitLine(const std::string& line);
    // Reports a line that was longer than the launch's maximumLineLength.
    void emitOverlongLine();
    // Posts the line to the main queue (for answers given while the client writes).
    void postLine(std::string line);
    // The child exits: reported at once.
    void exit(std::string errorTail = {}, int exitCode = 0);

    // The JSON objects written so far, parsed.
    std::vector<std::string> writtenMethods() const;

private:
    friend class ScriptedChildProcesses;
    ChildProcessEvents events_;
    MainQueue& mainQueue_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The child-process port without processes: spawns are recorded, executables and
// the environment are what the test says, and an optional responder answers every
// line the client writes.
class ScriptedChildProcesses final : public ChildProcesses {
public:
    explicit ScriptedChildProcesses(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

    std::unique_ptr<ChildProcess> spawn(const ChildProcessLaunch& launch, ChildProcessEvents events) override;
    bool isExecutableFile(const std::filesystem::path& path) const override { return executables.contains(path); }
    std::map<std::string, std::string> environment() const override { return variables; }
    std::filesystem::path homeDirectory() const override { return home; }

    std::set<std::filesystem::path> executables;
    std::map<std::string, std::string> variables;
    std::filesystem::path home = "/home/tester";
    // When set, spawn throws tandrel::Error with this text.
    std::optional<std::string> spawnFailure;
    // Called (from writeLine) with every line a child receives.
    std::function<void(ScriptedChild& child, const std::string& line)> responder;

    std::vector<std::shared_ptr<ScriptedChild>> children;
    ScriptedChild& last() { return *children.back(); }

private:
    MainQueue& mainQueue_;
};

}  // namespace tandrel::testing
