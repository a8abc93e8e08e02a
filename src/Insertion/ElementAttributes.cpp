/*
 * Reads one element attribute through attributeValue and narrows it to the requested alternative
 * of the value variant. A missing attribute and a value held in another alternative both come back
 * as nothing (nullopt, or a null ElementRef for single elements), so callers never see a type
 * mismatch as an error.
 */
#include "Insertion/ElementAttributes.h"

namespace tandrel {

// True for a value of any alternative, so an attribute that exists but holds, say, a number still
// counts as readable; the editability tests in ElementSearch rely on this looser meaning.
bool canReadAttribute(AccessibilityElement& element, std::string_view attribute) {
    return element.attributeValue(attribute).has_value();
}

std::optional<std::string> readStringAttribute(AccessibilityElement& element, std::string_view attribute) {
    auto value = element.attributeValue(attribute);
    if (!value) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*value)) return *text;
    return std::nullopt;
}

std::optional<bool> readBoolAttribute(AccessibilityElement& element, std::string_view attribute) {
    auto value = element.attributeValue(attribute);
    if (!value) return std::nullopt;
    if (auto* flag = std::get_if<bool>(&*value)) return *flag;
    return std::nullopt;
}

std::optional<long long> readIntegerAttribute(AccessibilityElement& element, std::string_view attribute) {
    auto value = element.attributeValue(attribute);
    if (!value) return std::nullopt;
    if (auto* number = std::get_if<long long>(&*value)) return *number;
    return std::nullopt;
}

ElementRef readElementAttribute(AccessibilityElement& element, std::string_view attribute) {
    auto value = element.attributeValue(attribute);
    if (!value) return nullptr;
    // A null reference stored in the variant comes back unchanged, so callers still test the
    // result.
    if (auto* found = std::get_if<ElementRef>(&*value)) return *found;
    return nullptr;
}

std::optional<std::vector<ElementRef>> readElementListAttribute(AccessibilityElement& element,
                                                                std::string_view attribute) {
    auto value = element.attributeValue(attribute);
    if (!value) return std::nullopt;
    // The list is copied as it stands, null entries included; callers check each entry.
    if (auto* list = std::get_if<std::vector<ElementRef>>(&*value)) return *list;
    return std::nullopt;
}

}  // namespace tandrel
