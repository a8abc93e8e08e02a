#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/ChildProcess.h"

namespace tandrel::testing {

// One of the small GTK or Qt windows the insertion tests type into, driven over its
// standard input: focus a named field, set or read its text, place its caret.
class TargetApplication {
public:
    enum class Toolkit { gtk, qt };

    explicit TargetApplication(Toolkit toolkit);

    bool ready() const { return ready_; }
    pid_t pid() const { return process_->pid(); }
    Toolkit toolkit() const { return toolkit_; }

    // Raises the window (through the window manager) and focuses the named widget.
    bool focus(const std::string& widget);
    std::optional<std::string> text(const std::string& widget);
    bool setText(const std::string& widget, const std::string& text);
    bool setCaret(const std::string& widget, int offset);

private:
    std::optional<std::string> command(const std::string& line);

    Toolkit toolkit_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// Runs the Qt event loop (the test's own clipboard and queued work) for a while.
void pumpEvents(std::chrono::milliseconds duration);
// Pumps events until `condition` holds or the time is up; returns the last result.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));
void processEventsOnce();

std::string jsonString(const std::string& text);
std::optional<std::string> parseJsonString(const std::string& json);

}  // namespace tandrel::testing
