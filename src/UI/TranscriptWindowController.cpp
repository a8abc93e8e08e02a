#include "UI/TranscriptWindowController.h"

namespace tandrel {

TranscriptWindowController::TranscriptWindowController(Pasteboard& pasteboard, TranscriptWindowModel::Cleanup cleanup,
                                                       const TranscriptWindowFactory& makeWindow)
    : model(pasteboard, std::move(cleanup)) {
    if (makeWindow) window_ = makeWindow(*this);
    if (window_) window_->setTitle(initialTitle);
}

void TranscriptWindowController::showProgress(const std::string& sourceName) {
    model.cancelCleanup();
    model.sourceName = sourceName;
    model.transcript = std::string();
    model.cleanupErrorMessage = std::nullopt;
    model.state = TranscriptWindowModel::State::transcribing();
    if (!window_) return;
    window_->setTitle(sourceName);
    window_->show();
    window_->center();
    window_->makeKeyAndOrderFront();
    window_->activateApplication();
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
    window_->makeKeyAndOrderFront();
    window_->activateApplication();
}

void TranscriptWindowController::windowWillClose() {
    model.cancelCleanup();
    if (onClose) {
        auto close = onClose;  // the registry forgets this controller inside it
        close();
    }
}

}  // namespace tandrel
