/*
 * Loads the program's SVG symbols from a compiled-in Qt resource and turns them into recoloured
 * pixmaps and multi-size icons.
 */
#include "Views/SymbolIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this global function.
static void initialiseSymbolResources() { Q_INIT_RESOURCE(TandrelIcons); }

namespace tandrel::views {

namespace {

QString resourcePath(std::string_view name) {
    // A function-local static is initialised once, so the resource is registered on the first
    // symbol lookup.
    static bool initialised = (initialiseSymbolResources(), true);
    (void)initialised;
    return QStringLiteral(":/icons/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

}  // namespace

bool hasSymbol(std::string_view name) { return QFile::exists(resourcePath(name)); }

QPixmap symbolPixmap(std::string_view name, int size, const QColor& color, double opacity, qreal devicePixelRatio) {
    // Size is in logical pixels: size 13 at ratio 2.0 renders 26 by 26 device pixels.
    int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(name));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps each pixel's alpha from the rendered shape and replaces its colour,
        // turning any SVG into a one-colour template.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    if (opacity < 1.0) {
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(opacity);
        painter.drawImage(0, 0, image);
        painter.end();
        image = faded;
    }
    auto pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color) {
    QIcon icon;
    // Several sizes let QIcon pick the closest match for each place it is drawn.
    for (int size : {16, 18, 22, 24, 32, 48}) icon.addPixmap(symbolPixmap(name, size, color));
    return icon;
}

}  // namespace tandrel::views
