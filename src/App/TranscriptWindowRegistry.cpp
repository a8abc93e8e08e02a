/*
 * Implements the transcript window host by creating one controller per imported file, keyed by a
 * fresh UUID and tagged with an increasing order number. The ID that showTranscriptionProgress
 * returns is how later transcript and failure reports find their controller. A report for an ID no
 * longer in the map does nothing. A window's close handler removes its entry and then tells the
 * window-closed handler.
 */
#include "App/TranscriptWindowRegistry.h"

#include <algorithm>

#include "Runtime/Uuid.h"
#include "Transcription/ImportedMediaSupport.h"

namespace tandrel {

TranscriptWindowRegistry::TranscriptWindowRegistry(ControllerFactory makeController)
    : makeController_(std::move(makeController)) {}

std::string TranscriptWindowRegistry::sourceName(const std::string& sourceURL) {
    if (auto path = ImportedMediaSupport::localPath(sourceURL)) return path->filename().string();
    auto slash = sourceURL.find_last_of('/');
    return slash == std::string::npos ? sourceURL : sourceURL.substr(slash + 1);
}

std::string TranscriptWindowRegistry::showTranscriptionProgress(const std::string& sourceURL) {
    auto windowID = makeUuidString();
    // Without a factory, or when the factory yields no controller, an ID is still returned but
    // nothing is stored, so every later report for that ID is dropped.
    if (!makeController_) return windowID;
    auto controller = makeController_();
    if (!controller) return windowID;
    controller->onClose = lifetime_.guard([this, windowID] {
        // The controller goes at the end of this scope; the controller runs a copy of this closure.
        auto entry = transcriptWindowControllers_.extract(windowID);
        // The handler runs after the entry is removed, so windowIDs() and controller() no longer
        // see this window.
        if (onWindowClosed_) onWindowClosed_(windowID);
    });
    // The frames of the windows already open are collected before the new entry is added, so the
    // new window is not among them. They go to showProgress together with the file's name.
    std::vector<Rect> openWindows;
    for (const auto& [id, entry] : transcriptWindowControllers_) {
        if (auto* window = entry.controller->window()) openWindows.push_back(window->frame());
    }
    auto& stored = transcriptWindowControllers_[windowID] =
        Entry{.order = nextOrder_++, .controller = std::move(controller)};
    stored.controller->showProgress(sourceName(sourceURL), openWindows);
    return windowID;
}

void TranscriptWindowRegistry::showTranscriptWindow(const std::string& windowID, const std::string& text,
                                                    const std::string& sourceURL) {
    if (auto* controller = this->controller(windowID)) controller->show(text, sourceName(sourceURL));
}

void TranscriptWindowRegistry::showTranscriptionFailure(const std::string& windowID,
                                                        const std::string& errorDescription,
                                                        const std::string& sourceURL) {
    if (auto* controller = this->controller(windowID)) controller->showFailure(errorDescription, sourceName(sourceURL));
}

std::vector<std::string> TranscriptWindowRegistry::windowIDs() const {
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    // The map is ordered by UUID text, so entries are sorted by their order numbers to return them
    // in creation order.
    for (const auto& [id, entry] : transcriptWindowControllers_) ordered.emplace_back(entry.order, id);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> ids;
    for (auto& [order, id] : ordered) ids.push_back(id);
    return ids;
}

TranscriptWindowController* TranscriptWindowRegistry::controller(const std::string& windowID) const {
    auto found = transcriptWindowControllers_.find(windowID);
    return found == transcriptWindowControllers_.end() ? nullptr : found->second.controller.get();
}

}  // namespace tandrel
