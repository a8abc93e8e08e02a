#pragma once

#include <QLabel>
#include <QStringList>

namespace tandrel::views {

// A label that shows its whole text wrapped to its width (a word too long for a line
// is broken inside), and asks its layout for the height that takes. With a line
// limit, a text too long for it is shortened in the middle with "…", keeping its
// start and its end. Its text, and so its accessible name, stays the full text. A
// maximum width bounds the lines even where the layout offers more.
class WrappedTextLabel final : public QLabel {
public:
    explicit WrappedTextLabel(QWidget* parent, int maximumLines = 0);

    // The lines as they are drawn at the label's width.
    QStringList shownLines() const { return linesFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    int maximumLines_;
};

}  // namespace tandrel::views
