#pragma once

#include <string>
#include <vector>

#include "Platform/URLOpener.h"

namespace tandrel::testing {

// Records the addresses it was asked to open; opens https ones, as the adapter does.
class FakeURLOpener final : public URLOpener {
public:
    bool openInBrowser(const std::string& url) override {
        requested.push_back(url);
        return url.rfind("https://", 0) == 0;
    }
    std::vector<std::string> requested;
};

}  // namespace tandrel::testing
