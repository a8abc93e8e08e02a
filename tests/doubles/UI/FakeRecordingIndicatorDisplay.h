/*
 * Fakes the screen and its indicator windows. Each window made gets a shared WindowRecord kept in
 * `windows`. The window writes its alpha changes, orderFront/orderOut calls and its own
 * destruction into that record. Setting `screen` to nullopt makes mainScreenFrame report no
 * screen.
 */
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "UI/RecordingIndicatorWindow.h"

namespace tandrel::testing {

// A display whose windows record what was done to them; they stay readable after
// the controller released them (`windows` keeps their records).
class FakeRecordingIndicatorDisplay final : public RecordingIndicatorDisplay {
public:
    // Shared between the window and `windows`, so the record stays readable after the controller
    // destroys the window.
    struct WindowRecord {
        Rect frame;
        std::vector<double> alphas;
        bool front = false;
        // These count every call, even repeated ones, while `front` holds only the latest state.
        int orderFronts = 0, orderOuts = 0;
        bool released = false;
    };

    std::optional<Rect> mainScreenFrame() const override { return screen; }
    std::unique_ptr<RecordingIndicatorWindow> makeWindow(const Rect& frame, RecordingIndicatorViewModel&) override {
        auto record = std::make_shared<WindowRecord>();
        record->frame = frame;
        windows.push_back(record);
        return std::make_unique<Window>(record);
    }

    std::optional<Rect> screen = Rect{0, 0, 1280, 1024};
    std::vector<std::shared_ptr<WindowRecord>> windows;

private:
    class Window final : public RecordingIndicatorWindow {
    public:
        explicit Window(std::shared_ptr<WindowRecord> record) : record_(std::move(record)) {}
        // Destroying the window is how a release shows up, since the record outlives it.
        ~Window() override { record_->released = true; }
        void setAlpha(double alpha) override { record_->alphas.push_back(alpha); }
        void orderFront() override {
            record_->front = true;
            ++record_->orderFronts;
        }
        void orderOut() override {
            record_->front = false;
            ++record_->orderOuts;
        }

    private:
        std::shared_ptr<WindowRecord> record_;
    };
};

}  // namespace tandrel::testing
