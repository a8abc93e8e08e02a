/*
 * Edits the user key mapping list so that it holds the Caps Lock to F18 entry while Caps Lock mode
 * or a shortcut capture session needs it. Each edit reads the whole list, changes only the managed
 * entry and writes the list back, and wake, session and keymap events re-check it.
 */
#include "Hotkey/CapsLockRemapManager.h"

#include <algorithm>

namespace tandrel {

bool CapsLockRemapManager::isConflicting(const KeyMappingEntry& entry) {
    // Any Caps Lock source mapped to something other than F18 belongs to another mapping.
    return entry.source == KeyUsage::capsLock && entry.destination != KeyUsage::f18;
}

CapsLockRemapManager::CapsLockRemapManager(SettingsManager& settings, KeyboardMapping& mapping,
                                           SessionEvents& sessionEvents)
    : settings_(settings), mapping_(mapping) {
    // The subscriptions end with the manager, so no observer outlives it.
    workspaceObservers_.push_back(sessionEvents.observe(
        [this](SessionEvent event) { reapplyIfNeeded(event == SessionEvent::didWake ? "wake" : "session active"); }));
    workspaceObservers_.push_back(mapping_.observeReplacement([this] { reapplyIfNeeded("keymap reload"); }));
}

std::vector<KeyMappingEntry> CapsLockRemapManager::readMappings() {
    return mapping_.userKeyMapping().value_or(std::vector<KeyMappingEntry>{});
}

bool CapsLockRemapManager::ensureRemapEnabled() {
    auto entries = readMappings();
    // Checked before anything is written, so another Caps Lock mapping is never replaced.
    if (std::any_of(entries.begin(), entries.end(), isConflicting)) {
        logger.error("Refusing to override an existing Caps Lock key mapping");
        return false;
    }
    if (std::any_of(entries.begin(), entries.end(), isCapsLockToF18)) {
        mapping_.clearCapsLockState();
        return true;
    }
    entries.push_back(capsLockToF18);
    if (!mapping_.setUserKeyMapping(entries)) {
        logger.error("Failed to enable Caps Lock remap");
        return false;
    }
    mapping_.clearCapsLockState();
    logger.info("Caps Lock remap enabled");
    return true;
}

bool CapsLockRemapManager::removeManagedRemap() {
    auto entries = readMappings();
    const auto before = entries.size();
    std::erase_if(entries, isCapsLockToF18);
    // Nothing removed means no write is needed.
    if (entries.size() == before) {
        mapping_.clearCapsLockState();
        return true;
    }
    if (!mapping_.setUserKeyMapping(entries)) {
        logger.error("Failed to remove Caps Lock remap");
        return false;
    }
    mapping_.clearCapsLockState();
    logger.info("Caps Lock remap removed");
    return true;
}

void CapsLockRemapManager::endCaptureSession(bool keepRemap) {
    const int before = captureSessionDepth_;
    captureSessionDepth_ = std::max(0, captureSessionDepth_ - 1);
    // A depth of 2 or more before closing means another session is still open; from 1 or 0 this
    // call decides, and depth stays at least 0.
    if (before >= 2) return;
    if (keepRemap || settings_.hotkeyMode() == HotkeyMode::capsLock) {
        ensureRemapEnabled();
    } else {
        removeManagedRemap();
    }
}

void CapsLockRemapManager::reapplyIfNeeded(const std::string& reason) {
    // Events matter only while Caps Lock mode or an open capture session needs the entry.
    if (settings_.hotkeyMode() != HotkeyMode::capsLock && captureSessionDepth_ <= 0) return;
    if (ensureRemapEnabled()) logger.info("Verified Caps Lock remap after " + reason);
}

}  // namespace tandrel
