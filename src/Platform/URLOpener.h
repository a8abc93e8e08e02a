#pragma once

#include <string>

namespace tandrel {

// The user's web browser. Only absolute https addresses are opened; anything else is
// refused. Main thread only.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    // Whether the address was handed to the browser.
    virtual bool openInBrowser(const std::string& url) = 0;
};

}  // namespace tandrel
