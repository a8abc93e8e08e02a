#include <algorithm>

#include "Insertion/CharacterText.h"
#include "Insertion/TextInserter.h"

namespace tandrel {

namespace {

constexpr Duration clipboardRestoreDelay = std::chrono::milliseconds(100);

}  // namespace

void TextInserter::insertThroughEvents(const Snapshot& snapshot) {
    EventInsertionStrategy strategy = eventInsertionStrategy(snapshot.application);
    bool submit = settings.appendNewlineAfterInsertion();

    std::string textToType = snapshot.payload;
    if (strategy == EventInsertionStrategy::perCharacterTyping && submit && !textToType.empty() &&
        textToType.back() == '\n') {
        textToType = characterPrefix(textToType, characterCount(textToType) - 1);
    }

    // Typing must not replace what the user selected: move past the selection first.
    if (snapshot.hasNonEmptySelection()) {
        platform_.keystrokes.pressKey(SyntheticKey::rightArrow);
        platform_.sleeper.sleep(milliseconds(20));
    }

    bool typed = strategy == EventInsertionStrategy::unicodeTyping
                     ? trySimulateTyping(textToType)
                     : trySimulateTypingCharacterByCharacter(textToType, submit);
    if (typed) {
        logger.info(std::string("Inserted via event-based strategy ") + caseName(strategy));
        return;
    }
    if (tryPasteAction(*snapshot.element, textToType)) {
        logger.info("Inserted via AXPaste action");
        return;
    }
    logger.error("Event-based insertion path failed");
    throw TextInsertionError(TextInsertionError::Kind::insertionFailed);
}

bool TextInserter::trySimulateTyping(std::string_view text) {
    if (text.empty()) return true;
    return platform_.keystrokes.typeText(text);
}

bool TextInserter::trySimulateTypingCharacterByCharacter(std::string_view text, bool submitAfterInsert) {
    if (text.empty() && !submitAfterInsert) return true;
    if (!text.empty()) {
        for (const std::string& character : splitCharacters(text)) {
            if (!platform_.keystrokes.typeText(character)) return false;
            platform_.sleeper.sleep(milliseconds(6));
        }
        if (!submitAfterInsert) return true;
        platform_.sleeper.sleep(milliseconds(30));
    }
    // The Return press stands in for the line break; its failure is not the text's.
    platform_.keystrokes.pressKey(SyntheticKey::returnKey);
    return true;
}

bool TextInserter::tryPasteAction(AccessibilityElement& element, std::string_view text) {
    pasteboardSwap_.lend(text);
    auto actions = element.actionNames();
    if (actions && std::find(actions->begin(), actions->end(), AXAction::paste) != actions->end()) {
        bool pasted = element.performAction(AXAction::paste);
        pasteboardSwap_.restoreAfter(clipboardRestoreDelay);
        return pasted;
    }
    pasteboardSwap_.restoreNow();
    return false;
}

}  // namespace tandrel
