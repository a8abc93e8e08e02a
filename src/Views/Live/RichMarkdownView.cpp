/*
 * Renders Markdown as HTML in a read-only text browser, with colours, fonts and heading sizes from
 * the summary theme. It renders again when the text, palette or style changes. Clicked links pass
 * the link policy before reaching the opener, and every resource request returns nothing. render
 * builds the style sheet from the palette and backdrop and sets the HTML. applyHeadingSizes then
 * rewrites heading formats in the finished document, so it must run after setHtml.
 */
#include "Views/Live/RichMarkdownView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>

#include "Live/SummaryMarkdownTheme.h"
#include "UI/LinkPolicy.h"

namespace tandrel::views {

namespace {

Rgba rgba(const QColor& color) {
    return {.red = color.redF(), .green = color.greenF(), .blue = color.blueF(), .alpha = color.alphaF()};
}

}  // namespace

RichMarkdownView::RichMarkdownView(const MarkdownRenderer& renderer, LinkOpener openLink, Backdrop backdrop,
                                   QWidget* parent)
    : QTextBrowser(parent), renderer_(renderer), openLink_(std::move(openLink)), backdrop_(std::move(backdrop)) {
    // Without an opener, allowed links go to the desktop's default handler.
    if (!openLink_) openLink_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!backdrop_) {
        // The default backdrop is the palette's window colour. When that colour is translucent,
        // the application palette's window colour is used instead, because tints need an opaque
        // colour to blend over.
        backdrop_ = [](const QPalette& palette) {
            QColor window = palette.color(QPalette::Window);
            return window.alpha() < 255 ? QApplication::palette().color(QPalette::Window) : window;
        };
    }
    // The browser never follows links itself, so anchorClicked, checked in linkClicked, is the
    // only way a link opens.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    // Rich text cannot scroll one block sideways: long code lines wrap inside their box
    // instead of widening the whole summary.
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setStyleSheet("QTextBrowser { background: transparent; }");
    document()->setDocumentMargin(0);
    setViewportMargins(3, 0, 3, 4);
    connect(this, &QTextBrowser::anchorClicked, this, &RichMarkdownView::linkClicked);
    render();
}

void RichMarkdownView::setMarkdown(const std::string& markdown) {
    // Equal text skips the render, which would rebuild the whole document.
    if (markdown == markdown_) return;
    markdown_ = markdown;
    render();
}

// An empty value for every request means images and other resources never load.
QVariant RichMarkdownView::loadResource(int, const QUrl&) { return {}; }

void RichMarkdownView::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    // The theme's style sheet has the palette's colours written into it, so a palette or style
    // change needs a fresh render.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) render();
}

void RichMarkdownView::render() {
    auto colors = palette();
    // The view's own background is see-through (its style sheet): tints are blended
    // over what is behind it.
    QColor background = backdrop_(colors);
    SummaryMarkdownPalette summaryPalette{
        .primary = rgba(colors.color(QPalette::WindowText)),
        .secondary = rgba(colors.color(QPalette::PlaceholderText)),
        .accent = rgba(colors.color(QPalette::Highlight)),
        .background = rgba(background),
    };
    document()->setDefaultStyleSheet(QString::fromStdString(SummaryMarkdownTheme::styleSheet(summaryPalette)));
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(SummaryMarkdownTheme::bodyFontSize));
    document()->setDefaultFont(font);
    setHtml(QString::fromStdString("<html><body>" + renderer_.html(markdown_) + "</body></html>"));
    applyHeadingSizes();
}

// Rich text scales headings by its own factors on top of a style sheet's font size:
// each heading is given the theme's size with that scaling taken off.
void RichMarkdownView::applyHeadingSizes() {
    QTextCursor cursor(document());
    for (auto block = document()->begin(); block.isValid(); block = block.next()) {
        int level = block.blockFormat().headingLevel();
        // headingLevel is 0 for ordinary blocks; levels beyond the theme's list are also left as
        // they are.
        if (level < 1 || level > static_cast<int>(SummaryMarkdownTheme::headings.size())) continue;
        // For example, a heading of 1.5 em over a 14 px body gets lround(21.0) = 21 px.
        int pixels = static_cast<int>(
            std::lround(SummaryMarkdownTheme::headings[level - 1].fontSizeEm * SummaryMarkdownTheme::bodyFontSize));
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            auto format = fragment.fragment().charFormat();
            // Removing the size adjustment drops Qt's own heading scale, so the pixel size applies
            // as set.
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setProperty(QTextFormat::FontPixelSize, pixels);
            // Selects exactly this fragment, so only its format changes and neighbouring runs keep
            // theirs.
            cursor.setPosition(fragment.fragment().position());
            cursor.setPosition(fragment.fragment().position() + fragment.fragment().length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

void RichMarkdownView::linkClicked(const QUrl& url) {
    auto address = url.toString(QUrl::FullyEncoded).toStdString();
    // The check runs on the fully encoded form of the address; a refused address is ignored.
    if (isOpenableLink(address)) openLink_(url);
}

}  // namespace tandrel::views
