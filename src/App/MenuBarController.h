#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/MenuBarPresenter.h"
#include "App/PermissionManager.h"
#include "App/PulseAnimation.h"
#include "App/StatusArbiter.h"
#include "Logging/Logger.h"
#include "Platform/Pasteboard.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"
#include "Status/AppState.h"
#include "Status/StatusReport.h"
#include "Transcription/ImportedMediaSupport.h"

namespace tandrel {

// The program's presence in the tray: the status icon and its tooltip, the popover,
// the app-wide status and the last transcription with the clipboard copies.
// Main thread only, except updateState and addTranscription, which only post.
class MenuBarController final : public StatusReport {
public:
    static constexpr std::string_view unsupportedFileMessage = "Unsupported file type. Drop an audio or video file.";
    static constexpr std::string_view filesWhileRecordingMessage =
        "Files are not transcribed while a dictation is recording.";
    static constexpr std::string_view filesWhileLiveMessage =
        "Files are not transcribed while live transcription runs.";
    static constexpr std::string_view toolTip = "Tandrel\nAlt-click or Ctrl-click to copy the last transcription";

    // `importedMedia` tells which dropped or named files are audio or video; without it
    // no file is taken.
    MenuBarController(MainQueue& mainQueue, Pasteboard& pasteboard, PermissionManager& permissions,
                      ImportedMediaSupport* importedMedia = nullptr);
    MenuBarController(const MenuBarController&) = delete;
    MenuBarController& operator=(const MenuBarController&) = delete;

    Published<AppState> state{AppState::idle()};
    Published<bool> isPopoverShown{false};
    Published<std::optional<std::string>> lastTranscription;

    // Once: the status item (icon, tooltip) and the popover.
    void setup(MenuBarPresenter& presenter);
    // The presenter is going away: the controller goes on without a status item.
    void detach(MenuBarPresenter& presenter);
    void createPopover();
    void refreshPopover();
    void togglePopover();
    void togglePopoverFromStatusItem();
    // A click on the status item; `modifierFlags` as in ModifierFlag. Alt or Ctrl copies.
    void handleStatusItemClick(long long modifierFlags);
    // A status report of the dictation (or of the drop handling, which speaks for it);
    // the shown state is arbitrated with live transcription's (StatusArbiter).
    void updateState(AppState newState);
    void updateState(StatusSource source, AppState newState) override;
    void addTranscription(std::string_view text) override;
    bool copyLastTranscription();

    // Files dropped on the popover's drop zone or named by a launch, as "file:" URLs.
    // Acceptable: a list that is not empty, of audio and video files only, while no
    // dictation records and live transcription is off.
    bool canAcceptDroppedFiles(const std::vector<std::string>& urls) const;
    // Each file of the list into its own transcript window; a list holding any file
    // that is not audio or video shows the unsupported-file error, transcribes none
    // and gives false.
    bool handleDroppedFiles(const std::vector<std::string>& urls);
    // Files already found to be audio or video, as "file:" URLs: each into its own
    // transcript window, on a later turn of the main queue.
    void transcribeFiles(const std::vector<std::string>& urls);
    // Where each accepted file goes, as a "file:" URL, on a later turn of the main
    // queue; until it is set, accepted files go nowhere.
    void setImportedFileHandler(std::function<void(const std::string& sourceURL)> handler) {
        importFile_ = std::move(handler);
    }
    // Whether the status lets files be dropped (the drop zone's state rule).
    static bool stateAcceptsDrops(const AppState& state);
    bool copyTranscriptionToClipboard(std::string_view text);
    void closePopover();
    void updateIcon();
    void animateIcon();
    void stopAnimation();

    const PulseAnimation& pulse() const { return pulse_; }

private:
    bool allSupported(const std::vector<std::string>& urls) const;

    MainQueue& mainQueue_;
    Pasteboard& pasteboard_;
    PermissionManager& permissions_;
    ImportedMediaSupport* importedMedia_;
    MenuBarPresenter* presenter_ = nullptr;
    bool hasStatusButton_ = false;
    bool hasPopover_ = false;
    std::function<void(const std::string&)> importFile_;
    StatusArbiter statusArbiter_;
    PulseAnimation pulse_;
    Subscription pulseFrames_;
    Logger logger_{LogCategory::app};
    OwnerLifetime lifetime_;  // posted work checks that we still exist
};

}  // namespace tandrel
