#pragma once

#include <QPoint>
#include <Qt>
#include <optional>

class QWidget;

namespace tandrel::views {

// The moving and resizing of a frameless window, done by the window manager: a press
// on the window's border resizes it, a press elsewhere on a drag area moves it.
namespace FramelessWindowFrame {

// The cursor over `globalPosition`: a resize cursor on the border, else `otherwise`.
Qt::CursorShape cursorAt(const QWidget* window, QPoint globalPosition, Qt::CursorShape otherwise);

// Starts a resize when the press is on the border; returns whether it did.
bool startResize(QWidget* window, QPoint globalPosition);

// Starts a window-manager move; false where the window manager cannot, and the caller
// then moves the window itself.
bool startMove(QWidget* window);

}  // namespace FramelessWindowFrame

}  // namespace tandrel::views
