#pragma once

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QPainterPath;
class QPalette;

namespace tandrel::views {

// What keyboard users of the windows' own painted buttons need: a visible mark on the
// button that has the focus, and Return as well as Space to press it.
namespace KeyboardFocusMark {

// Outlines `shape` in the accent colour; call last in the paint event when focused.
void paint(QPainter& painter, const QPainterPath& shape, const QPalette& palette);

// Clicks `button` for Return or Enter; true when the key was taken.
bool clickOnReturn(QAbstractButton& button, const QKeyEvent& event);

}  // namespace KeyboardFocusMark

}  // namespace tandrel::views
