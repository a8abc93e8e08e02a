#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Linux/AtSpi/AtSpiStatus.h"
#include "Linux/AtSpi/FrontmostProcess.h"
#include "Platform/AccessibilityElement.h"
#include "Platform/KeystrokeSynthesizer.h"

typedef struct _AtspiEventListener AtspiEventListener;
typedef struct _AtspiEvent AtspiEvent;

namespace tandrel::platform {

class AtSpiSession;

// Other applications' accessibility through AT-SPI2. The focus is tracked from focus
// events, which arrive through the GLib main context that Qt's event loop runs;
// without a tracked focus the active window is searched. Main thread only.
class AtSpiAccessibility final : public AccessibilityService {
public:
    // When the bus is connected and focus events start to be tracked: at once, or at
    // the first request (which a program that starts fast makes once it is up).
    enum class Connection { atOnce, onFirstUse };

    // `keystrokes` pastes where a field offers no paste of its own.
    explicit AtSpiAccessibility(KeystrokeSynthesizer* keystrokes, SearchLimits focusSearch = {},
                                FrontmostProcess frontmostProcess = {}, Connection connection = Connection::atOnce);
    ~AtSpiAccessibility() override;
    AtSpiAccessibility(const AtSpiAccessibility&) = delete;
    AtSpiAccessibility& operator=(const AtSpiAccessibility&) = delete;

    ElementRef systemWideElement() override;
    ElementRef applicationElement(std::int32_t processIdentifier) override;

    // The name the application gives itself on the accessibility bus.
    std::optional<std::string> applicationName(std::int32_t processIdentifier);
    bool hasTrackedFocus() const;

private:
    static void onFocusEvent(AtspiEvent* event, void* self);
    bool connect();

    KeystrokeSynthesizer* keystrokes_;
    SearchLimits focusSearch_;
    FrontmostProcess frontmostProcess_;
    AtSpiStatus status_;
    std::shared_ptr<AtSpiSession> session_;
    AtspiEventListener* focusListener_ = nullptr;
};

}  // namespace tandrel::platform
