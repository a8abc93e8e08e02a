#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ApplicationActivation.h"
#include "UI/Geometry.h"
#include "UI/TranscriptWindowModel.h"

namespace tandrel {

// The window of one imported file as a view implements it: 560 x 430, floating, its
// content the transcript view of the model. Closing it by the user reaches the
// controller's windowWillClose(); a click in it gives it the focus. Main thread only.
class TranscriptWindow {
public:
    virtual ~TranscriptWindow() = default;
    virtual void setTitle(const std::string& title) = 0;
    // The window's frame, title bar included, and the free area of the screen it is on.
    virtual Rect frame() const = 0;
    virtual Rect screenArea() const = 0;
    // Puts the frame's top left corner at the frame's position.
    virtual void moveTo(const Rect& frame) = 0;
    // Shows the window above the others and leaves the keyboard focus where it is.
    virtual void orderFront() = 0;
    // Gives the window the keyboard focus.
    virtual void makeKey() = 0;
};

class TranscriptWindowController;
using TranscriptWindowFactory = std::function<std::unique_ptr<TranscriptWindow>(TranscriptWindowController&)>;

// One imported file's window and the model behind it. Each report cancels a running
// AI cleanup before it changes the model. A report brings the window to the front but
// takes the keyboard focus only while the program has it: what the user types into
// another application is never caught by a window that opens or finishes. Main thread
// only.
class TranscriptWindowController {
public:
    static constexpr const char* initialTitle = "Transcription";

    TranscriptWindowController(Pasteboard& pasteboard, TranscriptWindowModel::Cleanup cleanup,
                               const ApplicationActivation& activation, const TranscriptWindowFactory& makeWindow);
    TranscriptWindowController(const TranscriptWindowController&) = delete;
    TranscriptWindowController& operator=(const TranscriptWindowController&) = delete;

    TranscriptWindowModel model;
    std::function<void()> onClose;

    // Opens the window centred on its screen, cascaded away from `openWindows` (the
    // frames of the other transcript windows) so that none hides another.
    void showProgress(const std::string& sourceName, const std::vector<Rect>& openWindows = {});
    void show(const std::string& transcript, const std::string& sourceName);
    void showFailure(const std::string& errorDescription, const std::string& sourceName);
    // The window is closing.
    void windowWillClose();

    TranscriptWindow* window() const { return window_.get(); }

private:
    void bringForward(const std::string& sourceName);

    const ApplicationActivation& activation_;
    std::unique_ptr<TranscriptWindow> window_;
};

}  // namespace tandrel
