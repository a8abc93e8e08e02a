#pragma once

#include <optional>

#include "Insertion/ElementSearch.h"
#include "Insertion/InsertionRules.h"
#include "Platform/AccessibilityElement.h"
#include "Platform/RunningApplications.h"

namespace tandrel {

// Finds the element behind the keyboard focus that text should go into. Every call
// reads the other applications' trees afresh.
class FocusedElementLookup {
public:
    FocusedElementLookup(AccessibilityService& accessibility, RunningApplications& applications,
                         SearchLimits limits = {})
        : accessibility_(accessibility), applications_(applications), search_(limits) {}

    // The editable element behind the focus now; nothing when the focus is not in one.
    ElementRef focusedInsertionElement();
    // The element an insertion writes into: keeps a focused element that is not
    // editable and falls back to the frontmost application and the focused window.
    // Nothing when no source yields one.
    ElementRef insertionElement(const ElementRef& systemWide);
    std::optional<TargetApplicationInfo> currentFocusedApplicationInfo(const ElementRef& systemWide);

    ElementRef findFocusedApplication();
    static ElementRef findFocusedElement(const ElementRef& element);
    ElementRef findFocusedWindow();

    const ElementSearch& search() const { return search_; }

private:
    ElementRef descendFromFocusedElement(const ElementRef& focused);

    AccessibilityService& accessibility_;
    RunningApplications& applications_;
    ElementSearch search_;
};

}  // namespace tandrel
