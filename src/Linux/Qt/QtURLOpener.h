#pragma once

#include "Platform/URLOpener.h"

namespace tandrel::platform {

// The desktop's browser through QDesktopServices; refuses anything but an absolute
// https address with a host (an address from outside, such as the agent's sign-in
// page, never opens a file or runs a handler).
class QtURLOpener final : public URLOpener {
public:
    bool openInBrowser(const std::string& url) override;
};

}  // namespace tandrel::platform
