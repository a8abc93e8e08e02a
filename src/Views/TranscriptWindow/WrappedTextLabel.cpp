/*
 * Lays out a label's text by hand with QTextLayout, so its height follows its width, and draws the
 * resulting lines itself. wrapped breaks the text into lines at a given width. elidedInTheMiddle
 * binary-searches how many graphemes to keep around an ellipsis when a line limit is exceeded.
 * linesFor chooses between the two and serves heightForWidth, sizeHint and painting alike, so
 * measurement and drawing use the same lines.
 */
#include "Views/TranscriptWindow/WrappedTextLabel.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <vector>

namespace tandrel::views {

namespace {

QStringList wrapped(const QString& text, const QFont& font, int width) {
    QString laidOut = text;
    // Newlines become line separators, which QTextLayout breaks at within one paragraph. The
    // separators are then removed from each piece.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width is floored at 1, so a zero or negative width still lays out, one narrow line
        // at a time.
        line.setLineWidth(std::max(1, width));
        QString piece = laidOut.mid(line.textStart(), line.textLength());
        piece.remove(QChar::LineSeparator);
        while (!piece.isEmpty() && piece.back().isSpace()) piece.chop(1);
        lines << piece;
    }
    layout.endLayout();
    return lines;
}

// The longest middle-shortened text that wraps into `maximumLines`: as many whole
// characters as fit, half of them from the start and half from the end.
QStringList elidedInTheMiddle(const QString& text, const QFont& font, int width, int maximumLines) {
    std::vector<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (auto position = finder.position(); position >= 0; position = finder.toNextBoundary()) {
        boundaries.push_back(position);
    }
    // Boundaries include both 0 and the end, so the count of graphemes is one less. For example,
    // "abcde" has boundaries 0 to 5 and so 5 characters.
    const auto characters = static_cast<int>(boundaries.size()) - 1;
    auto shortened = [&](int kept) {
        // For kept = 5, head is 3 and tail is 2, so "abcdefgh" becomes "abc…gh"; an odd grapheme
        // goes to the head.
        int head = (kept + 1) / 2;
        int tail = kept / 2;
        return text.left(boundaries[static_cast<std::size_t>(head)]) + QChar(0x2026) +
               text.mid(boundaries[static_cast<std::size_t>(characters - tail)]);
    };
    // Binary search: fitting is a count known to fit (0 gives "…" alone) and tooMany one known not
    // to fit, taken as the full length since callers only come here when the full text is too
    // long. It ends when the two are adjacent.
    int fitting = 0;
    int tooMany = characters;
    while (tooMany - fitting > 1) {
        int kept = (fitting + tooMany) / 2;
        if (wrapped(shortened(kept), font, width).size() <= maximumLines) {
            fitting = kept;
        } else {
            tooMany = kept;
        }
    }
    return wrapped(shortened(fitting), font, width);
}

}  // namespace

WrappedTextLabel::WrappedTextLabel(QWidget* parent, int maximumLines) : QLabel(parent), maximumLines_(maximumLines) {
    // File names and error messages show here. Drawn as they are anyway, but the
    // accessible name would read text that looks like markup as rich text.
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList WrappedTextLabel::linesFor(int width) const {
    // The width is capped by the label's maximum width. Empty text gives no lines, yet
    // heightForWidth still reserves one line.
    width = std::min(width, maximumWidth());
    if (text().isEmpty()) return {};
    auto lines = wrapped(text(), font(), width);
    if (maximumLines_ > 0 && lines.size() > maximumLines_) {
        lines = elidedInTheMiddle(text(), font(), width, maximumLines_);
    }
    return lines;
}

int WrappedTextLabel::heightForWidth(int width) const {
    auto lines = static_cast<int>(linesFor(width).size());
    // Height is the line count times the line spacing, with at least one line.
    return std::max(1, lines) * fontMetrics().lineSpacing();
}

QSize WrappedTextLabel::sizeHint() const {
    int natural = 0;
    // The natural width is the widest newline-separated line plus 1 pixel, capped by the maximum
    // width; the height is then taken at that width.
    for (const auto& line : text().split(QLatin1Char('\n')))
        natural = std::max(natural, fontMetrics().horizontalAdvance(line));
    int width = std::min(natural + 1, maximumWidth());
    return {width, heightForWidth(width)};
}

// A minimum width of 0 lets the layout shrink the label, with wrapping taking over; the minimum
// height is one line.
QSize WrappedTextLabel::minimumSizeHint() const { return {0, fontMetrics().lineSpacing()}; }

void WrappedTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const auto metrics = fontMetrics();
    const auto lines = shownLines();
    const auto horizontal = alignment() & Qt::AlignHorizontal_Mask;
    int top = 0;
    for (const auto& line : lines) {
        int advance = metrics.horizontalAdvance(line);
        // Each line is aligned on its own advance, so centred text centres line by line.
        int left = horizontal & Qt::AlignHCenter ? (width() - advance) / 2
                   : horizontal & Qt::AlignRight ? width() - advance
                                                 : 0;
        painter.drawText(QPoint(left, top + metrics.ascent()), line);
        top += metrics.lineSpacing();
    }
}

}  // namespace tandrel::views
