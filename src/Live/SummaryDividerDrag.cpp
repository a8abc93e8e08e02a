/*
 * Turns divider drag steps into clamped sidebar widths measured from the width at drag start.
 */
#include "Live/SummaryDividerDrag.h"

#include "Live/LiveWindowLayout.h"

namespace tandrel {

double SummaryDividerDrag::changed(double translation, double availableWidth, double storedWidth) {
    // The start width is captured once per drag, so widths stored by later steps do not shift the
    // reference.
    if (!startWidth_) startWidth_ = LiveWindowLayout::summarySidebarWidth(availableWidth, storedWidth);
    return LiveWindowLayout::summarySidebarWidth(availableWidth, *startWidth_ - translation);
}

}  // namespace tandrel
