/*
 * Builds the summary card: a header with a spinner and three icon buttons, and a stacked body with
 * a placeholder, a sign-in page, an error page and the rendered Markdown. refresh is where the
 * card reads the model. It runs once at construction and again when any subscribed value changes,
 * setting the buttons and choosing the page and its text through SummaryPanePresentation. Button
 * actions go to the summary coordinator or the model. The context button opens a popover with a
 * SummaryContextEditor built afresh from the current context.
 */
#include "Views/Live/SummarySidebarPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Live/SummaryPanePresentation.h"
#include "Views/AnchoredPopover.h"
#include "Views/BusySpinner.h"
#include "Views/ChromeIconButton.h"
#include "Views/Live/RichMarkdownView.h"
#include "Views/Live/SummaryContextEditor.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;
namespace Presentation = SummaryPanePresentation;

namespace {

// Plain text: the agent's error messages show here.
QLabel* secondaryText(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text format keeps any markup in a message from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Stacks the rows, then the optional layout, then a stretch that holds everything at the top.
// Labels span the width, while other widgets keep their own width at the left.
QWidget* leadingColumn(QWidget* parent, std::initializer_list<QWidget*> rows, QLayout* last = nullptr) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Texts wrap across the whole width; buttons keep their own.
    for (auto* row : rows) column->addWidget(row, 0, qobject_cast<QLabel*>(row) ? Qt::Alignment() : Qt::AlignLeft);
    if (last) column->addLayout(last);
    column->addStretch(1);
    return page;
}

}  // namespace

SummarySidebarPane::SummarySidebarPane(LivePaneSources sources, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)) {
    // model and controls are references into sources_, so the button lambdas below stay valid for
    // the pane's lifetime.
    auto& model = sources_.model;
    auto& controls = sources_.controls;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(8);

    auto* header = Style::paneHeader(*this, "sparkles", Style::qstring(Presentation::title));
    progress_ = new BusySpinner(QSize(20, 20), this);
    progress_->setAccessibleName(QStringLiteral("Updating summary"));
    // Its help text starts from an empty context and is updated in each refresh.
    context_ = new ChromeIconButton(
        Style::headerButton("text.badge.plus", Presentation::contextButtonHelp({}), palette()),
        [this] { toggleContextEditor(); }, this);
    update_ = new ChromeIconButton(
        Style::headerButton("arrow.clockwise", Presentation::updateNowHelp, palette()),
        [&controls] { controls.summaryCoordinator().refresh(); }, this);
    copy_ = new ChromeIconButton(
        Style::headerButton("doc.on.doc", Presentation::copyMarkdownHelp, palette()),
        [&model] { model.copySummaryToClipboard(); }, this);
    // The casts give the initializer list one common element type, which it requires.
    for (QWidget* item : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(context_),
                          static_cast<QWidget*>(update_), static_cast<QWidget*>(copy_)}) {
        header->addWidget(item, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    // The pages go in as placeholder, sign-in, error and Markdown; refresh chooses one by widget,
    // not by index.
    body_ = new QStackedWidget(this);
    placeholder_ = secondaryText(body_);
    QFont italic = placeholder_->font();
    italic.setItalic(true);
    placeholder_->setFont(italic);
    placeholder_->setTextInteractionFlags(Qt::NoTextInteraction);
    body_->addWidget(placeholder_);

    signInPrompt_ = secondaryText(body_);
    connect_ = new QPushButton(Style::qstring(Presentation::connectButtonTitle), body_);
    connect_->setDefault(true);
    connect(connect_, &QPushButton::clicked, this, [&controls] { controls.summaryCoordinator().connectChatGPT(); });
    signInPage_ = leadingColumn(body_, {signInPrompt_, connect_});
    signInPrompt_->setParent(signInPage_);
    connect_->setParent(signInPage_);
    body_->addWidget(signInPage_);

    errorMessage_ = secondaryText(body_);
    tryAgain_ = new QPushButton(Style::qstring(Presentation::tryAgainButtonTitle), body_);
    getCodex_ = new QPushButton(Style::qstring(Presentation::getCodexButtonTitle), body_);
    getCodex_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(tryAgain_);
    buttons->addWidget(getCodex_);
    buttons->addStretch(1);
    // The message sits above a row of Try Again and the install button, and the stretch keeps both
    // buttons on the left.
    errorPage_ = leadingColumn(body_, {errorMessage_}, buttons);
    errorMessage_->setParent(errorPage_);
    body_->addWidget(errorPage_);
    // Availability is checked again, then the client is shut down before it is prepared, so
    // preparation starts from a closed client.
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        sources_.codexCapability.recheck();
        auto& summary = sources_.controls.summaryCoordinator();
        summary.shutdownClient();
        summary.prepare();
    });
    connect(getCodex_, &QPushButton::clicked, this, [this] {
        if (sources_.openCodexInstallPage) sources_.openCodexInstallPage();
    });

    // The card's colour is the backdrop, so the Markdown's tints blend over the card and not over
    // the window.
    markdown_ = new RichMarkdownView(sources_.markdownRenderer, {}, Style::paneCardColor, body_);
    markdown_->setAccessibleName(QStringLiteral("Running summary"));
    body_->addWidget(markdown_);
    column->addWidget(body_, 1);

    // Created without parent, anchor or callback; toggleContextEditor fills it and places it.
    contextEditor_ =
        std::make_unique<AnchoredPopover>(nullptr, std::function<void()>{}, QStringLiteral("Summary Context"));

    // Any change to these five values calls refresh, and the call after it shows the starting
    // state.
    subscribeToChanges(
        subscriptions_, [this] { refresh(); }, model.summaryState, model.summaryMarkdown, model.summaryContext,
        model.committedText, sources_.codexCapability.isAvailable);
    refresh();
}

