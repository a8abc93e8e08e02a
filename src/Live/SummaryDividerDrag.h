#pragma once

#include <optional>

namespace tandrel {

// One drag of the divider between the transcript and the sidebar: it starts from the
// width shown when the drag began, and every step stores the clamped width (moving
// left widens the sidebar).
class SummaryDividerDrag {
public:
    // `translation`: the drag's horizontal distance since it began. Returns the width
    // to store.
    double changed(double translation, double availableWidth, double storedWidth);
    void ended() { startWidth_.reset(); }
    bool isDragging() const { return startWidth_.has_value(); }

private:
    std::optional<double> startWidth_;
};

}  // namespace tandrel
