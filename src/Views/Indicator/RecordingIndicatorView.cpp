#include "Views/Indicator/RecordingIndicatorView.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <QScreen>

#include "UI/RecordingIndicatorLook.h"

namespace tandrel::views {

namespace Look = RecordingIndicatorLook;

namespace {

QColor qColor(const Rgba& color, double opacityFactor = 1.0) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha * opacityFactor));
}

QPainterPath capsule(const QRectF& area) {
    QPainterPath path;
    double radius = area.height() / 2;
    path.addRoundedRect(area, radius, radius);
    return path;
}

// Content fades and scales about the pill's centre.
void fadeAndScaleAboutCentre(QPainter& painter, const QPointF& centre, double opacity, double scale) {
    painter.setOpacity(opacity);
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
}

// A diagonal gradient over black: the window itself cannot be see-through.
void paintBackground(QPainter& painter, const QRectF& area, const RecordingIndicatorFrame& frame) {
    QLinearGradient background(area.topLeft(), area.bottomRight());
    background.setColorAt(0, qColor(frame.backgroundGradient[0]));
    background.setColorAt(1, qColor(frame.backgroundGradient[1]));
    painter.fillRect(area, Qt::black);
    painter.fillPath(capsule(area), background);
}

// The accent colour, soft from the middle outwards.
void paintGlow(QPainter& painter, const QRectF& area, const RecordingIndicatorFrame& frame) {
    QRadialGradient glow(area.center(), area.width() / 2);
    glow.setColorAt(0, qColor(frame.accent, frame.glowOpacity));
    glow.setColorAt(1, qColor(frame.accent, frame.glowOpacity * 0.25));
    painter.fillPath(capsule(area), glow);
}

// White from the top.
void paintSheen(QPainter& painter, const QRectF& area) {
    QRectF sheenArea = area.adjusted(1.2, 1.2, -1.2, -1.2);
    QLinearGradient sheen(sheenArea.topLeft(), sheenArea.bottomLeft());
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.24f));
    sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.06f));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(capsule(sheenArea), sheen);
}

// The outer and the inner rim, each stroked inside its capsule.
void paintRims(QPainter& painter, const QRectF& area) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 0.7));
    painter.drawPath(capsule(area.adjusted(0.35, 0.35, -0.35, -0.35)));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.08f), 0.5));
    painter.drawPath(capsule(area.adjusted(1.55, 1.55, -1.55, -1.55)));
}

// One bar per level band, centred in a row.
void paintLevelBars(QPainter& painter, const QRectF& area, const RecordingIndicatorFrame& frame) {
    QPointF centre = area.center();
    painter.save();
    fadeAndScaleAboutCentre(painter, centre, frame.barsOpacity, frame.barsScale);
    double count = static_cast<double>(frame.barHeights.size());
    double rowWidth = count * Look::barWidth + (count - 1) * Look::barSpacing;
    double x = centre.x() - rowWidth / 2;
    for (double height : frame.barHeights) {
        double h = std::max(height, 2.5);
        QRectF bar(x, centre.y() - h / 2, Look::barWidth, h);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.95f));
        fill.setColorAt(1, qColor(frame.accent, 0.9));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(bar, Look::barWidth / 2, Look::barWidth / 2);
        x += Look::barWidth + Look::barSpacing;
    }
    painter.restore();
}

// The moving sine wave, over a soft shadow of itself.
void paintWave(QPainter& painter, const QRectF& area, const RecordingIndicatorFrame& frame) {
    QPointF centre = area.center();
    painter.save();
    fadeAndScaleAboutCentre(painter, centre, frame.waveOpacity, frame.waveScale);
    double waveWidth = area.width() - 2 * Look::horizontalPadding;
    double top = centre.y() - Look::maxBarHeight / 2;
    auto points = Look::sineWavePath(frame.waveTime, waveWidth, Look::maxBarHeight);
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        QPointF point(Look::horizontalPadding + points[i].x, top + points[i].y);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    painter.setPen(
        QPen(qColor(frame.accent, 0.35), Look::waveLineWidth + 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(QPen(qColor(frame.accent), Look::waveLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

}  // namespace

RecordingIndicatorView::RecordingIndicatorView(const Rect& frame, RecordingIndicatorViewModel& model)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      model_(model) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame.x, frame.y, frame.width, frame.height);
    setFixedSize(frame.width, frame.height);
    // Without a compositor a window cannot be partly transparent: the mask cuts the
    // capsule's corners instead.
    int diameter = frame.height;
    setMask(QRegion(0, 0, diameter, diameter, QRegion::Ellipse)
                .united(QRegion(frame.width - diameter, 0, diameter, diameter, QRegion::Ellipse))
                .united(QRegion(diameter / 2, 0, frame.width - diameter, diameter)));
    // The window has no see-through background: once the content is gone (the fade-out),
    // showing the window any longer would show an empty dark pill.
    frames_ = model_.frameNumber.subscribe([this](std::uint64_t) {
        if (model_.isContentVisible())
            update();
        else
            hide();
    });
}

void RecordingIndicatorView::setAlpha(double alpha) { setWindowOpacity(alpha); }

void RecordingIndicatorView::orderFront() {
    show();
    raise();
}

void RecordingIndicatorView::orderOut() { hide(); }

// The pill from bottom to top: background, sheen, the two rims, the glow over them,
// then the content: the level bars and the wave, each at its own opacity.
void RecordingIndicatorView::paintEvent(QPaintEvent*) {
    auto frame = model_.frame();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = rect();
    if (!frame.isVisible) return;
    painter.drawImage(QPointF(0, 0), pill(frame));
    paintGlow(painter, area, frame);
    if (frame.barsOpacity > 0 && !frame.barHeights.empty()) paintLevelBars(painter, area, frame);
    if (frame.waveOpacity > 0) paintWave(painter, area, frame);
}

// The layers under the glow change only with the background's colours (a mode change),
// while the glow and the content change every frame: they are drawn once per colour
// pair and copied after that. The black fill makes the image opaque, so the copy
// leaves the same pixels as drawing the layers in place.
const QImage& RecordingIndicatorView::pill(const RecordingIndicatorFrame& frame) {
    double ratio = devicePixelRatioF();
    QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!pill_.isNull() && pillGradient_ == frame.backgroundGradient && pill_.size() == pixels &&
        pill_.devicePixelRatio() == ratio)
        return pill_;
    pill_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    pill_.setDevicePixelRatio(ratio);
    pillGradient_ = frame.backgroundGradient;
    QPainter painter(&pill_);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area = rect();
    paintBackground(painter, area, frame);
    paintSheen(painter, area);
    paintRims(painter, area);
    return pill_;
}

std::optional<Rect> QtRecordingIndicatorDisplay::mainScreenFrame() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    QRect frame = screen->geometry();  // the full frame, not the available area
    return Rect{frame.x(), frame.y(), frame.width(), frame.height()};
}

std::unique_ptr<RecordingIndicatorWindow> QtRecordingIndicatorDisplay::makeWindow(const Rect& frame,
                                                                                  RecordingIndicatorViewModel& model) {
    return std::make_unique<RecordingIndicatorView>(frame, model);
}

}  // namespace tandrel::views
