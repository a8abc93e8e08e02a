/*
 * Accepts drags of local files onto a 64-pixel-high strip. Each enter, move and drop asks the
 * controller whether those file URLs are acceptable, and a drop the controller accepts is handed
 * to its drop handler as a copy action. isTargeted_ records whether the current drag is
 * acceptable; it switches painting between a faint dashed outline and an accent-coloured one, and
 * every change to it is followed by update.
 */
#include "Views/Tray/DropZoneView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "App/MenuBarController.h"
#include "Views/SymbolIcons.h"

namespace tandrel::views {

DropZoneView::DropZoneView(MenuBarController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
    setAcceptDrops(true);
    setFixedHeight(64);
    setAccessibleName(QString::fromUtf8(prompt));
    setToolTip(QString::fromUtf8(prompt));
}

std::vector<std::string> DropZoneView::extractURLs(const QMimeData* data) {
    std::vector<std::string> urls;
    if (data == nullptr || !data->hasUrls()) return urls;
    for (const QUrl& url : data->urls()) {
        // Only local files are kept, fully percent-encoded; a drag of only remote URLs gives an
        // empty list, which the controller then judges.
        if (url.isLocalFile()) urls.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }
    return urls;
}

bool DropZoneView::isAcceptable(const QMimeData* data) const {
    return controller_.canAcceptDroppedFiles(extractURLs(data));
}

// Entering and moving answer alike: the drag is taken while its files are.
void DropZoneView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void DropZoneView::dragMoveEvent(QDragMoveEvent* event) {
    // The answer is recomputed on every move, so the highlight follows whatever the controller
    // says for the current data.
    isTargeted_ = isAcceptable(event->mimeData());
    if (isTargeted_) {
        // A copy action leaves the dragged files where they are.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    update();
}

void DropZoneView::dragLeaveEvent(QDragLeaveEvent* event) {
    isTargeted_ = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void DropZoneView::dropEvent(QDropEvent* event) {
    // The highlight is cleared before the check, so it disappears even when the drop is refused.
    isTargeted_ = false;
    update();
    auto urls = extractURLs(event->mimeData());
    // Acceptance is checked again at drop time rather than relying on the last move's answer.
    if (!controller_.canAcceptDroppedFiles(urls)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    controller_.handleDroppedFiles(urls);
}

void DropZoneView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor text = palette().color(QPalette::WindowText);
    QColor accent = palette().color(QPalette::Highlight);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    QColor fill = isTargeted_ ? accent : text;
    // When targeted, the fill is 14% accent; otherwise it is 4% text colour.
    fill.setAlphaF(isTargeted_ ? 0.14f : 0.04f);
    painter.fillPath(shape, fill);
    QColor border = isTargeted_ ? accent : text;
    border.setAlphaF(isTargeted_ ? 0.9f : 0.3f);
    painter.setPen(QPen(border, 1.2, Qt::DashLine));
    painter.drawPath(shape);
    QColor secondary = text;
    secondary.setAlphaF(0.7f);
    painter.drawPixmap(QPointF(12, (height() - 18) / 2.0),
                       symbolPixmap("waveform", 18, isTargeted_ ? accent : secondary, 1.0, devicePixelRatioF()));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    painter.setFont(small);
    painter.setPen(secondary);
    // The text starts after the icon at 12 + 18 + 10 = 40 pixels; the width of width − 50 leaves a
    // 10-pixel right margin.
    painter.drawText(QRectF(12 + 18 + 10, 4, width() - 50, height() - 8), Qt::AlignVCenter | Qt::TextWordWrap,
                     QString::fromUtf8(prompt));
}

}  // namespace tandrel::views
