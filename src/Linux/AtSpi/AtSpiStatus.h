#pragma once

#include <optional>
#include <string>

struct DBusConnection;

namespace tandrel::platform {

// The accessibility bus launcher on the session bus: whether the AT-SPI bus is there
// and whether toolkits are told to expose their trees (org.a11y.Status.IsEnabled).
class AtSpiStatus {
public:
    AtSpiStatus();
    ~AtSpiStatus();
    AtSpiStatus(const AtSpiStatus&) = delete;
    AtSpiStatus& operator=(const AtSpiStatus&) = delete;

    // The accessibility bus's address; nothing when the launcher does not answer.
    std::optional<std::string> busAddress();
    std::optional<bool> isEnabled();
    bool setEnabled(bool enabled);

private:
    DBusConnection* connection();

    DBusConnection* connection_ = nullptr;
};

}  // namespace tandrel::platform
