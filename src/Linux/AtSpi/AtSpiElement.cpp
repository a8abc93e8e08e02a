/*
 * Presents one AT-SPI accessible as an AccessibilityElement, mapping attribute and action names
 * onto the AT-SPI text, editable-text, component and action interfaces. Callers work in
 * Characters, while toolkits count text in their own offset units, reported per accessible by the
 * session. Reads therefore convert offsets to Characters through ToolkitTextUnits, and writes
 * convert Characters back to offsets. Only the role is cached; every other read queries the
 * toolkit again. make never wraps a null accessible or one owned by this process.
 */
#include "Linux/AtSpi/AtSpiElement.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cctype>

#include "Linux/AtSpi/AtSpiRoles.h"
#include "Text/CharacterText.h"

namespace tandrel::platform {

namespace {

// Children beyond the first 256 are not listed.
constexpr int maxChildren = 256;

// Lowercases byte by byte, so only ASCII letters change.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Our names for the toolkit's actions; "activate" is left out: on a text entry it
// is the Return key.
std::optional<std::string_view> actionNameFor(const std::string& atspiName) {
    // The match ignores case, so "Click" and "PRESS" both map to press.
    std::string name = lowercased(atspiName);
    if (name == "click" || name == "press") return AXAction::press;
    return std::nullopt;
}

// Any other value, or a dictionary whose entries are missing or not integers, gives no range.
std::optional<AccessibilityRange> rangeFrom(const AttributeValue& value) {
    if (auto* range = std::get_if<AccessibilityRange>(&value)) return *range;
    if (auto* dictionary = std::get_if<AttributeDictionary>(&value)) {
        auto location = dictionary->find("location");
        auto length = dictionary->find("length");
        if (location == dictionary->end() || length == dictionary->end()) return std::nullopt;
        auto* start = std::get_if<long long>(&location->second);
        auto* count = std::get_if<long long>(&length->second);
        if (start && count) return AccessibilityRange{*start, *count};
    }
    return std::nullopt;
}

}  // namespace

ElementRef AtSpiElement::make(AtspiAccessible* accessible, const std::shared_ptr<AtSpiSession>& session) {
    // Filtering out this process keeps the program from finding and writing into its own windows.
    if (!accessible || session->isOwnProcess(accessible)) return nullptr;
    return std::make_shared<AtSpiElement>(GRef<AtspiAccessible>::retain(accessible), session);
}

AtSpiElement::AtSpiElement(GRef<AtspiAccessible> accessible, std::shared_ptr<AtSpiSession> session)
    : accessible_(std::move(accessible)), session_(std::move(session)) {}

// Only a successful, valid role is cached; failures and ATSPI_ROLE_INVALID are asked again next
// time.
std::optional<AtspiRole> AtSpiElement::role() {
    if (role_) return role_;
    CallError error;
    AtspiRole role = atspi_accessible_get_role(accessible_.get(), error.out());
    if (error.failed() || role == ATSPI_ROLE_INVALID) return std::nullopt;
    role_ = role;
    return role_;
}

// A state set that cannot be read counts as not having the state.
bool AtSpiElement::hasState(AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible_.get());
    if (!states) return false;
    bool contains = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return contains;
}

// Reads the whole text (0 to -1) and pairs it with the session's offset units for this accessible,
// so later conversions use the same units.
std::optional<AtSpiElement::TextSnapshot> AtSpiElement::readText() {
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
    if (!text) return std::nullopt;
    CallError error;
    gchar* contents = atspi_text_get_text(text.get(), 0, -1, error.out());
    if (error.failed() || !contents) {
        g_free(contents);
        return std::nullopt;
    }
    TextSnapshot snapshot{contents, session_->textUnitsOf(accessible_.get())};
    g_free(contents);
    return snapshot;
}

// Returns the first selection in toolkit offsets with its ends ordered, so a reported 7..3 becomes
// (3, 7). Without a selection it returns the caret as an empty range, and with no caret either it
// returns nothing.
std::optional<std::pair<long, long>> AtSpiElement::selectionUnits() {
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
    if (!text) return std::nullopt;
    CallError countError;
    int selections = atspi_text_get_n_selections(text.get(), countError.out());
    if (!countError.failed() && selections > 0) {
        CallError error;
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, error.out());
        if (!error.failed() && range) {
            std::pair<long, long> result{std::min(range->start_offset, range->end_offset),
                                         std::max(range->start_offset, range->end_offset)};
            g_free(range);
            return result;
        }
        g_free(range);
    }
    CallError caretError;
    int caret = atspi_text_get_caret_offset(text.get(), caretError.out());
    if (caretError.failed() || caret < 0) return std::nullopt;
    return std::pair<long, long>{caret, caret};
}

