/*
 * Drives the tray presence through a MenuBarPresenter set in setup: the status icon, tooltip and
 * pulse, the popover, and the clipboard copy of the last transcription. Status reports from
 * dictation and live transcription are posted to the main queue, merged by a StatusArbiter into
 * the published state, and turned into an icon; a pulsing icon starts the PulseAnimation, whose
 * opacity frames reach the presenter. Dropped files are checked against ImportedMediaSupport and
 * handed, one posted task each, to the imported-file handler. The hasStatusButton_ and hasPopover_
 * flags guard the presenter calls, and detach clears them.
 */
#include "App/MenuBarController.h"

#include <algorithm>

#include "Settings/HotkeyConfiguration.h"
#include "Transcription/ImportedMediaSupport.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

MenuBarController::MenuBarController(MainQueue& mainQueue, Pasteboard& pasteboard, PermissionManager& permissions,
                                     ImportedMediaSupport* importedMedia)
    : mainQueue_(mainQueue),
      pasteboard_(pasteboard),
      permissions_(permissions),
      importedMedia_(importedMedia),
      pulse_(mainQueue) {
    // Opacity frames are forwarded only while a status button exists, so frames after detach reach
    // no presenter.
    pulseFrames_ = pulse_.opacity.subscribe([this](double opacity) {
        if (hasStatusButton_) presenter_->setStatusOpacity(opacity);
    });
}

void MenuBarController::setup(MenuBarPresenter& presenter) {
    presenter_ = &presenter;
    // Without a status item there is no icon or tooltip, but the popover is still created.
    hasStatusButton_ = presenter.createStatusItem();
    if (hasStatusButton_) {
        presenter.setStatusImage(statusIcon(AppState::idle()));
        presenter.setStatusToolTip(toolTip);
    }
    createPopover();
}

void MenuBarController::detach(MenuBarPresenter& presenter) {
    // A presenter other than the attached one is ignored.
    if (presenter_ != &presenter) return;
    pulse_.stop();
    presenter_ = nullptr;
    hasStatusButton_ = false;
    hasPopover_ = false;
}

void MenuBarController::createPopover() {
    if (presenter_ == nullptr) return;
    presenter_->createPopover();
    hasPopover_ = true;
}

void MenuBarController::refreshPopover() {
    if (hasPopover_) presenter_->refreshPopover();
}

void MenuBarController::togglePopover() { togglePopoverFromStatusItem(); }

void MenuBarController::togglePopoverFromStatusItem() {
    if (!hasStatusButton_ || !hasPopover_) return;
    if (presenter_->isPopoverShown()) {
        presenter_->closePopover();
        isPopoverShown = false;
        return;
    }
    // Permissions are read again before showing, so the refreshed popover shows the current
    // grants.
    permissions_.checkMicrophonePermission();
    permissions_.checkAccessibilityPermission();
    refreshPopover();
    presenter_->showPopover();
    isPopoverShown = true;
}

void MenuBarController::handleStatusItemClick(long long modifierFlags) {
    // Either modifier bit is enough; for example, Ctrl alone copies.
    if ((modifierFlags & (ModifierFlag::option | ModifierFlag::control)) != 0) {
        copyLastTranscription();
    } else {
        togglePopoverFromStatusItem();
    }
}

void MenuBarController::updateState(AppState newState) { updateState(StatusSource::dictation, std::move(newState)); }

void MenuBarController::updateState(StatusSource source, AppState newState) {
    // Posting with lifetime_ lets other threads call this; the arbiter then decides which source's
    // state is shown.
    mainQueue_.post(lifetime_, [this, source, newState = std::move(newState)] {
        statusArbiter_.report(source, newState);
        state = statusArbiter_.state();
        updateIcon();
    });
}

void MenuBarController::updateIcon() {
    if (!hasStatusButton_) return;
    // Stopping first keeps a pulse from outliving a state whose icon does not pulse.
    stopAnimation();
    auto icon = statusIcon(state.get());
    presenter_->setStatusImage(icon);
    if (icon.pulses) animateIcon();
}

void MenuBarController::animateIcon() {
    if (!hasStatusButton_) return;
    pulse_.start();
}

void MenuBarController::stopAnimation() { pulse_.stop(); }

void MenuBarController::addTranscription(std::string_view text) {
    auto trimmed = trimmingWhitespace(text);
    if (trimmed.empty()) return;
    // The trimmed copy is moved into the task, so the caller's view need not outlive the call.
    mainQueue_.post(lifetime_,
                    [this, trimmed = std::move(trimmed)]() mutable { lastTranscription = std::move(trimmed); });
}

bool MenuBarController::copyLastTranscription() {
    const auto& last = lastTranscription.get();
    if (!last || last->empty()) return false;
    std::string text = *last;  // the copy below assigns the field
    return copyTranscriptionToClipboard(text);
}

bool MenuBarController::copyTranscriptionToClipboard(std::string_view text) {
    auto trimmed = trimmingWhitespace(text);
    if (trimmed.empty()) return false;
    // Unlike addTranscription, this sets the last transcription at once, on the calling thread.
    lastTranscription = trimmed;
    pasteboard_.clear();
    pasteboard_.setString(trimmed);
    logger_.info("Copied transcription to clipboard");
    return true;
}

bool MenuBarController::stateAcceptsDrops(const AppState& state) {
    return state.kind != AppState::Kind::recording && state.kind != AppState::Kind::liveTranscribing;
}

bool MenuBarController::allSupported(const std::vector<std::string>& urls) const {
    if (importedMedia_ == nullptr) return false;
    return std::all_of(urls.begin(), urls.end(),
                       [this](const std::string& url) { return importedMedia_->isSupportedMediaURL(url); });
}

bool MenuBarController::canAcceptDroppedFiles(const std::vector<std::string>& urls) const {
    // The empty check matters because all_of gives true for an empty list.
    return !urls.empty() && stateAcceptsDrops(state.get()) && allSupported(urls);
}

bool MenuBarController::handleDroppedFiles(const std::vector<std::string>& urls) {
    // An empty list counts as handled: it shows no error and transcribes nothing.
    if (urls.empty()) return true;
    if (!allSupported(urls)) {
        updateState(AppState::error(std::string(unsupportedFileMessage)));
        return false;
    }
    transcribeFiles(urls);
    return true;
}

void MenuBarController::transcribeFiles(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        mainQueue_.post(lifetime_, [this, url] {
            // The handler is read when the task runs, so a handler set after posting still
            // receives the file.
            if (importFile_) importFile_(url);
        });
    }
}

void MenuBarController::closePopover() {
    if (hasPopover_) presenter_->closePopover();
    // The flag is cleared even without a popover, so it always ends false.
    isPopoverShown = false;
}

}  // namespace tandrel
