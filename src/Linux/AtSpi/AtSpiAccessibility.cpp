/*
 * Provides accessibility over AT-SPI2. connect initialises libatspi once, sets its call timeouts,
 * creates the shared AtSpiSession and registers a listener whose focus events call focusGained or
 * focusLost on that session. Every public query connects first and returns nothing when there is
 * no bus. SystemWideElement answers only the focused element and the focused application and
 * refuses everything else. The destructor deregisters the listener and tells the session to forget
 * its tracked focus.
 */
#include "Linux/AtSpi/AtSpiAccessibility.h"

#include <atspi/atspi.h>
#include <unistd.h>

#include <cstring>

#include "Linux/AtSpi/AtSpiElement.h"
#include "Linux/AtSpi/AtSpiSession.h"

namespace tandrel::platform {

namespace {

// Every request to another application gives up after this (libatspi may wait up to
// twice as long): one that hangs must not hang the program.
constexpr int callTimeoutMs = 250;
// Both events are registered and deregistered together, and both feed onFocusEvent.
constexpr const char* focusEvents[] = {"object:state-changed:focused", "focus:"};

// The desktop as a whole: the focus and the focused application.
class SystemWideElement final : public AccessibilityElement {
public:
    explicit SystemWideElement(std::shared_ptr<AtSpiSession> session) : session_(std::move(session)) {}

    std::optional<AttributeValue> attributeValue(std::string_view attribute) override {
        GRef<AtspiAccessible> found;
        if (attribute == AXAttribute::focusedUIElement) {
            found = session_->focusedAccessible();
        } else if (attribute == AXAttribute::focusedApplication) {
            found = session_->focusedApplication();
        } else {
            return std::nullopt;
        }
        // make returns null for a missing accessible or one owned by this process, and either case
        // reads as no value.
        auto element = AtSpiElement::make(found.get(), session_);
        if (!element) return std::nullopt;
        return element;
    }
    std::optional<bool> isAttributeSettable(std::string_view) override { return false; }
    bool setAttributeValue(std::string_view, const AttributeValue&) override { return false; }
    std::optional<std::vector<std::string>> actionNames() override { return std::nullopt; }
    bool performAction(std::string_view) override { return false; }
    std::optional<std::int32_t> processIdentifier() override { return std::nullopt; }
    // Equality is by identity string, so any two system-wide elements compare equal.
    bool isEqual(const AccessibilityElement& other) const override { return identity() == other.identity(); }
    std::string identity() const override { return "system-wide"; }

private:
    std::shared_ptr<AtSpiSession> session_;
};

}  // namespace

AtSpiAccessibility::AtSpiAccessibility(KeystrokeSynthesizer* keystrokes, SearchLimits focusSearch,
                                       FrontmostProcess frontmostProcess, Connection connection)
    : keystrokes_(keystrokes), focusSearch_(focusSearch), frontmostProcess_(std::move(frontmostProcess)) {
    // With onFirstUse, connecting waits until the first call to systemWideElement,
    // applicationElement or applicationName.
    if (connection == Connection::atOnce) connect();
}

AtSpiAccessibility::~AtSpiAccessibility() {
    if (focusListener_) {
        for (const char* event : focusEvents) atspi_event_listener_deregister(focusListener_, event, nullptr);
        g_object_unref(focusListener_);
    }
    // Elements hold the session by shared pointer and can outlive this object, so the session is
    // told to forget the tracked focus here.
    if (session_) session_->forgetTrackedFocus();
}

// libatspi ends the process when it is used without a bus; nothing calls it before
// it has connected.
bool AtSpiAccessibility::connect() {
    // Repeated calls after a successful connect return at once.
    if (session_) return true;
    if (!status_.busAddress()) return false;
    // atspi_init returns 0 on first initialisation and 1 when already initialised, so only values
    // above 1 mean failure.
    if (atspi_init() > 1 || atspi_get_a11y_bus() == nullptr) return false;
    // The same 250 ms applies to both timeouts.
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    session_ = std::make_shared<AtSpiSession>(static_cast<std::int32_t>(getpid()), keystrokes_, focusSearch_,
                                              frontmostProcess_);
    // The listener is given this object as user data, which is why the destructor deregisters it.
    focusListener_ = atspi_event_listener_new(&AtSpiAccessibility::onFocusEvent, this, nullptr);
    for (const char* event : focusEvents) atspi_event_listener_register(focusListener_, event, nullptr);
    // A field focused before we started sends no focus event: look for it once now.
    session_->focusedAccessible();
    return true;
}

void AtSpiAccessibility::onFocusEvent(AtspiEvent* event, void* self) {
    auto* accessibility = static_cast<AtSpiAccessibility*>(self);
    if (event && event->source && accessibility->session_) {
        // A "focus:" event always counts as a gain. For state-changed:focused, detail1 tells gain
        // (non-zero) from loss (zero).
        bool gained = std::strncmp(event->type, "focus:", 6) == 0 || event->detail1 != 0;
        if (gained) {
            accessibility->session_->focusGained(event->source);
        } else {
            accessibility->session_->focusLost(event->source);
        }
    }
    // The event is freed here, including when there is no session to handle it.
    if (event) g_boxed_free(ATSPI_TYPE_EVENT, event);
}

ElementRef AtSpiAccessibility::systemWideElement() {
    // With no bus this returns null, and callers must handle that.
    if (!connect()) return nullptr;
    return std::make_shared<SystemWideElement>(session_);
}

ElementRef AtSpiAccessibility::applicationElement(std::int32_t processIdentifier) {
    if (!connect()) return nullptr;
    auto application = session_->applicationOfProcess(processIdentifier);
    return AtSpiElement::make(application.get(), session_);
}

std::optional<std::string> AtSpiAccessibility::applicationName(std::int32_t processIdentifier) {
    if (!connect()) return std::nullopt;
    auto application = session_->applicationOfProcess(processIdentifier);
    if (!application) return std::nullopt;
    CallError error;
    gchar* name = atspi_accessible_get_name(application.get(), error.out());
    std::optional<std::string> result;
    // An error or an empty name gives no name; g_free also runs on the failure path.
    if (!error.failed() && name && *name) result = std::string(name);
    g_free(name);
    return result;
}

// Reads as false before a successful connect.
bool AtSpiAccessibility::hasTrackedFocus() const { return session_ && session_->hasTrackedFocus(); }

}  // namespace tandrel::platform
