/*
 * Carries out the accessibility path of an insertion. caretPosition decides where the payload
 * belongs: from the snapshot's selected range, from the field's selected text found in its value,
 * from its insertion point, or else at the end. insertThroughAttributes then tries three things in
 * turn: replacing the selection, rewriting the whole value, and focusing the field and typing.
 * After each attempt verifyInsertion reads the field back and compares it with the original text
 * split at that caret around the payload. A failed write puts the selection back so the next
 * attempt starts from the same caret. Typing stopped by held keys returns the untyped tail, and
 * when every attempt fails insertionFailed is thrown.
 */
#include <algorithm>

#include "Insertion/ElementAttributes.h"
#include "Insertion/TextInserter.h"
#include "Text/CharacterText.h"

namespace tandrel {

namespace {

// Where the payload goes, in Characters of the current text, and whether the field's
// selected range said so.
struct CaretPosition {
    // Counted in Characters, and always within 0 through the Character count of the current text.
    std::size_t position;
    // True only when the snapshot's selection supplied the position; restoreSelection then puts
    // back that whole selection, length included.
    bool fromRange;
};

// The sources are checked in a fixed order: the snapshot's selection (only when its range was
// read), then the selected text located in currentText, then the insertion point, and finally the
// end of the text.
CaretPosition caretPosition(AccessibilityElement& element, const std::string& currentText, bool rangeWasRead,
                            const std::optional<AccessibilityRange>& selection) {
    auto length = static_cast<long long>(characterCount(currentText));
    long long position = length;
    bool fromRange = false;
    if (rangeWasRead && selection) {
        position = selection->location;
        fromRange = true;
    } else if (auto selected = readStringAttribute(element, AXAttribute::selectedText);
               selected && !selected->empty()) {
        // A selected text that cannot be located in currentText sends the caret to the end.
        auto offset = characterOffsetOf(currentText, *selected);
        position = offset ? static_cast<long long>(*offset) : length;
    } else if (auto insertionPoint = readIntegerAttribute(element, AXAttribute::insertionPoint)) {
        position = *insertionPoint;
    }
    // Clamping keeps a stale or odd report inside the text. For "hello" (5 Characters), an
    // insertion point of 9 becomes 5 and one of -2 becomes 0.
    return {static_cast<std::size_t>(std::clamp(position, 0LL, length)), fromRange};
}

// The field reads exactly as expected, or holds the payload and has (nearly) grown by it.
bool matchesExpectation(const std::string& fieldText, const std::string& expected, const std::string& payload,
                        std::size_t minimumCount) {
    // Both sides are normalised to NFC, so composed and decomposed spellings of the same letters
    // compare equal.
    std::string normalized = normalizedNFC(fieldText);
    if (normalized == normalizedNFC(expected)) return true;
    // The fallback accepts a field that contains the payload and holds at least minimumCount
    // Characters, even when the text around the payload differs from the expected text.
    return normalized.find(normalizedNFC(payload)) != std::string::npos && characterCount(fieldText) >= minimumCount;
}

}  // namespace

// The snapshot's element is dereferenced without a check, so the caller must supply one.
InsertionResult TextInserter::insertThroughAttributes(const Snapshot& snapshot) {
    AccessibilityElement& element = *snapshot.element;
    const std::string& payload = snapshot.payload;
    const std::string& currentText = snapshot.currentText;
    auto caret = caretPosition(element, currentText, snapshot.rangeWasRead, snapshot.selection);
    // Every attempt is judged against the same original text and the same caret computed once, not
    // against whatever an earlier attempt left in the field.
    auto verify = [&] { return verifyInsertion(element, payload, caret.position, currentText); };
    // A field may report a write as done and change nothing; the caret the write
    // moved must not decide where the next attempt writes.
    auto restoreSelection = [&] {
        // By default this is a collapsed caret at the computed position. Only when that position
        // came from the snapshot's range is the original range, with its length, set back.
        AccessibilityRange original{static_cast<long long>(caret.position), 0};
        if (caret.fromRange && snapshot.selection) original = *snapshot.selection;
        element.setAttributeValue(AXAttribute::selectedTextRange, original);
    };

    // 1. Replace the selection with the payload.
    if (element.isAttributeSettable(AXAttribute::selectedText) == std::optional<bool>(true)) {
        // A derived caret is collapsed first, so the selectedText write lands at that position
        // rather than wherever the field's own selection happens to be.
        if (!caret.fromRange) {
            element.setAttributeValue(AXAttribute::selectedTextRange,
                                      AccessibilityRange{static_cast<long long>(caret.position), 0});
        }
        if (element.setAttributeValue(AXAttribute::selectedText, payload)) {
            // The field gets 50 ms here, and verifyInsertion waits another 50 ms before it reads.
            platform_.sleeper.sleep(milliseconds(50));
            if (verify()) return {};
            restoreSelection();
        }
    }

    // 2. Rewrite the whole value with the payload at the caret.
    std::string newValue =
        characterPrefix(currentText, caret.position) + payload + characterSuffix(currentText, caret.position);
    // The new value is the original split at the caret around the payload. For example, "helo"
    // with caret 2 and payload "l" becomes "he" + "l" + "lo".
    if (element.setAttributeValue(AXAttribute::value, newValue)) {
        // The caret is placed after the payload. The range goes as a location/length dictionary,
        // which rangeFrom on AT-SPI elements also accepts.
        auto caretAfter = static_cast<long long>(caret.position + characterCount(payload));
        element.setAttributeValue(AXAttribute::selectedTextRange,
                                  AttributeDictionary{{"location", caretAfter}, {"length", 0LL}});
        platform_.sleeper.sleep(milliseconds(100));
        if (verify()) return {};
        restoreSelection();
    }

    // 3. Focus the field and type.
    if (auto frontmost = platform_.applications.frontmostApplication()) {
        platform_.applications.activate(*frontmost);
        platform_.sleeper.sleep(milliseconds(50));
    }
    // Focus is set only when the field reports explicitly that it is unfocused; an unknown state
    // leaves it alone.
    if (readBoolAttribute(element, AXAttribute::focused) == std::optional<bool>(false)) {
        element.setAttributeValue(AXAttribute::focused, true);
        platform_.sleeper.sleep(milliseconds(100));
    }
    if (auto actions = element.actionNames();
        actions && std::find(actions->begin(), actions->end(), AXAction::press) != actions->end()) {
        element.performAction(AXAction::press);
        platform_.sleeper.sleep(milliseconds(50));
    }
    // The whole payload is typed, and the progress counts how many of its Characters went in.
    TypingProgress progress = trySimulateTyping(snapshot, payload);
    if (progress.stop == TypingProgress::Stop::userHoldsKeys) {
        logger.info("Typing stopped for keys the user holds; the rest follows once they are released");
        // Only the part of the snapshot's text that was not typed comes back for later.
        return waitingTail(snapshot, progress.typedCharacters);
    }
    // Any stop other than none or held keys skips verification and falls through to the error.
    if (progress.stop == TypingProgress::Stop::none) {
        platform_.sleeper.sleep(milliseconds(200));
        if (verify()) return {};
    }

    logger.error("Failed to insert text: all methods failed");
    throw TextInsertionError(TextInsertionError::Kind::insertionFailed);
}

// Reads the value attribute first and falls back to the text attribute; when neither can be read,
// the insertion counts as failed.
bool TextInserter::verifyInsertion(AccessibilityElement& element, const std::string& expectedText,
                                   std::size_t caretPosition, const std::string& originalText) {
    platform_.sleeper.sleep(milliseconds(50));
    std::string expected =
        characterPrefix(originalText, caretPosition) + expectedText + characterSuffix(originalText, caretPosition);
    std::size_t minimumCount = characterCount(originalText) + characterCount(expectedText);
    // The minimum is one below the sum of both counts, but never below zero. For example, an
    // original of 4 Characters and a payload of 3 give 6.
    minimumCount = minimumCount > 0 ? minimumCount - 1 : 0;
    if (auto value = readStringAttribute(element, AXAttribute::value)) {
        return matchesExpectation(*value, expected, expectedText, minimumCount);
    }
    if (auto text = readStringAttribute(element, AXAttribute::text)) {
        return matchesExpectation(*text, expected, expectedText, minimumCount);
    }
    return false;
}

}  // namespace tandrel
