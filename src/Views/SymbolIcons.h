#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace tandrel::views {

// The program's SVG symbols (resources/icons), drawn as templates: one colour, the
// shape's alpha kept. `name` is the resource name ("MenubarIcon", "mic.fill", ...).
QPixmap symbolPixmap(std::string_view name, int size, const QColor& color, double opacity = 1.0,
                     qreal devicePixelRatio = 1.0);
QIcon symbolIcon(std::string_view name, const QColor& color);
bool hasSymbol(std::string_view name);

}  // namespace tandrel::views
