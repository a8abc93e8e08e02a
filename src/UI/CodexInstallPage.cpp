/*
 * Opens an install page in the desktop's default handler. The address comes from stored defaults
 * if it passes isSafeAddress, otherwise from the built-in default, and it is handed to xdg-open
 * through the launcher. A missing opener or a launch failure is logged and reported as false.
 */
#include "UI/CodexInstallPage.h"

#include <algorithm>

#include "Logging/Logger.h"

namespace tandrel {

bool CodexInstallPage::isSafeAddress(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() <= scheme.size() || address.substr(0, scheme.size()) != scheme) return false;
    return std::none_of(address.begin(), address.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
}

std::string CodexInstallPage::address() const {
    auto stored = defaults_.string(addressKey);
    // A stored value that fails the check is ignored silently in favour of the default.
    if (stored && isSafeAddress(*stored)) return *stored;
    return std::string(defaultAddress);
}

bool CodexInstallPage::open() {
    Logger logger(LogCategory::app);
    auto opener = launcher_.findExecutable("xdg-open");
    if (!opener) {
        logger.error("Cannot open the Codex install page: xdg-open was not found");
        return false;
    }
    try {
        launcher_.launch(*opener, {address()});
        return true;
    } catch (const std::exception& error) {
        logger.error(std::string("Cannot open the Codex install page: ") + error.what());
        return false;
    }
}

}  // namespace tandrel