std::optional<AccessibilityRange> AtSpiElement::selectedRange() {
    auto text = readText();
    auto units = selectionUnits();
    if (!text || !units) return std::nullopt;
    // Both ends are converted to Characters and the length is their difference, so the result is
    // in Characters even though the toolkit reported offsets.
    auto unit = text->units.offsets;
    auto start = ToolkitTextUnits::characterAtOffset(text->text, units->first, unit);
    auto end = ToolkitTextUnits::characterAtOffset(text->text, units->second, unit);
    return AccessibilityRange{static_cast<long long>(start), static_cast<long long>(end - start)};
}

std::optional<std::vector<ElementRef>> AtSpiElement::children() {
    CallError countError;
    int count = atspi_accessible_get_child_count(accessible_.get(), countError.out());
    if (countError.failed() || count < 0) return std::nullopt;
    std::vector<ElementRef> result;
    for (int i = 0; i < std::min(count, maxChildren); ++i) {
        CallError error;
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible_.get(), i, error.out()));
        // Children that fail to load or belong to this process are skipped, not reported as an
        // error.
        if (error.failed() || !child) continue;
        if (auto element = AtSpiElement::make(child.get(), session_)) result.push_back(std::move(element));
    }
    return result;
}

// The interface alone is not enough; the element must also carry the editable state.
bool AtSpiElement::isEditableText() {
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_.get()));
    return editable && hasState(ATSPI_STATE_EDITABLE);
}

std::optional<AttributeValue> AtSpiElement::attributeValue(std::string_view attribute) {
    if (attribute == AXAttribute::role) {
        auto atspiRole = role();
        if (!atspiRole) return std::nullopt;
        // Only text and entry roles can be multi-line for the role name.
        bool multiLine =
            (*atspiRole == ATSPI_ROLE_TEXT || *atspiRole == ATSPI_ROLE_ENTRY) && hasState(ATSPI_STATE_MULTI_LINE);
        return accessibilityRoleName(*atspiRole, multiLine);
    }
    if (attribute == AXAttribute::children) {
        auto list = children();
        if (!list) return std::nullopt;
        return *list;
    }
    if (attribute == AXAttribute::windows) {
        // Windows are reported only for applications, as the application's children.
        if (role() != std::optional<AtspiRole>(ATSPI_ROLE_APPLICATION)) return std::nullopt;
        auto list = children();
        if (!list) return std::nullopt;
        return *list;
    }
    if (attribute == AXAttribute::focused) {
        auto atspiRole = role();
        // Windows report focus through the active state, and every other role through the focused
        // state.
        return hasState(atspiRole && isWindowRole(*atspiRole) ? ATSPI_STATE_ACTIVE : ATSPI_STATE_FOCUSED);
    }
    if (attribute == AXAttribute::focusedUIElement) {
        if (role() != std::optional<AtspiRole>(ATSPI_ROLE_APPLICATION)) return std::nullopt;
        // The focused element within this application, as the session finds it.
        auto focused = session_->focusedAccessibleIn(accessible_.get());
        auto element = AtSpiElement::make(focused.get(), session_);
        if (!element) return std::nullopt;
        return element;
    }
    if (attribute == AXAttribute::value) {
        auto text = readText();
        if (!text) return std::nullopt;
        return text->text;
    }
    if (attribute == AXAttribute::selectedTextRange) {
        auto range = selectedRange();
        if (!range) return std::nullopt;
        return *range;
    }
    if (attribute == AXAttribute::selectedText) {
        auto text = readText();
        auto range = selectedRange();
        if (!text || !range) return std::nullopt;
        // Takes the Characters from location onward, then the first length of them. For example,
        // "hello world" with range {6, 5} gives "world".
        return characterPrefix(characterSuffix(text->text, static_cast<std::size_t>(range->location)),
                               static_cast<std::size_t>(range->length));
    }
    if (attribute == AXAttribute::insertionPoint) {
        auto range = selectedRange();
        if (!range) return std::nullopt;
        // The insertion point is the start of the selection, or the caret when nothing is
        // selected.
        return range->location;
    }
    if (attribute == AXAttribute::placeholderValue) {
        CallError error;
        GHashTable* attributes = atspi_accessible_get_attributes(accessible_.get(), error.out());
        // On failure a returned table is still released.
        if (error.failed() || !attributes) {
            if (attributes) g_hash_table_unref(attributes);
            return std::nullopt;
        }
        auto* placeholder = static_cast<const char*>(g_hash_table_lookup(attributes, "placeholder-text"));
        std::optional<AttributeValue> result;
        if (placeholder) result = std::string(placeholder);
        g_hash_table_unref(attributes);
        return result;
    }
    return std::nullopt;
}

