/*
 * Builds the transcript card and the confirmation it asks for before clearing. The pane subscribes
 * to the model's committed and provisional text, its listening and cleanup flags, and the shared
 * following flag. On any of these changes, refresh pushes the current state into the view, the
 * placeholder and the header buttons. Edits made in the view go back through
 * controls.editCommittedTranscript. The clear button toggles an anchored popover that holds
 * ClearTranscriptConfirmation, and its callbacks decide what happens next.
 */
#include "Views/Live/LiveTranscriptPane.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Live/LiveWindowControls.h"
#include "Views/AnchoredPopover.h"
#include "Views/ChromeIconButton.h"
#include "Views/Live/EditableLiveTranscriptView.h"
#include "Views/TranscriptCleanupButton.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;

ClearTranscriptConfirmation::ClearTranscriptConfirmation(std::function<void()> onClear, std::function<void()> onCancel,
                                                         QWidget* parent)
    : QWidget(parent), onClear_(std::move(onClear)), onCancel_(std::move(onCancel)) {
    setFixedWidth(confirmationWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("Clear Transcript?"), this);
    heading->setFont(Style::font(font(), Style::TextStyle::headline));
    auto* explanation =
        new QLabel(QStringLiteral("This removes the current transcript and summary and cannot be undone."), this);
    explanation->setFont(Style::font(font(), Style::TextStyle::caption));
    explanation->setForegroundRole(QPalette::PlaceholderText);
    explanation->setWordWrap(true);
    texts->addWidget(heading);
    texts->addWidget(explanation);
    column->addLayout(texts);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    clear_ = new QPushButton(QStringLiteral("Clear Transcript"), this);
    // Marks Clear as the default button, drawn as the one that Return confirms.
    clear_->setDefault(true);
    clear_->setAutoDefault(true);
    QPalette destructive = clear_->palette();
    destructive.setColor(QPalette::ButtonText, Style::red());
    clear_->setPalette(destructive);
    row->addWidget(cancel_);
    row->addWidget(clear_);
    column->addLayout(row);
    // Both callbacks may be empty and are checked before each call, here and in keyPressEvent.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });
    connect(clear_, &QPushButton::clicked, this, [this] {
        if (onClear_) onClear_();
    });
    // Focus given to the confirmation lands on Clear; confirmClear relies on this when it focuses
    // the popover's content.
    setFocusProxy(clear_);
}

void ClearTranscriptConfirmation::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Return and the keypad's Enter both confirm when they reach this widget. Every other key
        // goes to QWidget's handling, so Escape can travel on to the popover.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (onClear_) onClear_();
            return;
        default: QWidget::keyPressEvent(event);
    }
}

