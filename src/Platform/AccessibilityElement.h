#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tandrel {

class AccessibilityElement;
using ElementRef = std::shared_ptr<AccessibilityElement>;

// A text range of an element, in Characters (grapheme clusters); the adapter converts
// from and to the toolkit's own units.
struct AccessibilityRange {
    long long location = 0;
    long long length = 0;
    friend bool operator==(const AccessibilityRange&, const AccessibilityRange&) = default;
};

using AttributeScalar = std::variant<std::string, long long, double, bool>;
using AttributeDictionary = std::map<std::string, AttributeScalar>;

// What an attribute reads as or is set to.
using AttributeValue = std::variant<std::string, long long, double, bool, AccessibilityRange, AttributeDictionary,
                                    ElementRef, std::vector<ElementRef>>;

// The names of attributes, actions and roles the insertion logic speaks. Adapters map
// their platform's accessibility model onto these.
namespace AXAttribute {
constexpr std::string_view focusedUIElement = "AXFocusedUIElement";
constexpr std::string_view focusedApplication = "AXFocusedApplication";
constexpr std::string_view role = "AXRole";
constexpr std::string_view children = "AXChildren";
constexpr std::string_view contents = "AXContents";
constexpr std::string_view windows = "AXWindows";
constexpr std::string_view focused = "AXFocused";
constexpr std::string_view selectedText = "AXSelectedText";
constexpr std::string_view selectedTextRange = "AXSelectedTextRange";
constexpr std::string_view value = "AXValue";
constexpr std::string_view text = "AXText";
constexpr std::string_view placeholderValue = "AXPlaceholderValue";
constexpr std::string_view insertionPoint = "AXInsertionPoint";
}  // namespace AXAttribute

namespace AXAction {
constexpr std::string_view press = "AXPress";
constexpr std::string_view paste = "AXPaste";
}  // namespace AXAction

namespace AXRole {
constexpr std::string_view textField = "AXTextField";
constexpr std::string_view textArea = "AXTextArea";
constexpr std::string_view text = "AXText";
constexpr std::string_view webArea = "AXWebArea";
constexpr std::string_view group = "AXGroup";
constexpr std::string_view scrollArea = "AXScrollArea";
constexpr std::string_view window = "AXWindow";
constexpr std::string_view application = "AXApplication";
constexpr std::string_view button = "AXButton";
constexpr std::string_view staticText = "AXStaticText";
constexpr std::string_view unknown = "AXUnknown";
}  // namespace AXRole

// One element of another application's accessibility tree. Every call is a synchronous
// request to that application; a failed or unanswered request reads as absent.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;

    // Nothing when the attribute cannot be read.
    virtual std::optional<AttributeValue> attributeValue(std::string_view attribute) = 0;
    // Nothing when the question itself fails; otherwise whether the attribute can be set.
    virtual std::optional<bool> isAttributeSettable(std::string_view attribute) = 0;
    virtual bool setAttributeValue(std::string_view attribute, const AttributeValue& value) = 0;
    // Nothing when the list cannot be read.
    virtual std::optional<std::vector<std::string>> actionNames() = 0;
    virtual bool performAction(std::string_view action) = 0;
    // The owning process; nothing when it cannot be told.
    virtual std::optional<std::int32_t> processIdentifier() = 0;
    // The same element of the same application, whichever object stands for it.
    virtual bool isEqual(const AccessibilityElement& other) const = 0;
    // Equal elements give equal keys; used to remember elements already visited.
    virtual std::string identity() const = 0;
};

// Bounds of one search through another application's tree: a cyclic or huge tree
// ends the search instead of the program.
struct SearchLimits {
    std::size_t maxDepth = 48;
    std::size_t maxElements = 3000;
};

// Where the elements come from: the system-wide element (attributes
// "AXFocusedUIElement" and "AXFocusedApplication") and application elements.
class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;

    virtual ElementRef systemWideElement() = 0;
    // Nothing when the process has no accessible application.
    virtual ElementRef applicationElement(std::int32_t processIdentifier) = 0;
};

}  // namespace tandrel
