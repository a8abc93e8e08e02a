/*
 * Turns key events from an event tap into recording start and stop callbacks. eventCallback
 * re-enables a disabled tap and hands events to handleKeyEvent, which matches the configured
 * shortcut or, in Caps Lock mode, Caps Lock and its F18 surrogate; matches feed handleKeyDown and
 * handleKeyUp. These drive a state machine from idle to recording, tap-to-toggle first and hold
 * mode after a threshold, then to transcribing, from which only resetToIdle returns.
 */
#include "Hotkey/HotkeyManager.h"

#include <sstream>
#include <string>

namespace tandrel {

namespace {

// Formats flags in hexadecimal for the logs.
std::string lowerHex(unsigned long long value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// The low 16 bits carry device-dependent detail; the Caps Lock bit 0x10000 stays.
constexpr std::uint64_t deviceIndependentFlags = 0xFFFF0000;

}  // namespace

HotkeyManager::HotkeyManager(SettingsManager& settings, EventTapFactory& eventTaps, MainQueue& mainQueue)
    : settings_(settings), eventTaps_(eventTaps), mainQueue_(mainQueue) {}

HotkeyManager::~HotkeyManager() {
    // The pending hold task is cancelled first, since its body reaches eventTap_.
    cancelPendingHoldActivation();
    eventTap_.reset();
}

void HotkeyManager::start() {
    // Starting twice keeps the existing tap.
    if (eventTap_) {
        logger.info("Hotkey manager already started, skipping");
        return;
    }
    const HotkeyMode mode = settings_.hotkeyMode();
    const HotkeyTrigger trigger = settings_.effectiveHotkeyTrigger();
    // The shortcut handed to the tap is read once here, while handleKeyEvent rereads the trigger
    // on each event.
    const ShortcutToWithhold shortcut{
        .capsLockMode = mode == HotkeyMode::capsLock, .keyCode = trigger.keyCode, .modifiers = trigger.modifiers};
    auto tap = eventTaps_.createTap(shortcut, [this](const KeyEvent& event) { return eventCallback(event); });
    if (!tap) {
        logger.error("Failed to create event tap. Accessibility permission may be required.");
        return;
    }
    // Enabled before it is stored; a failed creation leaves eventTap_ empty, so start() can be
    // called again.
    tap->setEnabled(true);
    eventTap_ = std::move(tap);
    logger.info(std::string("Hotkey manager started with hotkey: mode=") + std::string(rawValue(mode)) +
                ", keyCode=" + std::to_string(trigger.keyCode) + ", modifiers=" + std::to_string(trigger.modifiers) +
                " (0x" + lowerHex(static_cast<unsigned long long>(trigger.modifiers)) + ")");
}

void HotkeyManager::stop() {
    if (eventTap_) {
        eventTap_->setEnabled(false);
        eventTap_.reset();
    }
    logger.info("Hotkey manager stopped");
}

EventDisposition HotkeyManager::eventCallback(const KeyEvent& event) {
    // Tap-disabled notices switch the tap back on and pass through, carrying no key.
    if (event.type == KeyEventType::tapDisabledByTimeout || event.type == KeyEventType::tapDisabledByUserInput) {
        if (eventTap_) {
            eventTap_->setEnabled(true);
            logger.error("Event tap was disabled, re-enabled");
        }
        return EventDisposition::pass;
    }
    return handleKeyEvent(event);
}

EventDisposition HotkeyManager::handleKeyEvent(const KeyEvent& event) {
    // While a shortcut is being learned, every event goes through untouched.
    if (settings_.isLearnModeActive.get()) return EventDisposition::pass;

    const HotkeyTrigger trigger = settings_.effectiveHotkeyTrigger();
    if (settings_.hotkeyMode() == HotkeyMode::capsLock) return handleCapsLockModeEvent(event);

    // Only the high bits are compared, and exactly: an extra held modifier prevents a match.
    const auto masked = static_cast<long long>(event.flags & deviceIndependentFlags);

    if (event.type == KeyEventType::flagsChanged) {
        // A shortcut with a key matches on keyDown and keyUp, not on modifier changes.
        if (trigger.keyCode != 0) return EventDisposition::pass;
        if (masked == trigger.modifiers) {
            logger.info("Hotkey matched via flagsChanged! modifiers=" + std::to_string(masked));
            handleKeyDown();
            return EventDisposition::swallow;
        }
        // Any modifier change away from the shortcut while held in hold mode counts as its
        // release.
        if (state_ == HotkeyState::recording(true) && isKeyDown_) {
            isKeyDown_ = false;
            cancelPendingHoldActivation();
            state_ = HotkeyState::transcribing();
            logger.info("Stopping recording (modifier release in hold mode)");
            if (onStopRecording) onStopRecording();
            return EventDisposition::swallow;
        }
        // A modifier-only shortcut released while not held is no release.
        return EventDisposition::pass;
    }

    if (event.type != KeyEventType::keyDown && event.type != KeyEventType::keyUp) return EventDisposition::pass;
    // Key code 0 always means modifiers only: then any key matches while exactly the
    // shortcut's modifiers are held.
    const bool matches = masked == trigger.modifiers && (trigger.keyCode == 0 || event.keyCode == trigger.keyCode);
    if (!matches) return EventDisposition::pass;
    logger.info("Hotkey matched! keyCode=" + std::to_string(event.keyCode) + ", modifiers=" + std::to_string(masked));
    if (event.type == KeyEventType::keyUp) {
        handleKeyUp();
    } else {
        handleKeyDown();
    }
    return EventDisposition::swallow;
}

EventDisposition HotkeyManager::handleCapsLockModeEvent(const KeyEvent& event) {
    if (event.keyCode != KeyCode::capsLock && event.keyCode != KeyCode::f18) return EventDisposition::pass;
    logger.info("Caps Lock mode matched event type=" + std::to_string(static_cast<std::uint32_t>(event.type)) +
                " keyCode=" + std::to_string(event.keyCode) + " flags=0x" + lowerHex(event.flags));

    // The source is set before the press and cleared before the release, so that a
    // reset made inside the callback leaves no source behind.
    if (event.keyCode == KeyCode::capsLock) {
        // Caps Lock key-down and key-up events are swallowed; only its flag changes carry state.
        if (event.type != KeyEventType::flagsChanged) return EventDisposition::swallow;
        const bool on = (event.flags & ModifierFlag::capsLock) != 0;
        // An unchanged Caps Lock flag repeats the current state and is ignored.
        if (on == capsLockPhysicalIsDown_) return EventDisposition::swallow;
        capsLockPhysicalIsDown_ = on;
        // Whichever of the physical key or the F18 surrogate pressed first owns the press, and
        // only its own release ends it, so one press never starts twice.
        if (on && !activeCapsLockSource_) {
            activeCapsLockSource_ = CapsLockEventSource::physical;
            handleKeyDown();
        } else if (!on && activeCapsLockSource_ == CapsLockEventSource::physical) {
            activeCapsLockSource_.reset();
            handleKeyUp();
        }
        return EventDisposition::swallow;
    }

    switch (event.type) {
        case KeyEventType::keyDown:
            if (!activeCapsLockSource_) {
                activeCapsLockSource_ = CapsLockEventSource::surrogate;
                handleKeyDown();
            }
            return EventDisposition::swallow;
        case KeyEventType::keyUp:
            if (activeCapsLockSource_ == CapsLockEventSource::surrogate) {
                activeCapsLockSource_.reset();
                handleKeyUp();
            }
            return EventDisposition::swallow;
        default: return EventDisposition::pass;
    }
}

void HotkeyManager::handleKeyDown() {
    // Idle: a press starts recording at once in tap-to-toggle mode and arms the hold timer; the
    // start callback fires after state_ is set, so it sees recording.
    if (state_ == HotkeyState::idle()) {
        isKeyDown_ = true;
        scheduleHoldActivation();
        logger.info("Recording started; waiting for hold threshold");
        state_ = HotkeyState::recording(false);
        if (onStartRecording) onStartRecording();
    } else if (state_ == HotkeyState::recording(false)) {
        if (isKeyDown_) return;  // a repeated key-down
        // A fresh press after the key was released stops a tap-to-toggle recording.
        cancelPendingHoldActivation();
        isKeyDown_ = true;
        logger.info("Stopping recording (tap-to-toggle mode)");
        state_ = HotkeyState::transcribing();
        if (onStopRecording) onStopRecording();
    } else if (state_ == HotkeyState::transcribing()) {
        logger.debug("Ignoring hotkey while transcribing");
    }
}

void HotkeyManager::handleKeyUp() {
    // Released before the hold timer fired: the recording goes on and the listener learns it is
    // now tap-to-toggle.
    if (state_ == HotkeyState::recording(false)) {
        isKeyDown_ = false;
        cancelPendingHoldActivation();
        logger.info("Short press released; continuing in tap-to-toggle mode");
        if (onRecordingModeChanged) onRecordingModeChanged(true);
    } else if (state_ == HotkeyState::recording(true)) {
        isKeyDown_ = false;
        cancelPendingHoldActivation();
        logger.info("Stopping recording (hold mode release)");
        state_ = HotkeyState::transcribing();
        if (onStopRecording) onStopRecording();
    } else {
        // In any other state a release only clears the held flag.
        isKeyDown_ = false;
    }
}

void HotkeyManager::resetToIdle() {
    cancelPendingHoldActivation();
    // Clears every part of the press state, including the Caps Lock owner, so the next press
    // starts fresh.
    state_ = HotkeyState::idle();
    isKeyDown_ = false;
    capsLockPhysicalIsDown_ = false;
    activeCapsLockSource_.reset();
}

void HotkeyManager::scheduleHoldActivation() {
    cancelPendingHoldActivation();
    // The press becomes a hold after the doubleTapThreshold setting's number of seconds.
    pendingHoldActivationTask_ = mainQueue_.postAfter(seconds(settings_.doubleTapThreshold()), lifetime_, [this] {
        // A release that came while the main thread was busy (starting the recording)
        // happened before this deadline: it must decide first.
        if (eventTap_) eventTap_->deliverPendingEvents();
        // Promotes only if the key is still down and the recording is still tap-to-toggle; a
        // release or stop in between leaves the state alone.
        if (isKeyDown_ && state_ == HotkeyState::recording(false)) {
            state_ = HotkeyState::recording(true);
            logger.info("Hold mode activated after press duration threshold");
        }
        pendingHoldActivationTask_.reset();
    });
}

void HotkeyManager::cancelPendingHoldActivation() {
    // Cancelling and clearing the handle makes repeated calls harmless.
    if (pendingHoldActivationTask_) pendingHoldActivationTask_->cancel();
    pendingHoldActivationTask_.reset();
}

}  // namespace tandrel
