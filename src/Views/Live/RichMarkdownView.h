#pragma once

#include <QTextBrowser>
#include <functional>
#include <string>

#include "Platform/MarkdownRenderer.h"

namespace tandrel::views {

// The running summary as rendered Markdown: scrollable, selectable and copyable, in
// the summary theme's styles. No resource is ever loaded (images show their
// alternative text), and a clicked link goes to `openLink` only when it is an absolute
// http(s) address. Main thread only.
class RichMarkdownView final : public QTextBrowser {
    Q_OBJECT
public:
    using LinkOpener = std::function<void(const QUrl&)>;
    // The opaque colour the view is seen over, in a palette's colours: tints are blended
    // over it.
    using Backdrop = std::function<QColor(const QPalette&)>;

    // `openLink` defaults to the desktop's browser, `backdrop` to the window colour.
    explicit RichMarkdownView(const MarkdownRenderer& renderer, LinkOpener openLink = {}, Backdrop backdrop = {},
                              QWidget* parent = nullptr);

    // Re-renders the whole document; nothing happens when the text is unchanged.
    void setMarkdown(const std::string& markdown);
    const std::string& markdown() const { return markdown_; }

    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void applyHeadingSizes();
    void linkClicked(const QUrl& url);

    const MarkdownRenderer& renderer_;
    LinkOpener openLink_;
    Backdrop backdrop_;
    std::string markdown_;
};

}  // namespace tandrel::views
