/*
 * Resolves where inserted text should land. It asks the system-wide accessibility element for the
 * focus and, when that yields nothing, falls back to the focused application, then the frontmost
 * application, then the focused window. Each step reads attributes through the typed readers and
 * narrows non-editable or container elements to an editable descendant with ElementSearch.
 * focusedInsertionElement answers with an editable element or nothing, while insertionElement
 * would rather return some focused element than none. Nothing is cached between calls.
 */
#include "Insertion/FocusedElementLookup.h"

#include "Insertion/ElementAttributes.h"

namespace tandrel {

ElementRef FocusedElementLookup::focusedInsertionElement() {
    ElementRef systemWide = accessibility_.systemWideElement();
    if (ElementRef focused = systemWide ? readElementAttribute(*systemWide, AXAttribute::focusedUIElement) : nullptr) {
        return descendFromFocusedElement(focused);
    }
    // Reads the system-wide element again; this path only yields something when the system-wide
    // element reports a focused application but no focused element.
    ElementRef application = findFocusedApplication();
    if (!application) return nullptr;
    ElementRef focused = findFocusedElement(application);
    if (!focused) return nullptr;
    return descendFromFocusedElement(focused);
}

ElementRef FocusedElementLookup::descendFromFocusedElement(const ElementRef& focused) {
    // A focus that is not editable, such as a container, is first searched for a text-like child.
    bool editable = ElementSearch::isElementEditable(*focused);
    if (!editable) {
        if (auto hit = search_.findTextFieldInElement(focused)) return hit;
    }
    // A group is searched for a preferred editable descendant even when it passes the loose
    // editability test itself, so a text area inside an editable group wins over the group.
    if (ElementSearch::roleString(*focused) == std::optional<std::string>(AXRole::group)) {
        auto visited = search_.newVisitedSet();
        if (auto hit = search_.findPreferredEditableElementInTree(focused, visited)) return hit;
    }
    // A non-editable focus with no matching descendant yields nothing, so callers get null rather
    // than an element that offers no way to write text.
    return editable ? focused : nullptr;
}

ElementRef FocusedElementLookup::findFocusedApplication() {
    ElementRef systemWide = accessibility_.systemWideElement();
    return systemWide ? readElementAttribute(*systemWide, AXAttribute::focusedApplication) : nullptr;
}

ElementRef FocusedElementLookup::findFocusedElement(const ElementRef& element) {
    return element ? readElementAttribute(*element, AXAttribute::focusedUIElement) : nullptr;
}

ElementRef FocusedElementLookup::findFocusedWindow() {
    ElementRef application = findFocusedApplication();
    if (!application) return nullptr;
    auto windows = readElementListAttribute(*application, AXAttribute::windows);
    // No windows, or a failed read, ends the lookup; otherwise the first window reporting focused
    // true wins, and when none does the first listed window is returned.
    if (!windows || windows->empty()) return nullptr;
    for (auto& window : *windows) {
        if (window && readBoolAttribute(*window, AXAttribute::focused) == std::optional<bool>(true)) return window;
    }
    return windows->front();
}

std::optional<TargetApplicationInfo> FocusedElementLookup::currentFocusedApplicationInfo(const ElementRef& systemWide) {
    ElementRef application = systemWide ? readElementAttribute(*systemWide, AXAttribute::focusedApplication) : nullptr;
    if (!application) return std::nullopt;
    auto processIdentifier = application->processIdentifier();
    // Process identifiers below 1 count as unknown; the running-application lookup then supplies
    // the bundle identifier and name, and either one left unreported becomes an empty string.
    if (!processIdentifier || *processIdentifier < 1) return std::nullopt;
    auto running = applications_.application(*processIdentifier);
    if (!running) return std::nullopt;
    return TargetApplicationInfo{running->bundleIdentifier.value_or(""), running->localizedName.value_or("")};
}

ElementRef FocusedElementLookup::insertionElement(const ElementRef& systemWide) {
    // 1. The system-wide focused element, possibly replaced by a descendant.
    if (ElementRef focused = systemWide ? readElementAttribute(*systemWide, AXAttribute::focusedUIElement) : nullptr) {
        // An element without a readable role is returned with no descent; a non-editable one is
        // narrowed to a text-like child, an editable group to a preferred descendant, and when
        // neither search hits, the focused element itself is kept.
        if (auto role = ElementSearch::roleString(*focused)) {
            if (!ElementSearch::isElementEditable(*focused)) {
                if (auto hit = search_.findTextFieldInElement(focused)) return hit;
            } else if (*role == AXRole::group) {
                auto visited = search_.newVisitedSet();
                if (auto hit = search_.findPreferredEditableElementInTree(focused, visited)) return hit;
            }
        }
        return focused;
    }

    // 2. The focused application's focused element.
    if (ElementRef focused = findFocusedElement(findFocusedApplication())) {
        // Reached only when the system-wide element gave no focused element; findFocusedElement
        // turns a null application into null, so both reads share one condition.
        if (ElementSearch::isElementEditable(*focused)) return focused;
        if (auto hit = search_.findTextFieldInElement(focused)) return hit;
        return focused;
    }

    // 3. The frontmost application: its focused element, else a search of its windows.
    if (auto frontmost = applications_.frontmostApplication()) {
        if (ElementRef application = accessibility_.applicationElement(*frontmost)) {
            ElementRef focused = findFocusedElement(application);
            // Unlike step 2, a focused element that is not editable is kept only as a last resort,
            // after a preferred-element walk of the application and a window-by-window search.
            if (focused && ElementSearch::isElementEditable(*focused)) return focused;
            auto visited = search_.newVisitedSet();
            // The two searches use separate visited sets, so the second may revisit elements the
            // first rejected, now under the looser editability test.
            if (auto hit = search_.findPreferredEditableElementInTree(application, visited)) return hit;
            if (auto hit = search_.findEditableElementInApplication(application)) return hit;
            if (focused) return focused;
        }
    }

    // 4. The focused window.
    if (ElementRef window = findFocusedWindow()) {
        if (auto hit = search_.findTextFieldInElement(window)) return hit;
        // A window is returned only when no text field was found inside it and it is editable
        // itself; otherwise the lookup ends with nothing.
        if (ElementSearch::isElementEditable(*window)) return window;
    }
    return nullptr;
}

}  // namespace tandrel
