/*
 * Stands in for keystroke synthesis. Each call records the guard it was given and logs to the
 * shared journal, and typing can be cut short as though the user pressed a guarded key. Typed text
 * and right-arrow presses are mirrored into the target fake field, so its value and caret change
 * as a real application's would.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/KeystrokeSynthesizer.h"
#include "doubles/Insertion/FakeAccessibilityElement.h"
#include "doubles/Insertion/InsertionJournal.h"

namespace tandrel::testing {

// Records what would be typed; optionally types it into a fake field, as the focused
// application would receive it.
class RecordingKeystrokeSynthesizer final : public KeystrokeSynthesizer {
public:
    bool isAvailable() override { return available; }
    bool userHoldsKeys(const HeldKeyGuard& guard) override {
        // Guards from both methods are kept together in call order.
        guards.push_back(guard);
        return userHolding;
    }
    // One entry in `typed` per call, holding what went out.
    TypingProgress typeCharacters(const std::vector<std::string>& characters, const HeldKeyGuard& guard,
                                  std::size_t interruptible) override {
        guards.push_back(guard);
        std::string all;
        for (auto& character : characters) all += character;
        if (journal) journal->add("type " + all);
        // An injected failure types nothing and adds nothing to `typed`.
        if (failTyping) return {.typedCharacters = 0, .stop = TypingProgress::Stop::failed};
        TypingProgress progress;
        std::string text;
        for (std::size_t index = 0; index < characters.size(); ++index) {
            // When the countdown reaches zero, the user holds a key before this character. E.g. a
            // countdown of 2 over three characters types two, then stops at the third if it is
            // interruptible.
            if (userPressesAfterCharacters && *userPressesAfterCharacters == 0) {
                userHolding = true;
                userPressesAfterCharacters.reset();
            }
            // Only the first `interruptible` characters can be stopped; later ones go out even
            // while keys are held.
            if (index < interruptible && userHolding) {
                progress.stop = TypingProgress::Stop::userHoldsKeys;
                break;
            }
            text += characters[index];
            ++progress.typedCharacters;
            if (userPressesAfterCharacters) --*userPressesAfterCharacters;
        }
        // An empty entry is kept for a call that asked for nothing, but not for one stopped before
        // its first character.
        if (!text.empty() || progress.stop == TypingProgress::Stop::none) typed.push_back(text);
        if (target && !text.empty()) target->typeAtCaret(text);
        return progress;
    }
    bool pressKey(SyntheticKey key) override {
        if (journal) journal->add(std::string("key ") + keyName(key));
        if (failKeys) return false;
        keys.push_back(key);
        if (target && target->textModel && key == SyntheticKey::rightArrow) {
            auto& selection = target->textModel->selection;
            // Right arrow collapses the selection to its end, e.g. {2, 3} becomes {5, 0}.
            selection = {selection.location + selection.length, 0};
        }
        return true;
    }

    static const char* keyName(SyntheticKey key) {
        switch (key) {
            case SyntheticKey::rightArrow: return "rightArrow";
            case SyntheticKey::returnKey: return "return";
            case SyntheticKey::pasteShortcut: return "paste";
        }
        return "";
    }

    bool available = true;
    bool failTyping = false;
    bool failKeys = false;
    bool userHolding = false;  // the user holds a guarded key
    // The user presses a guarded key once this many more characters are typed.
    std::optional<std::size_t> userPressesAfterCharacters;
    std::vector<HeldKeyGuard> guards;
    std::vector<std::string> typed;
    std::vector<SyntheticKey> keys;
    FakeElementRef target;
    InsertionJournal* journal = nullptr;
};

}  // namespace tandrel::testing
