/*
 * Drives one transcript window through its transcribing, complete and failed states. Each show
 * method cancels any running cleanup, resets the model's fields, then brings the window forward
 * with the source name as its title. The window is optional, and the model updates without one.
 * Only showProgress moves the window, placing it from the screen area, its own frame and the other
 * open windows.
 */
#include "UI/TranscriptWindowController.h"

#include "UI/TranscriptWindowPlacement.h"

namespace tandrel {

TranscriptWindowController::TranscriptWindowController(Pasteboard& pasteboard, TranscriptWindowModel::Cleanup cleanup,
                                                       const ApplicationActivation& activation,
                                                       const TranscriptWindowFactory& makeWindow)
    : model(pasteboard, std::move(cleanup)), activation_(activation) {
    // The factory may be empty or return no window.
    if (makeWindow) window_ = makeWindow(*this);
    if (window_) window_->setTitle(initialTitle);
}

void TranscriptWindowController::showProgress(const std::string& sourceName, const std::vector<Rect>& openWindows) {
    model.cancelCleanup();
    model.sourceName = sourceName;
    // Progress empties the transcript; showFailure leaves the previous transcript untouched.
    model.transcript = std::string();
    model.cleanupErrorMessage = std::nullopt;
    model.state = TranscriptWindowModel::State::transcribing();
    if (!window_) return;
    window_->moveTo(transcriptWindowFrame(window_->screenArea(), window_->frame(), openWindows));
    bringForward(sourceName);
}

void TranscriptWindowController::show(const std::string& transcript, const std::string& sourceName) {
    model.cancelCleanup();
    model.sourceName = sourceName;
    model.transcript = transcript;
    model.cleanupErrorMessage = std::nullopt;
    model.state = TranscriptWindowModel::State::complete();
    bringForward(sourceName);
}

void TranscriptWindowController::showFailure(const std::string& errorDescription, const std::string& sourceName) {
    model.cancelCleanup();
    model.sourceName = sourceName;
    model.cleanupErrorMessage = std::nullopt;
    model.state = TranscriptWindowModel::State::failed(errorDescription);
    bringForward(sourceName);
}

void TranscriptWindowController::bringForward(const std::string& sourceName) {
    if (!window_) return;
    window_->setTitle(sourceName);
    // Ordering front does not activate the application.
    window_->orderFront();
    // The user may be typing into another application: the focus stays there.
    if (activation_.isActive()) window_->makeKey();
}

void TranscriptWindowController::windowWillClose() {
    // Cleanup is cancelled before onClose runs.
    model.cancelCleanup();
    if (onClose) {
        auto close = onClose;  // the registry forgets this controller inside it
        close();
    }
}

}  // namespace tandrel
