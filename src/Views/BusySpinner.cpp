/*
 * A timer runs only while the widget is shown. It turns the angle 30 degrees every 50 ms, so one
 * full turn takes 600 ms. paintEvent draws a 270-degree arc starting at that angle in the widget's
 * centre.
 */
#include "Views/BusySpinner.h"

#include <QPainter>

#include "Views/WindowStyle.h"

namespace tandrel::views {

BusySpinner::BusySpinner(QSize size, QWidget* parent, qreal diameter) : QWidget(parent), diameter_(diameter) {
    setFixedSize(size);
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*) { timer_.start(); }

void BusySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a sixth of the diameter: 2 px at the default 12.
    QPen pen(WindowStyle::secondary(palette()), diameter_ / 6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal radius = diameter_ / 2;
    QRectF circle(width() / 2.0 - radius, height() / 2.0 - radius, diameter_, diameter_);
    // Qt measures these angles in sixteenths of a degree with counter-clockwise positive, so the
    // negated angle makes the gap travel clockwise.
    painter.drawArc(circle, -angle_ * 16, 270 * 16);
}

}  // namespace tandrel::views
