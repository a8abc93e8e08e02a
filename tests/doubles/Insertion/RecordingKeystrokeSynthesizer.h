#pragma once

#include <memory>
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
    bool typeText(std::string_view text) override {
        if (journal) journal->add("type " + std::string(text));
        if (failTyping) return false;
        typed.emplace_back(text);
        if (target) target->typeAtCaret(std::string(text));
        return true;
    }
    bool pressKey(SyntheticKey key) override {
        if (journal) journal->add(std::string("key ") + keyName(key));
        if (failKeys) return false;
        keys.push_back(key);
        if (target && target->textModel && key == SyntheticKey::rightArrow) {
            auto& selection = target->textModel->selection;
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
    std::vector<std::string> typed;
    std::vector<SyntheticKey> keys;
    FakeElementRef target;
    InsertionJournal* journal = nullptr;
};

}  // namespace tandrel::testing