std::optional<bool> AtSpiElement::isAttributeSettable(std::string_view attribute) {
    // Writing text needs editable text, while moving the selection below needs only the text
    // interface.
    if (attribute == AXAttribute::selectedText || attribute == AXAttribute::value) return isEditableText();
    if (attribute == AXAttribute::selectedTextRange) {
        GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
        return static_cast<bool>(text);
    }
    if (attribute == AXAttribute::focused) {
        GRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
        return component && hasState(ATSPI_STATE_FOCUSABLE);
    }
    // Nothing else can be set.
    return false;
}

bool AtSpiElement::setAttributeValue(std::string_view attribute, const AttributeValue& value) {
    if (attribute == AXAttribute::selectedText) {
        auto* text = std::get_if<std::string>(&value);
        return text && replaceSelection(*text);
    }
    if (attribute == AXAttribute::value) {
        auto* text = std::get_if<std::string>(&value);
        return text && setText(*text);
    }
    if (attribute == AXAttribute::selectedTextRange) {
        auto range = rangeFrom(value);
        return range && select(*range);
    }
    if (attribute == AXAttribute::focused) {
        auto* focused = std::get_if<bool>(&value);
        // Only true is accepted; setting false cannot take focus away.
        if (!focused || !*focused) return false;
        GRef<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
        if (!component) return false;
        CallError error;
        return atspi_component_grab_focus(component.get(), error.out()) && !error.failed();
    }
    return false;
}

// Deletes the selected units and inserts at their start. The insert length is counted in the
// toolkit's insertLength units and the caret in its offset units, which can differ. For example, a
// selection (3, 7) deletes 3..7, inserts at 3 and puts the caret at 3 plus the replacement's
// offset count.
bool AtSpiElement::replaceSelection(const std::string& replacement) {
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_.get()));
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
    auto units = selectionUnits();
    if (!editable || !text || !units) return false;
    ToolkitTextUnits toolkit = session_->textUnitsOf(accessible_.get());
    // With an empty selection nothing is deleted, and the text is inserted at the caret.
    if (units->second > units->first) {
        CallError error;
        if (!atspi_editable_text_delete_text(editable.get(), static_cast<gint>(units->first),
                                             static_cast<gint>(units->second), error.out()) ||
            error.failed()) {
            return false;
        }
    }
    CallError insertError;
    bool inserted = atspi_editable_text_insert_text(
        editable.get(), static_cast<gint>(units->first), replacement.c_str(),
        static_cast<gint>(ToolkitTextUnits::count(replacement, toolkit.insertLength)), insertError.out());
    if (!inserted || insertError.failed()) return false;
    // Like typing, leave the caret after what was written.
    CallError caretError;
    // Whether the caret moved is not checked: the write has already succeeded.
    atspi_text_set_caret_offset(text.get(),
                                static_cast<gint>(units->first + ToolkitTextUnits::count(replacement, toolkit.offsets)),
                                caretError.out());
    return true;
}

bool AtSpiElement::setText(const std::string& contents) {
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_.get()));
    if (!editable) return false;
    CallError error;
    // Replaces the field's entire contents.
    return atspi_editable_text_set_text_contents(editable.get(), contents.c_str(), error.out()) && !error.failed();
}

// Negative location or length counts as 0. A non-empty range sets selection 0, or adds a selection
// when that fails; an empty range only moves the caret.
bool AtSpiElement::select(AccessibilityRange range) {
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
    auto snapshot = readText();
    if (!text || !snapshot) return false;
    auto unit = snapshot->units.offsets;
    long start = ToolkitTextUnits::offsetOfCharacter(snapshot->text,
                                                     static_cast<std::size_t>(std::max(0LL, range.location)), unit);
    long end = ToolkitTextUnits::offsetOfCharacter(
        snapshot->text, static_cast<std::size_t>(std::max(0LL, range.location) + std::max(0LL, range.length)), unit);
    CallError error;
    if (end > start) {
        return atspi_text_set_selection(text.get(), 0, static_cast<gint>(start), static_cast<gint>(end), error.out()) ||
               atspi_text_add_selection(text.get(), static_cast<gint>(start), static_cast<gint>(end), nullptr);
    }
    return atspi_text_set_caret_offset(text.get(), static_cast<gint>(start), error.out()) && !error.failed();
}

