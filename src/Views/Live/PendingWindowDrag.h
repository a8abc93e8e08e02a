#pragma once

#include <QPoint>
#include <optional>

class QWidget;

namespace tandrel::views {

// A press on a drag area that moves the window only once the pointer moves with the
// button down. Started at the press, the window manager's move would wait for a release
// that a quick click has already delivered, and the window would stay stuck to the
// pointer. (A press on the window's border still resizes at once.)
class PendingWindowDrag {
public:
    // Returns whether the press started a resize.
    bool pressed(QWidget* window, QPoint globalPosition);
    // Starts the move at the first movement (the window follows the pointer from there);
    // the window moves itself where the window manager cannot. Returns whether the
    // press is being dragged.
    bool moved(QWidget* window, QPoint globalPosition);
    void released();

private:
    std::optional<QPoint> pressedAt_;
    std::optional<QPoint> manualOffset_;  // where the window manager cannot move it
};

}  // namespace tandrel::views
