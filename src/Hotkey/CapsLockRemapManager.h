#pragma once

#include <string>
#include <vector>

#include "Logging/Logger.h"
#include "Platform/KeyboardMapping.h"
#include "Platform/SessionEvents.h"
#include "Runtime/Published.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// Keeps the one user key mapping entry that turns Caps Lock into F18: adds it without
// disturbing other entries, refuses when another mapping already takes Caps Lock,
// removes only its own entry, puts it back after wake, session activation and keymap
// reloads, and switches the Caps Lock lock off whenever it touches the mapping.
// Main thread only.
class CapsLockRemapManager {
public:
    // Creation installs the observers of wake, session activation and keymap reloads.
    CapsLockRemapManager(SettingsManager& settings, KeyboardMapping& mapping, SessionEvents& sessionEvents);
    CapsLockRemapManager(const CapsLockRemapManager&) = delete;
    CapsLockRemapManager& operator=(const CapsLockRemapManager&) = delete;

    // True when the managed entry is in place afterwards.
    bool ensureRemapEnabled();
    // True when no managed entry remains afterwards.
    bool removeManagedRemap();
    // Closes one shortcut-capture session; the last one keeps or removes the entry.
    void endCaptureSession(bool keepRemap);

    // Open capture sessions. A caller opening one adds 1 and then calls
    // ensureRemapEnabled(); termination sets it to 0.
    int captureSessionDepth() const { return captureSessionDepth_; }
    void setCaptureSessionDepth(int depth) { captureSessionDepth_ = depth; }

    static bool isConflicting(const KeyMappingEntry& entry);

private:
    std::vector<KeyMappingEntry> readMappings();
    void reapplyIfNeeded(const std::string& reason);

    SettingsManager& settings_;
    KeyboardMapping& mapping_;
    Logger logger{LogCategory::hotkey};
    std::vector<Subscription> workspaceObservers_;
    int captureSessionDepth_ = 0;
};

}  // namespace tandrel
