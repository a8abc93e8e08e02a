#include "UI/TranscriptWindowPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace tandrel {

namespace {

constexpr int step = transcriptWindowCascadeStep;

bool isTaken(const Rect& place, const std::vector<Rect>& openWindows) {
    return std::any_of(openWindows.begin(), openWindows.end(), [&](const Rect& open) {
        return std::abs(open.x - place.x) < step / 2 && std::abs(open.y - place.y) < step / 2;
    });
}

bool fits(const Rect& place, const Rect& area) {
    return place.right() <= area.right() && place.bottom() <= area.bottom();
}

}  // namespace

Rect transcriptWindowFrame(const Rect& area, const Rect& frame, const std::vector<Rect>& openWindows) {
    Rect place = frame;
    // A window larger than the area keeps its title bar on the screen.
    place.x = std::max(area.x, area.x + (area.width - frame.width) / 2);
    place.y = std::max(area.y, area.y + (area.height - frame.height) / 2);
    int diagonal = 0;
    // A bounded search: when every place tried is taken, the last one is used.
    for (std::size_t tries = 0; tries < 4 * openWindows.size() + 4 && isTaken(place, openWindows); ++tries) {
        Rect next = place;
        next.x += step;
        next.y += step;
        if (!fits(next, area)) {
            ++diagonal;
            next.x = area.x + diagonal * step;
            next.y = area.y;
            if (!fits(next, area)) break;
        }
        place = next;
    }
    return place;
}

}  // namespace tandrel
