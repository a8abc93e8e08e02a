#pragma once

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>

#include "Linux/AtSpi/AtSpiSession.h"
#include "Platform/AccessibilityElement.h"

namespace tandrel::platform {

// One AT-SPI accessible as an accessibility element. Text positions cross over in
// Characters and are converted to the toolkit's units here.
class AtSpiElement final : public AccessibilityElement {
public:
    // Nothing for a null accessible or one of our own process.
    static ElementRef make(AtspiAccessible* accessible, const std::shared_ptr<AtSpiSession>& session);

    AtSpiElement(GRef<AtspiAccessible> accessible, std::shared_ptr<AtSpiSession> session);

    std::optional<AttributeValue> attributeValue(std::string_view attribute) override;
    std::optional<bool> isAttributeSettable(std::string_view attribute) override;
    bool setAttributeValue(std::string_view attribute, const AttributeValue& value) override;
    std::optional<std::vector<std::string>> actionNames() override;
    bool performAction(std::string_view action) override;
    std::optional<std::int32_t> processIdentifier() override;
    bool isEqual(const AccessibilityElement& other) const override;
    std::string identity() const override;

    AtspiAccessible* accessible() const { return accessible_.get(); }

private:
    struct TextSnapshot {
        std::string text;
        ToolkitTextUnits units;
    };

    std::optional<AtspiRole> role();
    bool hasState(AtspiStateType state);
    std::optional<TextSnapshot> readText();
    // The selection, else the caret, in the toolkit's units.
    std::optional<std::pair<long, long>> selectionUnits();
    std::optional<AccessibilityRange> selectedRange();
    std::optional<std::vector<ElementRef>> children();
    bool isEditableText();

    bool replaceSelection(const std::string& text);
    bool setText(const std::string& text);
    bool select(AccessibilityRange range);
    bool paste();
    bool sendPasteRequest(std::int32_t position);

    GRef<AtspiAccessible> accessible_;
    std::shared_ptr<AtSpiSession> session_;
    std::optional<AtspiRole> role_;
};

}  // namespace tandrel::platform
