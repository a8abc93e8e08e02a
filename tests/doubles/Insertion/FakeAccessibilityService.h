#pragma once

#include <map>

#include "Platform/AccessibilityElement.h"
#include "doubles/Insertion/FakeAccessibilityElement.h"

namespace tandrel::testing {

// The system-wide element is a fake element: give it "AXFocusedUIElement" and
// "AXFocusedApplication" to describe the focus. Application elements by process.
class FakeAccessibilityService final : public AccessibilityService {
public:
    ElementRef systemWideElement() override { return systemWide; }
    ElementRef applicationElement(std::int32_t processIdentifier) override {
        auto found = applications.find(processIdentifier);
        return found == applications.end() ? nullptr : found->second;
    }

    FakeElementRef systemWide = FakeAccessibilityElement::make("system-wide");
    std::map<std::int32_t, ElementRef> applications;
};

}  // namespace tandrel::testing
