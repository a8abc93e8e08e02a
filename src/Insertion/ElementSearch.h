#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/AccessibilityElement.h"

namespace tandrel {

// The elements one top-level search has examined (by identity), and its budget.
class VisitedElements {
public:
    explicit VisitedElements(SearchLimits limits = {}) : limits_(limits) {}

    // False when the element was examined before or the budget is spent.
    bool markVisited(const AccessibilityElement& element);
    bool contains(const AccessibilityElement& element) const;
    std::size_t count() const { return identities_.size(); }
    const SearchLimits& limits() const { return limits_; }

private:
    SearchLimits limits_;
    std::unordered_set<std::string> identities_;
};

// The searches for an editable element, first hit wins, in the order the insertion
// relies on. No search throws: a failed read is an absent attribute.
class ElementSearch {
public:
    explicit ElementSearch(SearchLimits limits = {}) : limits_(limits) {}

    // Settable selected text, or a readable selected range, value or text.
    static bool isElementEditable(AccessibilityElement& element);
    // A text field, text area, text or web area that is editable.
    static bool isPreferredEditableElement(AccessibilityElement& element);
    static std::optional<std::string> roleString(AccessibilityElement& element);
    // "AXChildren" then "AXContents".
    static std::vector<ElementRef> getChildElements(AccessibilityElement& element);

    // Depth first over "AXChildren": the first child with a text-like or container role
    // that is editable.
    ElementRef findTextFieldInElement(const ElementRef& element) const;
    // The element itself or its first descendant that passes the test.
    ElementRef findPreferredEditableElementInTree(const ElementRef& element, VisitedElements& visited) const;
    ElementRef findEditableElementInTree(const ElementRef& element, VisitedElements& visited) const;
    // Each window of the application in turn, then the application element itself.
    ElementRef findEditableElementInApplication(const ElementRef& application) const;

    VisitedElements newVisitedSet() const { return VisitedElements(limits_); }

private:
    using Predicate = bool (*)(AccessibilityElement&);
    ElementRef findInTree(const ElementRef& element, VisitedElements& visited, Predicate predicate,
                          std::size_t depth) const;
    ElementRef findTextField(const ElementRef& element, VisitedElements& visited, std::size_t depth) const;

    SearchLimits limits_;
};

}  // namespace tandrel
