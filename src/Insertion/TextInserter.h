#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Insertion/AccessibilityManager.h"
#include "Insertion/ElementSearch.h"
#include "Insertion/FocusedElementLookup.h"
#include "Insertion/InsertionRules.h"
#include "Insertion/PasteboardSwap.h"
#include "Insertion/TextInsertionError.h"
#include "Logging/Logger.h"
#include "Platform/AccessibilityElement.h"
#include "Platform/KeystrokeSynthesizer.h"
#include "Platform/Pasteboard.h"
#include "Platform/RunningApplications.h"
#include "Platform/Sleeper.h"
#include "Runtime/MainQueue.h"
#include "Settings/SettingsManager.h"

namespace tandrel {

// What an insertion could not do yet: the tail of the text that waits until the user
// releases the keys that keep synthesised typing out (see HeldKeyGuard). Empty when
// all of it went in.
struct InsertionResult {
    std::string textWaitingForKeys;
};

// Writes dictated text into the focused text field of another application: through
// the field's accessibility attributes, by synthesised keystrokes, or by pasting.
// Main thread only; an insertion blocks the thread for its pauses.
class TextInserter {
public:
    // The field bound when a recording starts, and the process that owns it.
    class FocusedTextTarget {
    public:
        FocusedTextTarget(ElementRef element, std::int32_t processIdentifier)
            : element(std::move(element)), processIdentifier(processIdentifier) {}
        const ElementRef element;
        const std::int32_t processIdentifier;
    };

    struct Platform {
        AccessibilityService& accessibility;
        RunningApplications& applications;
        KeystrokeSynthesizer& keystrokes;
        Pasteboard& pasteboard;
        Sleeper& sleeper;
        MainQueue& mainQueue;
    };

    TextInserter(SettingsManager& settings, AccessibilityManager& accessibilityManager, Platform platform,
                 SearchLimits limits = {});

    // Throws TextInsertionError (accessibilityNotGranted, noFocusedElement).
    std::shared_ptr<FocusedTextTarget> captureFocusedTextTarget();
    // The editable element behind the keyboard focus now, if any.
    ElementRef focusedInsertionElement();
    // Throws TextInsertionError. Typing never goes out while the user holds a
    // modifier or the shortcut's key: what is left then comes back in the result.
    InsertionResult insertText(std::string_view text);

private:
    // What one insertion reads before it writes anything.
    struct Snapshot {
        std::string text;
        std::string payload;
        std::optional<TargetApplicationInfo> application;
        ElementRef element;
        std::string currentText;
        bool rangeWasRead = false;
        std::optional<AttributeValue> range;
        std::optional<AccessibilityRange> selection;
        std::optional<std::string> placeholder;
        bool hasNonEmptySelection() const { return selection && selection->length > 0; }
    };

    // The accessibility path: three attempts, each verified by reading the field back.
    InsertionResult insertThroughAttributes(const Snapshot& snapshot);
    bool verifyInsertion(AccessibilityElement& element, const std::string& expectedText, std::size_t caretPosition,
                         const std::string& originalText);

    // The event path: typing, with a paste as the fallback.
    InsertionResult insertThroughEvents(const Snapshot& snapshot);
    // Typing of the payload; only its text part may be interrupted by held keys, so
    // that what is left over is always a tail of the text.
    TypingProgress trySimulateTyping(const Snapshot& snapshot, std::string_view textToType);
    TypingProgress trySimulateTypingCharacterByCharacter(const Snapshot& snapshot, std::string_view textToType,
                                                         bool submitAfterInsert);
    HeldKeyGuard heldKeyGuard() const;
    // The text's tail after the given number of typed Characters of the payload.
    static InsertionResult waitingTail(const Snapshot& snapshot, std::size_t typedCharacters);
    bool tryPasteAction(AccessibilityElement& element, std::string_view text);

    Logger logger{LogCategory::insertion};
    SettingsManager& settings;
    AccessibilityManager& accessibilityManager_;
    Platform platform_;
    FocusedElementLookup lookup_;
    PasteboardSwap pasteboardSwap_;
};

// Decodes a selected range: a range value, or a dictionary with integer "location"
// and "length"; anything else is nothing.
std::optional<AccessibilityRange> extractSelectedRange(const std::optional<AttributeValue>& value);

}  // namespace tandrel
