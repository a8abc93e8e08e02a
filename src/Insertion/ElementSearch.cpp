/*
 * Walks accessibility trees depth first, looking for an element that text can go into.
 * VisitedElements records the identities seen by one top-level search and caps how many it
 * accepts, so cycles and shared subtrees are examined once and a huge tree ends the search early.
 * The static tests judge editability from settable selected text or from a readable range, value
 * or text. findInTree applies one test to an element and then to its children and contents, while
 * findTextField looks only at children and never tests the element it starts from.
 */
#include "Insertion/ElementSearch.h"

#include <algorithm>
#include <array>

#include "Insertion/ElementAttributes.h"

namespace tandrel {

bool VisitedElements::markVisited(const AccessibilityElement& element) {
    // Once the budget is reached, every further element is refused, seen or not, and the walkers
    // then skip it as if visited; with maxElements 3, a fourth distinct element returns false.
    if (identities_.size() >= limits_.maxElements) return false;
    // insert reports false for an identity already present, so a duplicate is refused and the set
    // stays unchanged.
    return identities_.insert(element.identity()).second;
}

bool VisitedElements::contains(const AccessibilityElement& element) const {
    return identities_.count(element.identity()) != 0;
}

bool ElementSearch::isElementEditable(AccessibilityElement& element) {
    // Only an explicit true counts as settable; an unknown answer (nullopt) falls through to the
    // readability checks.
    if (element.isAttributeSettable(AXAttribute::selectedText) == std::optional<bool>(true)) return true;
    if (canReadAttribute(element, AXAttribute::selectedTextRange)) return true;
    if (canReadAttribute(element, AXAttribute::value)) return true;
    return canReadAttribute(element, AXAttribute::text);
}

std::optional<std::string> ElementSearch::roleString(AccessibilityElement& element) {
    return readStringAttribute(element, AXAttribute::role);
}

bool ElementSearch::isPreferredEditableElement(AccessibilityElement& element) {
    // Group and scroll area are absent here, unlike findTextField's list, so a container only
    // qualifies through its descendants.
    static constexpr std::array roles{AXRole::textArea, AXRole::textField, AXRole::text, AXRole::webArea};
    auto role = roleString(element);
    if (!role) return false;
    if (std::find(roles.begin(), roles.end(), *role) == roles.end()) return false;
    return isElementEditable(element);
}

std::vector<ElementRef> ElementSearch::getChildElements(AccessibilityElement& element) {
    std::vector<ElementRef> children;
    // Children come first, then contents; an element listed under both appears twice, and
    // findInTree's visited set drops the second copy.
    for (auto attribute : {AXAttribute::children, AXAttribute::contents}) {
        if (auto list = readElementListAttribute(element, attribute)) {
            for (auto& child : *list) {
                if (child) children.push_back(child);
            }
        }
    }
    return children;
}

ElementRef ElementSearch::findTextFieldInElement(const ElementRef& element) const {
    if (!element) return nullptr;
    VisitedElements visited(limits_);
    // The start is marked first, so a child that links back to it is skipped; the start itself is
    // never tested against the roles.
    visited.markVisited(*element);
    return findTextField(element, visited, 0);
}

ElementRef ElementSearch::findTextField(const ElementRef& element, VisitedElements& visited, std::size_t depth) const {
    static constexpr std::array roles{AXRole::textField, AXRole::textArea, AXRole::text,
                                      AXRole::webArea,   AXRole::group,    AXRole::scrollArea};
    // A call at depth maxDepth returns before reading children, while findInTree still examines an
    // element at exactly maxDepth; with maxDepth 2 this walk reaches the children and
    // grandchildren of the start.
    if (depth >= limits_.maxDepth) return nullptr;
    auto children = readElementListAttribute(*element, AXAttribute::children);
    if (!children) return nullptr;
    for (auto& child : *children) {
        // A refused mark, because the child was seen or the budget is spent, skips the child and
        // its whole subtree.
        if (!child || !visited.markVisited(*child)) continue;
        auto role = roleString(*child);
        // A child with a listed role but no editable attribute is not returned, yet its subtree is
        // still searched on the next line.
        if (role && std::find(roles.begin(), roles.end(), *role) != roles.end() && isElementEditable(*child)) {
            return child;
        }
        if (auto hit = findTextField(child, visited, depth + 1)) return hit;
    }
    return nullptr;
}

ElementRef ElementSearch::findPreferredEditableElementInTree(const ElementRef& element,
                                                             VisitedElements& visited) const {
    return findInTree(element, visited, &ElementSearch::isPreferredEditableElement, 0);
}

ElementRef ElementSearch::findEditableElementInTree(const ElementRef& element, VisitedElements& visited) const {
    return findInTree(element, visited, &ElementSearch::isElementEditable, 0);
}

ElementRef ElementSearch::findInTree(const ElementRef& element, VisitedElements& visited, Predicate predicate,
                                     std::size_t depth) const {
    if (!element || depth > limits_.maxDepth) return nullptr;
    if (!visited.markVisited(*element)) return nullptr;
    // The element is tested before its children, so a passing root is returned without any
    // descent.
    if (predicate(*element)) return element;
    for (auto& child : getChildElements(*element)) {
        if (auto hit = findInTree(child, visited, predicate, depth + 1)) return hit;
    }
    return nullptr;
}

ElementRef ElementSearch::findEditableElementInApplication(const ElementRef& application) const {
    if (!application) return nullptr;
    if (auto windows = readElementListAttribute(*application, AXAttribute::windows)) {
        for (auto& window : *windows) {
            // Each window gets a fresh visited set and budget, so one large window cannot use up
            // the search of the next; the application walk below also starts fresh and may reach
            // the same windows again through its children.
            VisitedElements visited(limits_);
            if (auto hit = findEditableElementInTree(window, visited)) return hit;
        }
    }
    VisitedElements visited(limits_);
    return findEditableElementInTree(application, visited);
}

}  // namespace tandrel