// Defined here, where AnchoredPopover is a complete type, because the unique_ptr must be able to
// delete it.
SummarySidebarPane::~SummarySidebarPane() = default;

QWidget* SummarySidebarPane::currentBody() const { return body_->currentWidget(); }

void SummarySidebarPane::refresh() {
    const auto& model = sources_.model;
    const auto& state = model.summaryState.get();
    const auto& committed = model.committedText.get();
    const auto& markdown = model.summaryMarkdown.get();
    progress_->setVisible(Presentation::showsProgress(state));
    auto contextLook = context_->look();
    contextLook.helpText = Presentation::contextButtonHelp(model.summaryContext.get());
    context_->setLook(contextLook);
    // Update depends on the state and the committed text, while copy depends only on the Markdown.
    update_->setEnabled(Presentation::canUpdateNow(state, committed));
    copy_->setEnabled(Presentation::canCopyMarkdown(markdown));

    // body picks one of four kinds. Its text fills that page's label or, for Markdown, is
    // rendered.
    auto body = Presentation::body(state, markdown, committed, sources_.codexCapability.isAvailable.get());
    auto text = QString::fromStdString(body.text);
    switch (body.kind) {
        case Presentation::BodyKind::placeholder:
            placeholder_->setText(text);
            body_->setCurrentWidget(placeholder_);
            break;
        case Presentation::BodyKind::signInPrompt:
            signInPrompt_->setText(text);
            body_->setCurrentWidget(signInPage_);
            break;
        case Presentation::BodyKind::error:
            errorMessage_->setText(text);
            getCodex_->setVisible(body.offersGetCodex);
            body_->setCurrentWidget(errorPage_);
            break;
        case Presentation::BodyKind::markdown:
            // setMarkdown skips the render when the text is unchanged, so a refresh caused by
            // another value does not rebuild the document.
            markdown_->setMarkdown(body.text);
            body_->setCurrentWidget(markdown_);
            break;
    }
}

void SummarySidebarPane::toggleContextEditor() {
    // Pressing the context button while the popover is open closes it.
    if (contextEditor_->isVisible()) return closeContextEditor();
    // A fresh draft from the current context each time it opens.
    contextEditor_->setContent(new SummaryContextEditor(
        sources_.model.summaryContext.get(),
        [this](const std::string& context) {
            // The context is stored before the coordinator is told, so contextDidChange sees the
            // new value.
            sources_.model.summaryContext = context;
            sources_.controls.summaryCoordinator().contextDidChange();
            closeContextEditor();
        },
        [this] { closeContextEditor(); }));
    // Shows the popover above the context button.
    contextEditor_->toggle(context_, AnchoredPopover::Side::above);
}

void SummarySidebarPane::closeContextEditor() {
    if (contextEditor_->isVisible()) contextEditor_->hide();
}

// The card background is painted by the window style in place of the default widget painting.
void SummarySidebarPane::paintEvent(QPaintEvent*) { Style::paintPaneCard(*this); }

}  // namespace tandrel::views
