#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UI/TranscriptWindowController.h"

namespace tandrel::testing {

// A transcript window that records what the controller asked of it; the test closes it
// as the user would with close().
class FakeTranscriptWindow final : public TranscriptWindow {
public:
    explicit FakeTranscriptWindow(TranscriptWindowController& controller) : controller_(&controller) {}

    void setTitle(const std::string& newTitle) override { title = newTitle; }
    void show() override {
        isShown = true;
        calls.push_back("show");
    }
    void center() override { calls.push_back("center"); }
    void makeKeyAndOrderFront() override { calls.push_back("front"); }
    void activateApplication() override { calls.push_back("activate"); }

    // The user closes the window (the controller may be gone afterwards).
    void close() { controller_->windowWillClose(); }

    std::string title;
    bool isShown = false;
    std::vector<std::string> calls;

private:
    TranscriptWindowController* controller_;
};

// Makes fake windows and keeps a pointer to each (valid while its controller lives).
struct FakeTranscriptWindows {
    TranscriptWindowFactory factory() {
        return [this](TranscriptWindowController& controller) {
            auto window = std::make_unique<FakeTranscriptWindow>(controller);
            made.push_back(window.get());
            return window;
        };
    }
    std::vector<FakeTranscriptWindow*> made;
};

}  // namespace tandrel::testing
