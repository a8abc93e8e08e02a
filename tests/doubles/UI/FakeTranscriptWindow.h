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
    Rect frame() const override { return placed; }
    Rect screenArea() const override { return screen; }
    void moveTo(const Rect& frame) override {
        placed.x = frame.x;
        placed.y = frame.y;
        calls.push_back("move");
    }
    void orderFront() override {
        isShown = true;
        calls.push_back("front");
    }
    void makeKey() override { calls.push_back("key"); }

    // The user closes the window (the controller may be gone afterwards).
    void close() { controller_->windowWillClose(); }

    std::string title;
    bool isShown = false;
    Rect screen{.x = 0, .y = 0, .width = 1920, .height = 1080};
    Rect placed{.x = 0, .y = 0, .width = 560, .height = 430};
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
