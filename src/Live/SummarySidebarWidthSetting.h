#pragma once

#include "Platform/UserDefaults.h"

namespace tandrel {

// The user's sidebar width under "liveTranscript.summarySidebarWidth" (default 330).
// Any stored number is taken as it is (the layout clamps it when shown); one that is
// not finite reads as the default.
class SummarySidebarWidthSetting {
public:
    static constexpr const char* key = "liveTranscript.summarySidebarWidth";

    explicit SummarySidebarWidthSetting(UserDefaults& defaults) : defaults_(defaults) {}
    double width() const;
    void setWidth(double width);

private:
    UserDefaults& defaults_;
};

}  // namespace tandrel
