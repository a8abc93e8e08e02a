#pragma once

#include <memory>

#include "Live/LiveTranscriptWindow.h"

namespace tandrel::testing {

// The live window as the coordinator sees it; the test closes it as the user would.
class FakeLiveTranscriptWindow final : public LiveTranscriptWindow {
public:
    void show() override {
        visible = true;
        ++showCount;
    }
    bool isVisible() const override { return visible; }
    void close() {
        visible = false;
        if (onClose) onClose();
    }

    bool visible = false;
    int showCount = 0;
};

// Makes the one window and keeps a pointer to it for the test.
struct FakeLiveTranscriptWindows {
    FakeLiveTranscriptWindow* window = nullptr;
    int made = 0;

    LiveTranscriptWindowFactory factory() {
        return [this](LiveTranscriptModel&, LiveTranscriptControls&) {
            auto made = std::make_unique<FakeLiveTranscriptWindow>();
            window = made.get();
            ++this->made;
            return std::unique_ptr<LiveTranscriptWindow>(std::move(made));
        };
    }
};

}  // namespace tandrel::testing
