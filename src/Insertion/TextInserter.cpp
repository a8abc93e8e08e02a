/*
 * Puts dictated text into another application through accessibility. captureFocusedTextTarget pins
 * the focused editable element and its process; insertText snapshots the target element with its
 * value, selection and placeholder, then takes either the event path or the attribute path. Both
 * throw TextInsertionError when accessibility trust is missing or no element is found. The element
 * lookup and the clipboard swap are built from the platform services passed to the constructor.
 */
#include "Insertion/TextInserter.h"

#include "Insertion/ElementAttributes.h"
#include "Text/CharacterText.h"

namespace tandrel {

TextInserter::TextInserter(SettingsManager& settings, AccessibilityManager& accessibilityManager, Platform platform,
                           SearchLimits limits)
    : settings(settings),
      accessibilityManager_(accessibilityManager),
      platform_(platform),
      lookup_(platform.accessibility, platform.applications, limits),
      pasteboardSwap_(platform.pasteboard, platform.mainQueue) {}

std::shared_ptr<TextInserter::FocusedTextTarget> TextInserter::captureFocusedTextTarget() {
    // Checked first, so a missing grant is reported as its own error kind rather than as
    // noFocusedElement.
    if (!accessibilityManager_.isTrusted()) {
        throw TextInsertionError(TextInsertionError::Kind::accessibilityNotGranted);
    }
    // Uses the strict lookup: a focus that is not editable and has no editable descendant fails
    // here instead of falling back.
    ElementRef element = focusedInsertionElement();
    if (!element) {
        logger.error("No focused text element found to bind the recording");
        throw TextInsertionError(TextInsertionError::Kind::noFocusedElement);
    }
    auto processIdentifier = element->processIdentifier();
    // Zero and negative identifiers are refused just like a missing one.
    if (!processIdentifier || *processIdentifier <= 0) {
        logger.error("Could not identify the focused text element's application");
        throw TextInsertionError(TextInsertionError::Kind::noFocusedElement);
    }
    return std::make_shared<FocusedTextTarget>(element, *processIdentifier);
}

ElementRef TextInserter::focusedInsertionElement() { return lookup_.focusedInsertionElement(); }

// Accepts either a native range or a dictionary with integer location and length entries; any
// other shape, a missing key or a non-integer entry gives nothing. For example, location 4 and
// length 0 give a caret at 4 with nothing selected.
std::optional<AccessibilityRange> extractSelectedRange(const std::optional<AttributeValue>& value) {
    if (!value) return std::nullopt;
    if (auto* range = std::get_if<AccessibilityRange>(&*value)) return *range;
    if (auto* dictionary = std::get_if<AttributeDictionary>(&*value)) {
        auto location = dictionary->find("location");
        auto length = dictionary->find("length");
        if (location == dictionary->end() || length == dictionary->end()) return std::nullopt;
        auto* locationValue = std::get_if<long long>(&location->second);
        auto* lengthValue = std::get_if<long long>(&length->second);
        if (!locationValue || !lengthValue) return std::nullopt;
        return AccessibilityRange{*locationValue, *lengthValue};
    }
    return std::nullopt;
}

InsertionResult TextInserter::insertText(std::string_view text) {
    if (!accessibilityManager_.isTrusted()) {
        throw TextInsertionError(TextInsertionError::Kind::accessibilityNotGranted);
    }

    Snapshot snapshot;
    // text keeps the dictated words, while payload is what gets written, with the configured space
    // and then newline appended: "hi" becomes "hi", a space and a newline when both settings are
    // on.
    snapshot.text = std::string(text);
    snapshot.payload = std::string(text);
    if (settings.appendSpaceAfterInsertion()) snapshot.payload += " ";
    if (settings.appendNewlineAfterInsertion()) snapshot.payload += "\n";

    // Both the application info and the element are read starting from this same system-wide
    // element.
    ElementRef systemWide = platform_.accessibility.systemWideElement();
    snapshot.application = lookup_.currentFocusedApplicationInfo(systemWide);
    // The lenient lookup: a focused element that is not editable may still be returned here.
    snapshot.element = lookup_.insertionElement(systemWide);
    if (!snapshot.element) {
        logger.error("No focused text element found");
        throw TextInsertionError(TextInsertionError::Kind::noFocusedElement);
    }
    AccessibilityElement& element = *snapshot.element;

    std::optional<AttributeValue> rawValue = element.attributeValue(AXAttribute::value);
    // The raw range is kept beside the parsed selection; rangeWasRead records whether the
    // attribute answered at all, even in a shape extractSelectedRange cannot parse.
    snapshot.range = element.attributeValue(AXAttribute::selectedTextRange);
    snapshot.rangeWasRead = snapshot.range.has_value();
    // An empty placeholder counts as none, so only a non-empty one pushes the insertion onto the
    // event path.
    if (auto placeholder = readStringAttribute(element, AXAttribute::placeholderValue);
        placeholder && !placeholder->empty()) {
        snapshot.placeholder = placeholder;
    }
    // The text attribute is tried only when value is absent; a value of a non-string type leaves
    // currentText unset and the text attribute unread.
    if (!rawValue) {
        if (auto text = readStringAttribute(element, AXAttribute::text)) rawValue = *text;
    }
    if (rawValue) {
        if (auto* string = std::get_if<std::string>(&*rawValue)) snapshot.currentText = *string;
    }
    snapshot.selection = extractSelectedRange(snapshot.range);

    auto role = ElementSearch::roleString(element);
    // A field that takes no attribute write at all would only cost the attempts'
    // waits before the typing that is its one way in.
    const bool attributesWritable =
        element.isAttributeSettable(AXAttribute::selectedText) == std::optional<bool>(true) ||
        element.isAttributeSettable(AXAttribute::value) == std::optional<bool>(true);
    // Any one condition is enough for the event path: a placeholder, a listed application, a web
    // area or group role, or neither selected text nor value being settable.
    bool eventPath = snapshot.placeholder.has_value() ||
                     shouldUseEventBasedInsertionForTargetApp(snapshot.application) ||
                     role == std::optional<std::string>(AXRole::webArea) ||
                     role == std::optional<std::string>(AXRole::group) || !attributesWritable;

    logger.info("Insertion target app=" + (snapshot.application ? snapshot.application->localizedName : "<unknown>") +
                " bundle=" + (snapshot.application ? snapshot.application->bundleIdentifier : "<unknown>") +
                " role=" + role.value_or("<unknown>") + " eventPath=" + (eventPath ? "true" : "false") +
                " placeholder=" + (snapshot.placeholder ? characterPrefix(*snapshot.placeholder, 64) : "<none>"));

    return eventPath ? insertThroughEvents(snapshot) : insertThroughAttributes(snapshot);
}

HeldKeyGuard TextInserter::heldKeyGuard() const {
    // Only the trigger's key code is filled in; the designated initializer leaves the other fields
    // at their defaults.
    return HeldKeyGuard{.shortcutKeyCode = settings.effectiveHotkeyTrigger().keyCode};
}

InsertionResult TextInserter::waitingTail(const Snapshot& snapshot, std::size_t typedCharacters) {
    // Counts and suffixes use the same character measure, so with a five-character text and 3
    // typed, the last two characters wait for keys; nothing waits once typing has reached or
    // passed the end.
    const std::size_t textCharacters = characterCount(snapshot.text);
    if (typedCharacters >= textCharacters) return {};
    return {.textWaitingForKeys = characterSuffix(snapshot.text, typedCharacters)};
}

}  // namespace tandrel
