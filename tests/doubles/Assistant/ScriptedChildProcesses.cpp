/*
 * Stands in for spawned processes. spawn makes a ScriptedChild that is shared between the test's
 * list and the handle returned to the client, so the test can still inspect the child after the
 * client drops the handle. Lines written through the handle are recorded on the child and passed
 * to the responder. Output and exit reach the client's callbacks only while the handle lives and
 * the child has not ended.
 */
#include "doubles/Assistant/ScriptedChildProcesses.h"

#include <nlohmann/json.hpp>

#include "Runtime/Error.h"

namespace tandrel::testing {

namespace {

class ScriptedChildHandle final : public ChildProcess {
public:
    ScriptedChildHandle(std::shared_ptr<ScriptedChild> child,
                        std::function<void(ScriptedChild&, const std::string&)> responder)
        : child_(std::move(child)), responder_(std::move(responder)) {}
    // Marking the child tells the test the client released it, and it silences any later emitLine
    // or exit report.
    ~ScriptedChildHandle() override {
        child_->handleDestroyed = true;
        child_->inputClosed = true;
    }

    // The closed-input check comes first, then the scripted failure. A refused line is neither
    // recorded nor shown to the responder, which runs synchronously inside this call.
    void writeLine(std::string_view line) override {
        if (child_->inputClosed) throw Error("The child's input is closed.");
        if (child_->writeFailure) throw Error(*child_->writeFailure);
        child_->writtenLines.emplace_back(line);
        if (responder_) responder_(*child_, std::string(line));
    }
    void closeInput() override { child_->inputClosed = true; }
    void terminate() override { child_->terminated = true; }
    bool isRunning() const override { return !child_->ended; }

private:
    std::shared_ptr<ScriptedChild> child_;
    std::function<void(ScriptedChild&, const std::string&)> responder_;
};

}  // namespace

void ScriptedChild::emitLine(const std::string& line) {
    if (!handleDestroyed && !ended && events_.outputLine) events_.outputLine(line);
}

void ScriptedChild::emitOverlongLine() {
    if (!handleDestroyed && !ended && events_.overlongLine) events_.overlongLine();
}

void ScriptedChild::postLine(std::string line) {
    std::weak_ptr<bool> alive = alive_;
    // The weak copy expires when the child is destroyed, so a queued line for a freed child is
    // dropped instead of touching it.
    mainQueue_.post([this, alive, line = std::move(line)] {
        if (alive.lock()) emitLine(line);
    });
}

void ScriptedChild::exit(std::string errorTail, int exitCode) {
    if (ended) return;
    ended = true;
    if (!handleDestroyed && events_.exited) {
        events_.exited(
            ChildProcessExit{.exitCode = exitCode, .signalNumber = std::nullopt, .errorTail = std::move(errorTail)});
    }
}

std::vector<std::string> ScriptedChild::writtenMethods() const {
    std::vector<std::string> methods;
    for (auto& line : writtenLines) {
        // Parsing without exceptions turns unreadable lines into a non-object. Those lines, and
        // lines without a method such as responses, are skipped.
        auto message = nlohmann::json::parse(line, nullptr, false);
        if (message.is_object() && message.contains("method")) methods.push_back(message["method"]);
    }
    return methods;
}

std::unique_ptr<ChildProcess> ScriptedChildProcesses::spawn(const ChildProcessLaunch& launch,
                                                            ChildProcessEvents events) {
    if (spawnFailure) throw Error(*spawnFailure);
    auto child = std::make_shared<ScriptedChild>(launch, std::move(events), mainQueue_);
    children.push_back(child);
    // The responder is copied into each handle, so changing it later affects only children spawned
    // afterwards.
    return std::make_unique<ScriptedChildHandle>(child, responder);
}

}  // namespace tandrel::testing
