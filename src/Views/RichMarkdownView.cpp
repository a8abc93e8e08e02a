/*
 * Renders Markdown as HTML in a read-only, selectable text browser styled by the summary theme
 * from the widget's palette. It renders again when the text, palette or style changes. A link
 * opens only through linkClicked after the link policy accepts it, and every resource request
 * returns nothing.
 */
#include "Views/RichMarkdownView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>

#include "UI/LinkPolicy.h"
#include "UI/SummaryMarkdownTheme.h"

namespace tandrel::views {

namespace {

Rgba rgba(const QColor& color) {
    return {.red = color.redF(), .green = color.greenF(), .blue = color.blueF(), .alpha = color.alphaF()};
}

}  // namespace

RichMarkdownView::RichMarkdownView(const MarkdownRenderer& renderer, LinkOpener openLink, QWidget* parent)
    : QTextBrowser(parent), renderer_(renderer), openLink_(std::move(openLink)) {
    // Without an opener, allowed links go to the desktop's default handler.
    if (!openLink_) openLink_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    setOpenLinks(false);
    // The browser never follows links itself, so anchorClicked, checked in linkClicked, is the
    // only way a link opens.
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    // Each scroll bar appears only when the content needs it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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
    // The style sheet has the palette's colours written into it, so a palette or style change
    // needs a fresh render.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) render();
}

void RichMarkdownView::render() {
    auto colors = palette();
    // The view's own background is see-through (its style sheet): tints are blended
    // over the window's colour behind it.
    QColor background = colors.color(QPalette::Window);
    // A translucent window colour is replaced by the application palette's, because tints need an
    // opaque colour to blend over.
    if (background.alpha() < 255) background = QApplication::palette().color(QPalette::Window);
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
}

void RichMarkdownView::linkClicked(const QUrl& url) {
    auto address = url.toString(QUrl::FullyEncoded).toStdString();
    // The check runs on the fully encoded address; a refused address is ignored.
    if (isOpenableLink(address)) openLink_(url);
}

}  // namespace tandrel::views
