/*
 * Reads and writes the sidebar width in user defaults, falling back to the layout default when
 * absent or not finite.
 */
#include "Live/SummarySidebarWidthSetting.h"

#include <cmath>

#include "Live/LiveWindowLayout.h"

namespace tandrel {

double SummarySidebarWidthSetting::width() const {
    auto stored = defaults_.real(key);
    if (!stored || !std::isfinite(*stored)) return LiveWindowLayout::defaultSummarySidebarWidth;
    return *stored;
}

void SummarySidebarWidthSetting::setWidth(double width) { defaults_.setReal(key, width); }

}  // namespace tandrel
