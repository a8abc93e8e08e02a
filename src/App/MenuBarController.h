#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "App/AppState.h"
#include "App/MenuBarPresenter.h"
#include "App/PermissionManager.h"
#include "App/PulseAnimation.h"
#include "App/StatusArbiter.h"
#include "Logging/Logger.h"
#include "Platform/Pasteboard.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"

namespace tandrel {

// The program's presence in the tray: the status icon and its tooltip, the popover,
// the app-wide status and the last transcription with the clipboard copies.
// Main thread only, except updateState and addTranscription, which only post.
class MenuBarController {
public:
    static constexpr std::string_view toolTip = "Tandrel\nAlt-click or Ctrl-click to copy the last transcription";

    MenuBarController(MainQueue& mainQueue, Pasteboard& pasteboard, PermissionManager& permissions);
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
    void updateState(StatusSource source, AppState newState);
    void addTranscription(std::string_view text);
    bool copyLastTranscription();
    bool copyTranscriptionToClipboard(std::string_view text);
    void closePopover();
    void updateIcon();
    void animateIcon();
    void stopAnimation();

    const PulseAnimation& pulse() const { return pulse_; }

private:
    MainQueue& mainQueue_;
    Pasteboard& pasteboard_;
    PermissionManager& permissions_;
    MenuBarPresenter* presenter_ = nullptr;
    bool hasStatusButton_ = false;
    bool hasPopover_ = false;
    StatusArbiter statusArbiter_;
    PulseAnimation pulse_;
    Subscription pulseFrames_;
    Logger logger_{LogCategory::app};
    OwnerLifetime lifetime_;  // posted work checks that we still exist
};

}  // namespace tandrel
