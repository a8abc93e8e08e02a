#include "Views/PlainTextToolTip.h"

#include <QTextDocument>

namespace tandrel::views {

QString plainTextToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // Kept as plain text shows it: its spaces and line breaks as they are, long lines
    // wrapped.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace tandrel::views
