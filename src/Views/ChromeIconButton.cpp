/*
 * Builds and paints the square icon button. The constructor installs the accessibility factory and
 * connects clicks to the action. setLook applies size, tooltip, label and enabled state from one
 * Look. Painting combines the pressed, hover, enabled and focus states into the fill, outline,
 * symbol opacity and focus ring. Hover is recorded by the enter and leave events but checked again
 * against the pointer's real position each time the button is painted.
 */
#include "Views/ChromeIconButton.h"

#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "Views/ChromeIconButtonAccessible.h"
#include "Views/KeyboardFocusMark.h"
#include "Views/PlainTextToolTip.h"
#include "Views/SymbolIcons.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;

ChromeIconButton::ChromeIconButton(Look look, std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    // Runs before the button can be asked for its accessible interface; install registers the
    // factory only once.
    ChromeIconButtonAccessible::install();
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab only: a mouse click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    // A null action makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
    setLook(std::move(look));
}

void ChromeIconButton::setLook(Look look) {
    look_ = std::move(look);
    // Width fixed at 28, matching sizeHint; only the height comes from the Look.
    setFixedSize(28, look_.height);
    auto help = QString::fromStdString(look_.helpText);
    setToolTip(plainTextToolTip(help));
    setAccessibleName(help);
    setEnabled(look_.isEnabled);
    update();
}

void ChromeIconButton::enterEvent(QEnterEvent* event) {
    isHovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChromeIconButton::leaveEvent(QEvent* event) {
    isHovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool ChromeIconButton::isHovering() const {
    // The flag alone can outlive the pointer, so the pointer's current position must also be
    // inside the visible button.
    return isHovering_ && isVisible() && rect().contains(mapFromGlobal(QCursor::pos()));
}

void ChromeIconButton::hideEvent(QHideEvent* event) {
    // A button shown again draws no hover until a fresh enter event.
    isHovering_ = false;
    QAbstractButton::hideEvent(event);
}

void ChromeIconButton::keyPressEvent(QKeyEvent* event) {
    // Keys that clickOnReturn does not take get the normal button handling.
    if (!KeyboardFocusMark::clickOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

void ChromeIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The quarter-pixel inset keeps the 0.5 px hover outline, centred on the path, inside the
    // widget.
    QRectF frame = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(frame, 6, 6);
    QColor primary = Style::primary(palette());
    bool pressed = isDown();
    QColor fill;
    // Pressed wins over a Look's own background colour.
    if (pressed) {
        fill = Style::withAlpha(primary, 0.13);
    } else if (look_.backgroundColor) {
        fill = *look_.backgroundColor;
    } else {
        // Hovered and enabled gives 9% of the primary colour; otherwise the field is nearly
        // transparent.
        fill = Style::withAlpha(primary, isHovering() && isEnabled() ? 0.09 : 0.001);
    }
    painter.fillPath(shape, fill);
    if (isHovering() && isEnabled()) {
        painter.setPen(QPen(Style::withAlpha(primary, 0.10), 0.5));
        painter.drawPath(shape);
    }
    double opacity = pressed ? 0.62 : 1.0;
    // Example: pressed and disabled gives 0.62 × 0.4 ≈ 0.25.
    if (!isEnabled()) opacity *= 0.4;
    const int symbolSize = 15;
    // The 15 px symbol is centred: in a 28 × 28 button it starts at 6.5, 6.5.
    painter.drawPixmap(QPointF((width() - symbolSize) / 2.0, (height() - symbolSize) / 2.0),
                       symbolPixmap(look_.systemName, symbolSize, look_.foregroundColor, opacity, devicePixelRatioF()));
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        KeyboardFocusMark::paint(painter, ring, palette());
    }
}

}  // namespace tandrel::views
