#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/AccessibilityElement.h"
#include "doubles/Insertion/InsertionJournal.h"

namespace tandrel::testing {

// A text the fake field holds, with its selection, in Characters.
struct FakeTextModel {
    std::string text;
    AccessibilityRange selection;
};

// An element of a fake tree. Attributes are plain stored values; an element made a
// text field derives "AXValue", "AXSelectedText" and "AXSelectedTextRange" from its
// text model and applies writes to it as a real field would. Identity is the name.
class FakeAccessibilityElement final : public AccessibilityElement,
                                       public std::enable_shared_from_this<FakeAccessibilityElement> {
public:
    static std::shared_ptr<FakeAccessibilityElement> make(std::string name, std::optional<std::string> role = {});
    // A text field (or area, by role) holding `text` with the caret at `caret`.
    static std::shared_ptr<FakeAccessibilityElement> makeTextField(std::string name, std::string text, long long caret,
                                                                   std::string role = "AXTextField");

    std::optional<AttributeValue> attributeValue(std::string_view attribute) override;
    std::optional<bool> isAttributeSettable(std::string_view attribute) override;
    bool setAttributeValue(std::string_view attribute, const AttributeValue& value) override;
    std::optional<std::vector<std::string>> actionNames() override;
    bool performAction(std::string_view action) override;
    std::optional<std::int32_t> processIdentifier() override { return pid; }
    bool isEqual(const AccessibilityElement& other) const override { return identity() == other.identity(); }
    std::string identity() const override { return name; }

    void set(std::string_view attribute, AttributeValue value) {
        attributes[std::string(attribute)] = std::move(value);
    }
    void addChild(const ElementRef& child);
    void setChildren(std::vector<ElementRef> children);

    // Makes the element report `text` typed into it at its caret (as keystrokes would).
    void typeAtCaret(const std::string& text);

    std::string name;
    std::map<std::string, AttributeValue> attributes;
    std::map<std::string, bool> settable;
    std::set<std::string> failingSets;  // a set of these reports failure, nothing changes
    std::set<std::string> ignoredSets;  // a set of these reports success, nothing changes
    std::set<std::string> unreadable;   // reads of these fail, also for the text model
    std::optional<std::vector<std::string>> actions;
    std::function<bool(std::string_view)> onAction;  // result of performAction; default true
    std::optional<std::int32_t> pid = 100;
    std::optional<FakeTextModel> textModel;
    InsertionJournal* journal = nullptr;
    int attributeReads = 0;
};

using FakeElementRef = std::shared_ptr<FakeAccessibilityElement>;

}  // namespace tandrel::testing