std::optional<std::vector<std::string>> AtSpiElement::actionNames() {
    std::vector<std::string> names;
    GRef<AtspiAction> action(atspi_accessible_get_action_iface(accessible_.get()));
    if (action) {
        CallError countError;
        int count = atspi_action_get_n_actions(action.get(), countError.out());
        if (countError.failed()) return std::nullopt;
        // Several toolkit actions can map to press, but each name is listed once.
        for (int i = 0; i < count; ++i) {
            CallError error;
            gchar* name = atspi_action_get_action_name(action.get(), i, error.out());
            if (name && !error.failed()) {
                if (auto mapped = actionNameFor(name);
                    mapped && std::find(names.begin(), names.end(), *mapped) == names.end()) {
                    names.emplace_back(*mapped);
                }
            }
            g_free(name);
        }
    }
    // Editable text can always be pasted into: by the toolkit's paste where it offers
    // one, else by the paste shortcut.
    if (isEditableText() || (session_->keystrokes && hasState(ATSPI_STATE_EDITABLE))) {
        names.emplace_back(AXAction::paste);
    }
    return names;
}

bool AtSpiElement::performAction(std::string_view actionName) {
    // Paste never goes through the action interface; other names pick the first toolkit action
    // that maps to them.
    if (actionName == AXAction::paste) return paste();
    GRef<AtspiAction> action(atspi_accessible_get_action_iface(accessible_.get()));
    if (!action) return false;
    CallError countError;
    int count = atspi_action_get_n_actions(action.get(), countError.out());
    for (int i = 0; i < count && !countError.failed(); ++i) {
        CallError error;
        gchar* name = atspi_action_get_action_name(action.get(), i, error.out());
        bool matches = name && !error.failed() && actionNameFor(name) == std::optional<std::string_view>(actionName);
        g_free(name);
        if (matches) {
            CallError doError;
            return atspi_action_do_action(action.get(), i, doError.out()) && !doError.failed();
        }
    }
    return false;
}

// The toolkit's paste asks the clipboard's owner, which is this program, for the text.
// Waiting for the paste's reply would keep the main thread from answering (Qt asks
// synchronously): the request is sent without waiting. GTK 3's text view loses its
// paste request (it keeps it on the stack of the finished call), so it gets the
// paste shortcut instead.
bool AtSpiElement::paste() {
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(accessible_.get()));
    // The GTK check needs all three: toolkit "gtk", the text role and the multi-line state.
    bool gtkTextView = session_->toolkitOf(accessible_.get()) == "gtk" &&
                       role() == std::optional<AtspiRole>(ATSPI_ROLE_TEXT) && hasState(ATSPI_STATE_MULTI_LINE);
    if (editable && !gtkTextView) {
        // At the end of a selection, where typing would have gone: the selected text stays.
        auto units = selectionUnits();
        // The position is the end of the selection in toolkit offsets. An unreadable selection
        // fails the paste without trying the shortcut.
        return units && sendPasteRequest(static_cast<std::int32_t>(units->second));
    }
    // Without keystrokes this fallback fails.
    return session_->keystrokes && session_->keystrokes->pressKey(SyntheticKey::pasteShortcut);
}

bool AtSpiElement::sendPasteRequest(std::int32_t position) {
    auto* object = ATSPI_OBJECT(accessible_.get());
    // The request needs the application's bus connection, its bus name and the object's path.
    if (!object || !object->app || !object->app->bus || !object->app->bus_name || !object->path) return false;
    DBusMessage* message =
        dbus_message_new_method_call(object->app->bus_name, object->path, "org.a11y.atspi.EditableText", "PasteText");
    if (!message) return false;
    dbus_int32_t offset = position;
    bool sent = dbus_message_append_args(message, DBUS_TYPE_INT32, &offset, DBUS_TYPE_INVALID);
    // Marked as needing no reply, so the target answers nothing and nothing here waits.
    dbus_message_set_no_reply(message, TRUE);
    sent = sent && dbus_connection_send(object->app->bus, message, nullptr);
    dbus_message_unref(message);
    // Flushing writes the message out now instead of leaving it queued on the connection.
    if (sent) dbus_connection_flush(object->app->bus);
    return sent;
}

std::optional<std::int32_t> AtSpiElement::processIdentifier() { return session_->processOf(accessible_.get()); }

// Equality compares identity strings, so two wrappers of the same accessible are equal.
bool AtSpiElement::isEqual(const AccessibilityElement& other) const { return identity() == other.identity(); }

std::string AtSpiElement::identity() const { return AtSpiSession::identity(accessible_.get()); }

}  // namespace tandrel::platform
