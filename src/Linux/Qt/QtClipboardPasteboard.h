#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Platform/Pasteboard.h"
#include "Runtime/OwnerLifetime.h"

namespace tandrel::platform {

// The X11 CLIPBOARD selection through QClipboard. What the program puts on it, it
// keeps serving for as long as it runs; an X11 selection goes with its owner, so at
// exit a text of ours is left to the desktop's clipboard manager (Qt hands it over
// as the application object goes) or, where none runs, to the keeper program, which
// serves it until another application takes the clipboard. Needs the
// QGuiApplication; main thread only.
class QtClipboardPasteboard final : public Pasteboard {
public:
    // `keeperProgram`: tandrel-clipboard-keeper; none: nothing outlives the program.
    explicit QtClipboardPasteboard(std::optional<std::filesystem::path> keeperProgram = std::nullopt);
    ~QtClipboardPasteboard() override;
    QtClipboardPasteboard(const QtClipboardPasteboard&) = delete;
    QtClipboardPasteboard& operator=(const QtClipboardPasteboard&) = delete;

    // The keeper beside the running program.
    static std::filesystem::path keeperBesideProgram();

    std::optional<std::string> string() const override;
    void setString(std::string_view text) override;
    void clear() override;
    std::optional<std::vector<std::string>> types() const override;
    void declareTypes(const std::vector<std::string>& types) override;
    void keepAfterExit() override;
    // Seen in the X11 events before Qt answers them; none without the application object.
    Subscription observeTextRequests(std::function<void(std::optional<std::int32_t>)> observer) override;
    // For an exit that skips the application object's destruction (and with it Qt's
    // hand-over to a clipboard manager): the keeper takes the text in any case.
    void keepAfterAbruptExit();

    // The keeper started by the last keep, while it serves the clipboard.
    std::optional<pid_t> keeperProcess() const { return keeper_; }

private:
    class TextRequestFilter;

    void startKeeper(bool evenWithManager);
    void textRequested(std::optional<std::int32_t> requestingProcess);

    std::unique_ptr<TextRequestFilter> requestFilter_;
    std::map<int, std::function<void(std::optional<std::int32_t>)>> observers_;
    int nextObserverId_ = 1;
    OwnerLifetime lifetime_;  // lets a request notice that an observer destroyed the pasteboard

    std::optional<std::filesystem::path> keeperProgram_;
    std::optional<pid_t> keeper_;
};

}  // namespace tandrel::platform
