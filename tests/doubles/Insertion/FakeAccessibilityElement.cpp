/*
 * Backs the fake element with plain attribute storage, plus an optional text model that answers
 * and takes value, selection and selected-text reads and writes as a real field would. Every read
 * counts into attributeReads and checks the unreadable set first. Every set and action is logged
 * to the attached journal before any injected failure or ignore takes effect. Selection offsets
 * are in Characters and go through the character text helpers.
 */
#include "doubles/Insertion/FakeAccessibilityElement.h"

#include <algorithm>

#include "Text/CharacterText.h"

namespace tandrel::testing {

FakeElementRef FakeAccessibilityElement::make(std::string name, std::optional<std::string> role) {
    auto element = std::make_shared<FakeAccessibilityElement>();
    element->name = std::move(name);
    // The role is stored as a plain attribute, so it stays readable after a text model is added.
    if (role) element->set(AXAttribute::role, *role);
    return element;
}

FakeElementRef FakeAccessibilityElement::makeTextField(std::string name, std::string text, long long caret,
                                                       std::string role) {
    auto element = make(std::move(name), std::move(role));
    // The selection starts as an empty range at the caret, e.g. caret 3 gives {3, 0}.
    element->textModel = FakeTextModel{std::move(text), {caret, 0}};
    element->settable[std::string(AXAttribute::selectedText)] = true;
    element->settable[std::string(AXAttribute::value)] = true;
    return element;
}

void FakeAccessibilityElement::addChild(const ElementRef& child) {
    // When the children entry is missing or holds something other than a child list, it is
    // replaced by a one-element list.
    auto list = std::get_if<std::vector<ElementRef>>(&attributes[std::string(AXAttribute::children)]);
    if (!list) {
        attributes[std::string(AXAttribute::children)] = std::vector<ElementRef>{child};
        return;
    }
    list->push_back(child);
}

void FakeAccessibilityElement::setChildren(std::vector<ElementRef> children) {
    attributes[std::string(AXAttribute::children)] = std::move(children);
}

std::optional<AttributeValue> FakeAccessibilityElement::attributeValue(std::string_view attribute) {
    ++attributeReads;
    std::string key(attribute);
    if (unreadable.count(key)) return std::nullopt;
    // For its three attributes the text model takes precedence over stored values; any other
    // attribute falls through to the map.
    if (textModel) {
        const auto& model = *textModel;
        if (attribute == AXAttribute::value) return model.text;
        if (attribute == AXAttribute::selectedTextRange) return model.selection;
        if (attribute == AXAttribute::selectedText) {
            auto start = static_cast<std::size_t>(model.selection.location);
            // E.g. text "hello" with selection {1, 3}: the suffix from 1 is "ello", and its first
            // 3 Characters give "ell".
            return characterPrefix(characterSuffix(model.text, start),
                                   static_cast<std::size_t>(model.selection.length));
        }
    }
    auto found = attributes.find(key);
    if (found == attributes.end()) return std::nullopt;
    return found->second;
}

std::optional<bool> FakeAccessibilityElement::isAttributeSettable(std::string_view attribute) {
    auto found = settable.find(std::string(attribute));
    // An attribute with no settable entry answers false, not an unknown answer.
    if (found == settable.end()) return false;
    return found->second;
}

bool FakeAccessibilityElement::setAttributeValue(std::string_view attribute, const AttributeValue& value) {
    std::string key(attribute);
    // Logged before the failure checks, so the journal also shows sets that then fail.
    if (journal) journal->add("set " + key);
    if (failingSets.count(key)) return false;
    if (ignoredSets.count(key)) return true;
    if (textModel) {
        auto& model = *textModel;
        if (attribute == AXAttribute::value) {
            if (auto* text = std::get_if<std::string>(&value)) {
                model.text = *text;
                // Replacing the whole value puts the caret at its end, e.g. "abc" leaves the
                // selection at {3, 0}.
                model.selection = {static_cast<long long>(characterCount(*text)), 0};
                return true;
            }
            return false;
        }
        if (attribute == AXAttribute::selectedTextRange) {
            if (auto* range = std::get_if<AccessibilityRange>(&value)) {
                model.selection = *range;
                return true;
            }
            if (auto* dictionary = std::get_if<AttributeDictionary>(&value)) {
                // The dictionary form needs long long "location" and "length" entries; any other
                // value type fails the set.
                auto location = std::get_if<long long>(&dictionary->at("location"));
                auto length = std::get_if<long long>(&dictionary->at("length"));
                if (!location || !length) return false;
                model.selection = {*location, *length};
                return true;
            }
            return false;
        }
        if (attribute == AXAttribute::selectedText) {
            auto* text = std::get_if<std::string>(&value);
            if (!text) return false;
            auto start = static_cast<std::size_t>(model.selection.location);
            auto end = start + static_cast<std::size_t>(model.selection.length);
            // Replaces the selected span, e.g. "hello" with selection {1, 3} and text "EY" gives
            // "hEYo" and caret {3, 0}.
            model.text = characterPrefix(model.text, start) + *text + characterSuffix(model.text, end);
            model.selection = {static_cast<long long>(start + characterCount(*text)), 0};
            return true;
        }
    }
    // Without a text model, or for any other attribute, the value is stored exactly as given.
    attributes[key] = value;
    return true;
}

std::optional<std::vector<std::string>> FakeAccessibilityElement::actionNames() { return actions; }

bool FakeAccessibilityElement::performAction(std::string_view action) {
    if (journal) journal->add("action " + std::string(action));
    // With no onAction handler, every action reports success.
    return onAction ? onAction(action) : true;
}

void FakeAccessibilityElement::typeAtCaret(const std::string& text) {
    // An element without a text model ignores typing.
    if (!textModel) return;
    auto& model = *textModel;
    auto start = static_cast<std::size_t>(model.selection.location);
    auto end = start + static_cast<std::size_t>(model.selection.length);
    model.text = characterPrefix(model.text, start) + text + characterSuffix(model.text, end);
    model.selection = {static_cast<long long>(start + characterCount(text)), 0};
}

}  // namespace tandrel::testing
