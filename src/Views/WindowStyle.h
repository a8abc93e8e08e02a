#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <string_view>

#include "Live/LiveWindowControls.h"
#include "Views/ChromeIconButton.h"

class QHBoxLayout;
class QWidget;

namespace tandrel::views {

// The windows' colours by role, fonts by text style, and the cards and headers of the
// live window's panes, in the desktop palette's colours: the live window and the
// buttons and spinner it shares with the transcript window draw with it.
namespace WindowStyle {

QColor withAlpha(QColor color, double alpha);
QColor color(ControlColor role, const QPalette& palette);
inline QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }
inline QColor secondary(const QPalette& palette) { return withAlpha(primary(palette), 0.6); }
inline QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }
QColor red();
bool isDark(const QPalette& palette);

// The layout's text styles, given in points of the layout (its body text is 13).
enum class TextStyle { body, headline, subheadline, caption };
QFont font(const QFont& base, TextStyle style, QFont::Weight weight = QFont::Normal);

// The panes' rounded card over the whole of `pane`, faintly filled and outlined with
// the primary colour; for the pane's paint event.
void paintPaneCard(QWidget& pane);
// The opaque colour of that card's fill over the window, for what is tinted on it.
QColor paneCardColor(const QPalette& palette);
// A pane's header row: its symbol in the accent colour and its title; the caller adds
// the buttons after the stretch at its end.
QHBoxLayout* paneHeader(QWidget& pane, std::string_view symbol, const QString& title);
// The look of a button in a pane's header: 24 high, in the primary colour.
ChromeIconButton::Look headerButton(std::string_view symbol, std::string_view help, const QPalette& palette);

QString qstring(std::string_view text);
// A style sheet's rgba() of the colour's red, green and blue with `opacity`.
QString rgba(const QColor& color, double opacity);

}  // namespace WindowStyle

}  // namespace tandrel::views
