#pragma once

#include <functional>
#include <memory>
#include <string>

#include "UI/TranscriptWindowModel.h"

namespace tandrel {

// The window of one imported file as a view implements it: 560 x 430, floating, its
// content the transcript view of the model. Closing it by the user reaches the
// controller's windowWillClose(). Main thread only.
class TranscriptWindow {
public:
    virtual ~TranscriptWindow() = default;
    virtual void setTitle(const std::string& title) = 0;
    virtual void show() = 0;
    virtual void center() = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void activateApplication() = 0;
};

class TranscriptWindowController;
using TranscriptWindowFactory = std::function<std::unique_ptr<TranscriptWindow>(TranscriptWindowController&)>;

// One imported file's window and the model behind it. Each report cancels a running
// AI cleanup before it changes the model. Main thread only.
class TranscriptWindowController {
public:
    static constexpr const char* initialTitle = "Transcription";

    TranscriptWindowController(Pasteboard& pasteboard, TranscriptWindowModel::Cleanup cleanup,
                               const TranscriptWindowFactory& makeWindow);
    TranscriptWindowController(const TranscriptWindowController&) = delete;
    TranscriptWindowController& operator=(const TranscriptWindowController&) = delete;

    TranscriptWindowModel model;
    std::function<void()> onClose;

    void showProgress(const std::string& sourceName);
    void show(const std::string& transcript, const std::string& sourceName);
    void showFailure(const std::string& errorDescription, const std::string& sourceName);
    // The window is closing.
    void windowWillClose();

    TranscriptWindow* window() const { return window_.get(); }

private:
    void bringForward(const std::string& sourceName);

    std::unique_ptr<TranscriptWindow> window_;
};

}  // namespace tandrel
