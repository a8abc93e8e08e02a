/*
 * Carries out the event path of an insertion. insertThroughEvents picks a typing strategy for the
 * target application. When the user holds keys, the whole text waits. Otherwise it steps past a
 * non-empty selection and types, either as one Unicode run or one Character at a time with an
 * optional Return. When typing fails it falls back to the element's paste action, and when that
 * fails too it throws insertionFailed. tryPasteAction lends the text to the clipboard through
 * pasteboardSwap_ and gives the clipboard back once the text is taken, or at once when there is no
 * paste action.
 */
#include <algorithm>

#include "Insertion/TextInserter.h"
#include "Text/CharacterText.h"

namespace tandrel {

namespace {

constexpr Duration clipboardRestoreDelay = std::chrono::milliseconds(100);
// A paste that never asks for the text gives the clipboard back after this.
constexpr Duration clipboardRestoreLimit = std::chrono::seconds(2);

}  // namespace

InsertionResult TextInserter::insertThroughEvents(const Snapshot& snapshot) {
    EventInsertionStrategy strategy = eventInsertionStrategy(snapshot.application);
    // When this setting is on, a line break is submitted after the text.
    bool submit = settings.appendNewlineAfterInsertion();

    std::string textToType = snapshot.payload;
    // Per-character typing presses Return itself when submitting, so a trailing line break is
    // dropped from the text to type. For example, "hi\n" becomes "hi".
    if (strategy == EventInsertionStrategy::perCharacterTyping && submit && !textToType.empty() &&
        textToType.back() == '\n') {
        textToType = characterPrefix(textToType, characterCount(textToType) - 1);
    }

    // Keys the user holds would turn typed text into the application's shortcuts (or
    // into ours): all of it waits until they are up.
    if (platform_.keystrokes.userHoldsKeys(heldKeyGuard())) {
        logger.info("Typing waits until the keys the user holds are released");
        // The whole text waits here, not the payload, matching what waitingTail returns after a
        // partial run.
        return {.textWaitingForKeys = snapshot.text};
    }

    // Typing must not replace what the user selected: move past the selection first.
    if (snapshot.hasNonEmptySelection()) {
        // A right-arrow press collapses the selection, and the 20 ms pause lets the field apply it
        // before typing starts.
        platform_.keystrokes.pressKey(SyntheticKey::rightArrow);
        platform_.sleeper.sleep(milliseconds(20));
    }

    // Every strategy other than unicodeTyping types one Character per event.
    TypingProgress progress = strategy == EventInsertionStrategy::unicodeTyping
                                  ? trySimulateTyping(snapshot, textToType)
                                  : trySimulateTypingCharacterByCharacter(snapshot, textToType, submit);
    if (progress.stop == TypingProgress::Stop::userHoldsKeys) {
        logger.info("Typing stopped for keys the user pressed; the rest follows once they are released");
        return waitingTail(snapshot, progress.typedCharacters);
    }
    if (progress.stop == TypingProgress::Stop::none) {
        logger.info(std::string("Inserted via event-based strategy ") + caseName(strategy));
        return {};
    }
    // The paste uses textToType, so a trailing line break dropped above is not pasted, and no
    // Return is pressed on this path.
    if (tryPasteAction(*snapshot.element, textToType)) {
        logger.info("Inserted via AXPaste action");
        return {};
    }
    logger.error("Event-based insertion path failed");
    throw TextInsertionError(TextInsertionError::Kind::insertionFailed);
}

TypingProgress TextInserter::trySimulateTyping(const Snapshot& snapshot, std::string_view textToType) {
    // Empty text types nothing and returns a default-constructed progress.
    if (textToType.empty()) return {};
    // The last argument is the Character count of the snapshot's text, so only that leading part
    // of the payload can be stopped by held keys.
    return platform_.keystrokes.typeCharacters(splitCharacters(textToType), heldKeyGuard(),
                                               characterCount(snapshot.text));
}

TypingProgress TextInserter::trySimulateTypingCharacterByCharacter(const Snapshot& snapshot,
                                                                   std::string_view textToType,
                                                                   bool submitAfterInsert) {
    TypingProgress progress;
    // With nothing to type and no Return to press, there is nothing to do.
    if (textToType.empty() && !submitAfterInsert) return progress;
    if (!textToType.empty()) {
        // Characters at indexes below the text's count are typed with an allowance of 1 and later
        // ones with 0. That way only the text part can be stopped, and the remainder is always a
        // tail of the text.
        const std::size_t interruptible = characterCount(snapshot.text);
        for (const std::string& character : splitCharacters(textToType)) {
            auto one = platform_.keystrokes.typeCharacters({character}, heldKeyGuard(),
                                                           progress.typedCharacters < interruptible ? 1 : 0);
            if (one.stop != TypingProgress::Stop::none) {
                // typedCharacters still counts the Characters typed before the stop, so
                // waitingTail can cut the text right after them.
                progress.stop = one.stop;
                return progress;
            }
            ++progress.typedCharacters;
            // Each Character is followed by a 6 ms pause.
            platform_.sleeper.sleep(milliseconds(6));
        }
        if (!submitAfterInsert) return progress;
        // A 30 ms pause follows the last Character before Return is pressed.
        platform_.sleeper.sleep(milliseconds(30));
    }
    // The Return press stands in for the line break; its failure is not the text's.
    platform_.keystrokes.pressKey(SyntheticKey::returnKey);
    return progress;
}

bool TextInserter::tryPasteAction(AccessibilityElement& element, std::string_view text) {
    // The text is lent before the paste action is looked for, so the branch without a paste action
    // must give the clipboard back with restoreNow.
    pasteboardSwap_.lend(text, element.processIdentifier());
    auto actions = element.actionNames();
    if (actions && std::find(actions->begin(), actions->end(), AXAction::paste) != actions->end()) {
        bool pasted = element.performAction(AXAction::paste);
        // The clipboard is given back after the paste takes the text, with the delay and the
        // 2-second limit above; the paste's own result decides the return value.
        pasteboardSwap_.restoreOnceTaken(clipboardRestoreDelay, clipboardRestoreLimit);
        return pasted;
    }
    pasteboardSwap_.restoreNow();
    return false;
}

}  // namespace tandrel
