/*
 * Paints a focus outline on a custom-painted button, and turns Return or Enter into a press of
 * that button.
 */
#include "Views/KeyboardFocusMark.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace tandrel::views::KeyboardFocusMark {

void paint(QPainter& painter, const QPainterPath& shape, const QPalette& palette) {
    painter.save();
    // Full opacity and no fill give a solid outline even on a faded button; save and restore leave
    // the caller's painter unchanged.
    painter.setOpacity(1.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter.drawPath(shape);
    painter.restore();
}

bool clickOnReturn(QAbstractButton& button, const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    // Auto-repeats and disabled buttons still consume the key, but they do not click.
    if (!event.isAutoRepeat() && button.isEnabled()) button.animateClick();
    return true;
}

}  // namespace tandrel::views::KeyboardFocusMark
