#pragma once

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/ScratchFolder.h"

namespace tandrel::testing {

// Sets an environment variable until destroyed.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) saved_ = old;
        setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (saved_) {
            setenv(name_.c_str(), saved_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A sound server of the test's own with the null sinks "first" (the default) and
// "second", so that killing, stopping or changing it leaves the desktop's alone (whose
// end would end the whole private desktop). Clients connect to it while `use()` is held.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        std::FILE* script = std::fopen((folder_.path() / "pulse.pa").c_str(), "w");
        std::fprintf(script,
                     ".fail\nload-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                     "load-module module-null-sink sink_name=first\nload-module module-null-sink sink_name=second\n"
                     "set-default-sink first\n",
                     socket().c_str());
        std::fclose(script);
        start();
    }
    ~PrivateSoundServer() { resume(); }

    std::filesystem::path socket() const { return folder_.path() / "native"; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // Points the sound-server clients of this process (and its children) at it.
    std::unique_ptr<ScopedEnvironment> use() const {
        return std::make_unique<ScopedEnvironment>("PULSE_SERVER", "unix:" + socket().string());
    }
    std::string pactl(const std::string& arguments) const {
        return commandOutput("PULSE_SERVER=unix:" + socket().string() + " pactl " + arguments + " && echo ok");
    }
    void kill() { server_->kill(SIGKILL); }
    // A new server on the same socket, after kill().
    void restart() {
        server_.reset();
        std::filesystem::remove(socket());
        start();
    }
    // The server hangs (SIGSTOP) until resume().
    void pause() {
        ::kill(server_->pid(), SIGSTOP);
        paused_ = true;
    }
    void resume() {
        if (paused_ && server_) ::kill(server_->pid(), SIGCONT);
        paused_ = false;
    }

private:
    void start() {
        using namespace std::chrono_literals;
        ScopedEnvironment runtime("PULSE_RUNTIME_PATH", folder_.path().string());
        // Not on the desktop's bus, where the desktop's server holds PulseAudio's name.
        ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        server_.emplace(std::vector<std::string>{"pulseaudio", "-n", "-F", (folder_.path() / "pulse.pa").string(),
                                                 "--system=false", "--daemonize=no", "--exit-idle-time=-1",
                                                 "--use-pid-file=false", "--realtime=false", "--high-priority=false",
                                                 "--log-target=stderr", "--log-level=0"});
        for (int i = 0; i < 100 && !std::filesystem::exists(socket()); ++i) std::this_thread::sleep_for(50ms);
    }

    ScratchFolder folder_;
    std::optional<ChildProcess> server_;
    bool paused_ = false;
};

}  // namespace tandrel::testing