LiveTranscriptPane::LiveTranscriptPane(LivePaneSources sources, Published<bool>& isFollowing, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), isFollowing_(isFollowing) {
    auto& model = sources_.model;
    auto& controls = sources_.controls;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = Style::paneHeader(*this, "text.alignleft", QStringLiteral("Transcript"));
    header->setContentsMargins(11, 11, 11, 6);
    resume_ = new ChromeIconButton(
        Style::headerButton("arrow.down.to.line", "Resume following live transcript", palette()),
        [this] { isFollowing_.set(true); }, this);
    // It starts hidden and fully transparent, matching resumeShown_ being false, so the first
    // fade-in starts from zero.
    resume_->hide();
    auto* resumeOpacity = new QGraphicsOpacityEffect(resume_);
    resumeOpacity->setOpacity(0);
    resume_->setGraphicsEffect(resumeOpacity);
    resumeFade_ = new QVariantAnimation(this);
    resumeFade_->setDuration(150);
    resumeFade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(resumeFade_, &QVariantAnimation::valueChanged, this,
            [resumeOpacity](const QVariant& value) { resumeOpacity->setOpacity(value.toDouble()); });
    connect(resumeFade_, &QVariantAnimation::finished, this, [this] {
        // Hiding waits for the fade-out to end, and is skipped if the button was asked to show
        // again before then.
        if (!resumeShown_) resume_->hide();
    });
    cleanup_ = new TranscriptCleanupButton(
        sources_.codexCapability, [&controls] { controls.cleanupTranscript(); }, sources_.openCodexInstallPage, this);
    clear_ = new ChromeIconButton(
        Style::headerButton("eraser", "Clear transcript", palette()), [this] { confirmClear(); }, this);
    copy_ = new ChromeIconButton(
        Style::headerButton("doc.on.doc", "Copy transcript", palette()), [&model] { model.copyToClipboard(); }, this);
    for (QWidget* item : {static_cast<QWidget*>(resume_), static_cast<QWidget*>(cleanup_),
                          static_cast<QWidget*>(clear_), static_cast<QWidget*>(copy_)}) {
        header->addWidget(item, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    textArea_ = new QWidget(this);
    transcript_ = new EditableLiveTranscriptView(sources_.mainQueue, isFollowing_, textArea_);
    // Every edit in the view hands the whole committed text to the controls.
    transcript_->setEditHandler([&controls](const std::string& text) { controls.editCommittedTranscript(text); });
    transcript_->setFont(Style::font(font(), Style::TextStyle::body));
    placeholder_ = new QLabel(textArea_);
    QFont italic = Style::font(font(), Style::TextStyle::body);
    italic.setItalic(true);
    placeholder_->setFont(italic);
    placeholder_->setForegroundRole(QPalette::PlaceholderText);
    placeholder_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    placeholder_->setWordWrap(true);
    // The placeholder lets mouse events through, so clicks on it reach the text view underneath.
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Where the text view draws its first line.
    placeholder_->setContentsMargins(6, 7, 6, 7);
    auto* layers = new QStackedLayout(textArea_);
    // StackAll keeps both layers visible at once; making the placeholder current puts it above the
    // text view.
    layers->setStackingMode(QStackedLayout::StackAll);
    // Clear of the card's rounded corners.
    layers->setContentsMargins(1, 0, 1, 4);
    layers->addWidget(transcript_);
    layers->addWidget(placeholder_);
    layers->setCurrentWidget(placeholder_);
    column->addWidget(textArea_, 1);

    // Confirming hides the popover, turns following back on, then clears, in that order.
    // Cancelling only hides the popover.
    confirmation_ = std::make_unique<AnchoredPopover>(new ClearTranscriptConfirmation(
                                                          [this] {
                                                              confirmation_->hide();
                                                              isFollowing_.set(true);
                                                              sources_.controls.clearTranscript();
                                                          },
                                                          [this] { confirmation_->hide(); }),
                                                      std::function<void()>{}, QStringLiteral("Clear Transcript?"));

    // Any of the five values changing runs one refresh; the direct call right after it draws the
    // starting state.
    subscribeToChanges(
        subscriptions_, [this] { refresh(); }, model.committedText, model.provisionalText, model.isListening,
        model.isCleaningTranscript, isFollowing_);
    refresh();
}

LiveTranscriptPane::~LiveTranscriptPane() = default;

void LiveTranscriptPane::refresh() {
    const auto& model = sources_.model;
    auto fullText = model.fullText();
    // The view shows these texts at the next main-queue turn, so several refreshes in one turn
    // update its document once.
    transcript_->setTexts(model.committedText.get(), model.provisionalText.get());
    auto placeholder = LiveWindowControls::transcriptPlaceholder(fullText, model.isListening.get());
    placeholder_->setText(QString::fromStdString(placeholder));
    // An empty placeholder string hides the label and leaves the text in view.
    placeholder_->setVisible(!placeholder.empty());
    // Resume is offered only while following is off.
    showResumeButton(!isFollowing_.get());
    bool hasText = LiveWindowControls::canClearOrCopyTranscript(fullText);
    clear_->setEnabled(hasText);
    copy_->setEnabled(hasText);
    // Whether there is anything to clean is judged from the committed text alone.
    cleanup_->setState(model.isCleaningTranscript.get(),
                       LiveWindowControls::hasTranscriptToClean(model.committedText.get()));
}

// The resume button fades in and out as following pauses and resumes.
void LiveTranscriptPane::showResumeButton(bool shown) {
    // A repeated call with the same state does nothing, so refresh can call this on every change
    // without restarting the fade.
    if (shown == resumeShown_) return;
    resumeShown_ = shown;
    auto* opacity = static_cast<QGraphicsOpacityEffect*>(resume_->graphicsEffect());
    resumeFade_->stop();
    // Starting from the current opacity lets a reversed fade carry on from where it was. A fade-in
    // stopped at 0.4 fades out from 0.4, not from 1.
    resumeFade_->setStartValue(opacity->opacity());
    resumeFade_->setEndValue(shown ? 1.0 : 0.0);
    // The button is shown before it fades in, but is hidden only when the fade-out finishes.
    if (shown) resume_->show();
    resumeFade_->start();
}

void LiveTranscriptPane::confirmClear() {
    // Focus moves only when toggle reports true; the focus proxy then passes it to Clear.
    if (confirmation_->toggle(clear_)) confirmation_->content()->setFocus();
}

// WindowStyle paints the card behind the children; there is no other painting.
void LiveTranscriptPane::paintEvent(QPaintEvent*) { Style::paintPaneCard(*this); }

}  // namespace tandrel::views
