/*
 * Derives the windows' colours, fonts and pane decorations from the desktop palette and font, so
 * they follow light or dark themes. Role colours resolve through primary, secondary and accent,
 * which come from the palette's text and highlight colours. Font sizes are scaled relative to the
 * desktop's body font. The pane card's paint routine and its opaque colour share one fill opacity,
 * so colours tinted to sit on the card match what it paints.
 */
#include "Views/WindowStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "Views/SymbolIcons.h"

namespace tandrel::views::WindowStyle {

// Scales the colour's existing alpha rather than replacing it, so 0.6 applied to a colour already
// at alpha 0.5 gives 0.3.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

QColor red() { return {255, 59, 48}; }

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor color(ControlColor role, const QPalette& palette) {
    switch (role) {
        case ControlColor::primary: return primary(palette);
        case ControlColor::secondary: return secondary(palette);
        case ControlColor::accent: return accent(palette);
        case ControlColor::red: return red();
        // White on a light window would hide the symbol: there it is the text colour.
        case ControlColor::white: return isDark(palette) ? QColor(Qt::white) : primary(palette);
    }
    // Reached only for a value outside the listed enumerators.
    return primary(palette);
}

// A headline promotes only the Normal weight to DemiBold; a heavier weight chosen by the caller is
// kept.
QFont font(const QFont& base, TextStyle style, QFont::Weight weight) {
    qreal points = 13;
    switch (style) {
        case TextStyle::body: points = 13; break;
        case TextStyle::headline:
            points = 13;
            if (weight == QFont::Normal) weight = QFont::DemiBold;
            break;
        case TextStyle::subheadline: points = 11; break;
        case TextStyle::caption: points = 10; break;
    }
    QFont result(base);
    // The layout's body text is 13 points; the desktop's body font takes its place.
    qreal basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    // For example, a 10-point desktop font with caption style gives 10 × 10 / 13 ≈ 7.7 points. A
    // font sized in pixels reports no point size, so 10 is used instead.
    result.setPointSizeF(basePoints * points / 13.0);
    result.setWeight(weight);
    return result;
}

namespace {
// Shared by paintPaneCard and paneCardColor so the computed opaque colour equals the painted
// translucent fill.
constexpr double paneFillOpacity = 0.045;
}  // namespace

QColor paneCardColor(const QPalette& palette) {
    QColor window = palette.color(QPalette::Window);
    QColor fill = primary(palette);
    // Mixes each channel linearly, as painting the fill over the window would: a window channel of
    // 1.0 under a fill channel of 0.0 gives 0.955.
    auto blend = [](double under, double over) { return under + (over - under) * paneFillOpacity; };
    return QColor::fromRgbF(static_cast<float>(blend(window.redF(), fill.redF())),
                            static_cast<float>(blend(window.greenF(), fill.greenF())),
                            static_cast<float>(blend(window.blueF(), fill.blueF())));
}

void paintPaneCard(QWidget& pane) {
    constexpr double radius = 10, fillOpacity = paneFillOpacity, strokeOpacity = 0.10, strokeWidth = 0.75;
    QPainter painter(&pane);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the stroke so the whole outline stays inside the widget instead of being
    // clipped at its edges.
    QRectF shape = QRectF(pane.rect()).adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, withAlpha(primary(pane.palette()), fillOpacity));
    painter.setPen(QPen(withAlpha(primary(pane.palette()), strokeOpacity), strokeWidth));
    painter.drawPath(path);
}

QHBoxLayout* paneHeader(QWidget& pane, std::string_view symbol, const QString& title) {
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new QLabel(&pane);
    // Sizes the symbol to the title font's line height so it lines up with the title text.
    int iconSize = QFontMetrics(font(pane.font(), TextStyle::subheadline)).height();
    icon->setPixmap(symbolPixmap(symbol, iconSize, accent(pane.palette()), 1.0, pane.devicePixelRatioF()));
    auto* titleLabel = new QLabel(title, &pane);
    titleLabel->setFont(font(pane.font(), TextStyle::subheadline, QFont::DemiBold));
    header->addWidget(icon);
    header->addWidget(titleLabel);
    header->addStretch(1);
    return header;
}

ChromeIconButton::Look headerButton(std::string_view symbol, std::string_view help, const QPalette& palette) {
    return {.systemName = std::string(symbol),
            .helpText = std::string(help),
            .foregroundColor = primary(palette),
            .backgroundColor = std::nullopt,
            .height = 24,
            .isEnabled = true};
}

// Passes the length explicitly because a string_view need not be null-terminated.
QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The alpha is written as an integer from 0 to 255, so an opacity of 0.5 becomes qRound(127.5) =
// 128.
QString rgba(const QColor& color, double opacity) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(qRound(opacity * 255));
}

}  // namespace tandrel::views::WindowStyle
