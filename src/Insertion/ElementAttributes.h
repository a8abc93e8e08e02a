#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/AccessibilityElement.h"

namespace tandrel {

// Typed reads of element attributes: a value of another type reads as absent.
bool canReadAttribute(AccessibilityElement& element, std::string_view attribute);
std::optional<std::string> readStringAttribute(AccessibilityElement& element, std::string_view attribute);
std::optional<bool> readBoolAttribute(AccessibilityElement& element, std::string_view attribute);
std::optional<long long> readIntegerAttribute(AccessibilityElement& element, std::string_view attribute);
ElementRef readElementAttribute(AccessibilityElement& element, std::string_view attribute);
// Nothing unless the attribute reads as a list of elements.
std::optional<std::vector<ElementRef>> readElementListAttribute(AccessibilityElement& element,
                                                                std::string_view attribute);

}  // namespace tandrel
