/*
 * Turns a press, moves and a release on a drag area into a window move that starts only at the
 * first motion. pressedAt_ holds a press not yet dragged; manualOffset_ holds the pointer's offset
 * from the window when the window manager refused the move.
 */
#include "Views/Live/PendingWindowDrag.h"

#include <QWidget>
#include <utility>

#include "Views/Live/FramelessWindowFrame.h"

namespace tandrel::views {

bool PendingWindowDrag::pressed(QWidget* window, QPoint globalPosition) {
    released();
    if (FramelessWindowFrame::startResize(window, globalPosition)) return true;
    pressedAt_ = globalPosition;
    return false;
}

bool PendingWindowDrag::moved(QWidget* window, QPoint globalPosition) {
    if (manualOffset_) {
        window->move(globalPosition - *manualOffset_);
        return true;
    }
    // Without a press this returns false; a move back onto the press point still counts as pressed
    // but starts nothing.
    if (!pressedAt_ || globalPosition == *pressedAt_) return pressedAt_.has_value();
    auto pressedAt = *std::exchange(pressedAt_, std::nullopt);
    if (FramelessWindowFrame::startMove(window)) return true;
    manualOffset_ = pressedAt - window->pos();
    window->move(globalPosition - *manualOffset_);
    return true;
}

void PendingWindowDrag::released() {
    pressedAt_.reset();
    manualOffset_.reset();
}

}  // namespace tandrel::views
