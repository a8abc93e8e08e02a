#pragma once

#include <QString>

namespace tandrel::views {

// A tooltip that shows `text` as the characters it holds. A tooltip has no text format
// of its own: Qt renders it as rich text whenever it merely looks like markup, so an
// error message or a name from outside the program could bring in images of local
// files. Such text is escaped into rich text that shows the original; any other text
// stays as it is.
QString plainTextToolTip(const QString& text);

}  // namespace tandrel::views
