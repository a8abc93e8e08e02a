/*
 * Turns AT-SPI roles into the role names the insertion logic knows, by a linear scan of a constant
 * table, and tells which roles are windows. Several AT-SPI roles share one name. Text and entry
 * roles carry a second name that is used when the element is multi-line. A role missing from the
 * table gets AXRole::unknown.
 */
#include "Linux/AtSpi/AtSpiRoles.h"

#include <string_view>

#include "Platform/AccessibilityElement.h"

namespace tandrel::platform {

namespace {

struct RoleMapping {
    AtspiRole role;
    std::string_view name;
    // Empty when the role has no multi-line variant; the single-line name is then returned
    // whatever multiLine says.
    std::string_view multiLineName;
};

// Searched from the top, and the scan stops at the first entry whose role matches.
constexpr RoleMapping roleTable[] = {
    {ATSPI_ROLE_APPLICATION, AXRole::application, {}},
    {ATSPI_ROLE_FRAME, AXRole::window, {}},
    {ATSPI_ROLE_WINDOW, AXRole::window, {}},
    {ATSPI_ROLE_DIALOG, AXRole::window, {}},
    {ATSPI_ROLE_ALERT, AXRole::window, {}},
    {ATSPI_ROLE_FILE_CHOOSER, AXRole::window, {}},
    {ATSPI_ROLE_TEXT, AXRole::textField, AXRole::textArea},
    {ATSPI_ROLE_ENTRY, AXRole::textField, AXRole::textArea},
    {ATSPI_ROLE_PASSWORD_TEXT, AXRole::textField, {}},
    {ATSPI_ROLE_EDITBAR, AXRole::textField, {}},
    {ATSPI_ROLE_TERMINAL, AXRole::textArea, {}},
    {ATSPI_ROLE_DOCUMENT_TEXT, AXRole::textArea, {}},
    {ATSPI_ROLE_DOCUMENT_WEB, AXRole::webArea, {}},
    {ATSPI_ROLE_DOCUMENT_FRAME, AXRole::webArea, {}},
    {ATSPI_ROLE_PANEL, AXRole::group, {}},
    {ATSPI_ROLE_FILLER, AXRole::group, {}},
    {ATSPI_ROLE_SECTION, AXRole::group, {}},
    {ATSPI_ROLE_FORM, AXRole::group, {}},
    {ATSPI_ROLE_GROUPING, AXRole::group, {}},
    {ATSPI_ROLE_HTML_CONTAINER, AXRole::group, {}},
    {ATSPI_ROLE_SCROLL_PANE, AXRole::scrollArea, {}},
    {ATSPI_ROLE_VIEWPORT, AXRole::scrollArea, {}},
    {ATSPI_ROLE_PUSH_BUTTON, AXRole::button, {}},
    {ATSPI_ROLE_TOGGLE_BUTTON, AXRole::button, {}},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, AXRole::button, {}},
    {ATSPI_ROLE_LABEL, AXRole::staticText, {}},
    {ATSPI_ROLE_STATIC, AXRole::staticText, {}},
    {ATSPI_ROLE_CAPTION, AXRole::staticText, {}},
    {ATSPI_ROLE_PARAGRAPH, AXRole::staticText, {}},
    {ATSPI_ROLE_HEADING, AXRole::staticText, {}},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox", {}},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton", {}},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox", {}},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor", {}},
    {ATSPI_ROLE_SLIDER, "AXSlider", {}},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar", {}},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator", {}},
    {ATSPI_ROLE_LIST, "AXList", {}},
    {ATSPI_ROLE_LIST_BOX, "AXList", {}},
    {ATSPI_ROLE_LIST_ITEM, "AXCell", {}},
    {ATSPI_ROLE_TABLE, "AXTable", {}},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline", {}},
    {ATSPI_ROLE_TREE, "AXOutline", {}},
    {ATSPI_ROLE_TABLE_CELL, "AXCell", {}},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar", {}},
    {ATSPI_ROLE_MENU, "AXMenu", {}},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu", {}},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem", {}},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem", {}},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem", {}},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar", {}},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup", {}},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup", {}},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton", {}},
    {ATSPI_ROLE_IMAGE, "AXImage", {}},
    {ATSPI_ROLE_ICON, "AXImage", {}},
    {ATSPI_ROLE_LINK, "AXLink", {}},
};

}  // namespace

std::string accessibilityRoleName(AtspiRole role, bool multiLine) {
    for (const auto& mapping : roleTable) {
        if (mapping.role != role) continue;
        // ATSPI_ROLE_ENTRY with multiLine set yields AXRole::textArea. ATSPI_ROLE_PASSWORD_TEXT
        // with multiLine set still yields AXRole::textField, because its multi-line name is empty.
        if (multiLine && !mapping.multiLineName.empty()) return std::string(mapping.multiLineName);
        return std::string(mapping.name);
    }
    // An unlisted role, such as ATSPI_ROLE_CALENDAR, falls through to the unknown name rather than
    // to an empty string.
    return std::string(AXRole::unknown);
}

bool isWindowRole(AtspiRole role) {
    // These are the five roles the table maps to AXRole::window, so a window role added to one
    // place must be added to the other as well.
    return role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
           role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

}  // namespace tandrel::platform
