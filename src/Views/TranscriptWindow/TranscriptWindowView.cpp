/*
 * Builds the transcript window, a fixed-size, always-on-top window with three parts: a header, a
 * card whose page follows the model's state, and a footer with a copy button. QtTranscriptWindow
 * wraps the view as the window port that the controller drives. The view subscribes to five
 * published values of the model and redraws everything in refresh, which reads a presentation
 * value built from the model. Edits in the text editor flow back into the model's transcript, and
 * refresh flows the model's text back into the editor. Closing the window detaches the view from
 * controller and model before telling the controller, and the port, when destroyed, detaches,
 * hides and schedules the view's deletion on the event loop.
 */
#include "Views/TranscriptWindow/TranscriptWindowView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "UI/TranscriptWindowPresentation.h"
#include "Views/BusySpinner.h"
#include "Views/SymbolIcons.h"
#include "Views/TranscriptCleanupButton.h"
#include "Views/TranscriptWindow/WrappedTextLabel.h"

namespace tandrel::views {

namespace {

namespace Text = TranscriptWindowText;

// Returns a copy whose alpha is set to the given fraction. For example, 0.6 gives the colour at
// 60% opacity, whatever alpha it had before.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Copies the base font with its point size converted. For example, the title's 17 becomes 17 × 10
// / 13 ≈ 13.08 points and the editor's 14 about 10.77.
QFont sizedFont(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal) {
    QFont font(base);
    // The layout's sizes are in points of a 72 dpi screen; the desktop font's 10 points match its 13.
    font.setPointSizeF(points * 10.0 / 13.0);
    font.setWeight(weight);
    return font;
}

// Every text of the window wraps in full within its width; only the title has a line limit.
WrappedTextLabel* label(const QString& text, QWidget* parent, qreal points, QFont::Weight weight = QFont::Normal,
                        double alpha = 1.0, int maximumLines = 0) {
    // A maximumLines of 0 means no line limit, because the label only elides when its limit is
    // above zero.
    auto* result = new WrappedTextLabel(parent, maximumLines);
    result->setText(text);
    result->setFont(sizedFont(parent->font(), points, weight));
    // The text colour is the palette's own WindowText with its alpha set to the given fraction, so
    // secondary texts at 0.6 or 0.35 fade toward the background instead of taking a fixed grey.
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, withAlpha(palette.color(QPalette::WindowText), alpha));
    result->setPalette(palette);
    return result;
}

// The accent badge of the header: a rounded square with the symbol.
class HeaderBadge final : public QWidget {
public:
    explicit HeaderBadge(QWidget* parent) : QWidget(parent) { setFixedSize(42, 42); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = palette().color(QPalette::Highlight);
        // A diagonal wash from 18% accent at the top left to 8% at the bottom right.
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, withAlpha(accent, 0.18));
        gradient.setColorAt(1, withAlpha(accent, 0.08));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(shape, gradient);
        // Centres the 20-pixel symbol in the 42-pixel square, 11 pixels in from each edge.
        painter.drawPixmap(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0),
                           symbolPixmap("waveform.badge.magnifyingglass", 20, accent, 1.0, devicePixelRatioF()));
    }
};

// The state panel's rounded card.
class Card final : public QStackedWidget {
public:
    explicit Card(QWidget* parent) : QStackedWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Insets the card 1 pixel at the top and sides and 4 at the bottom, leaving room for the
        // shadow drawn 3 pixels lower.
        QRectF area = QRectF(rect()).adjusted(1, 1, -1, -4);
        QPainterPath shadow;
        shadow.addRoundedRect(area.translated(0, 3), 16, 16);
        painter.fillPath(shadow, QColor(0, 0, 0, 10));
        QPainterPath shape;
        shape.addRoundedRect(area, 16, 16);
        // The card's fill is 96% opaque over the shadow, so the shadow shows mainly as a thin
        // strip below the card's bottom edge.
        painter.fillPath(shape, withAlpha(palette().color(QPalette::Base), 0.96));
        painter.setPen(QPen(QColor(0, 0, 0, 15), 1));
        painter.drawPath(shape);
    }
};

// Returns a page whose column starts with a stretch; callers add their widgets and then a closing
// stretch, which centres the content vertically. Callers cast the page's layout back to
// QVBoxLayout, which holds because this function installs exactly that.
QWidget* centredColumn(QWidget* parent, int spacing) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->addStretch();
    return page;
}

}  // namespace

TranscriptWindowView::TranscriptWindowView(TranscriptWindowController& controller,
                                           const TranscriptWindowViewServices& services)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), controller_(&controller), model_(&controller.model) {
    // Closing only hides the window; deletion is left to the port's destructor through
    // deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // It opens beside the application the user is in and leaves that the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QString::fromUtf8(TranscriptWindowController::initialTitle));
    // The layout below is tuned to this fixed 560 by 430 size.
    setFixedSize(560, 430);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // Top alignment keeps the badge level with the caption when the title wraps to a second line.
    header->addWidget(new HeaderBadge(this), 0, Qt::AlignTop);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(4);
    // The header texts start empty; refresh fills them from the presentation.
    caption_ = label({}, this, 11, QFont::DemiBold, 0.6);
    // The title is limited to two lines and shortened in the middle beyond that.
    title_ = label({}, this, 17, QFont::DemiBold, 1.0, 2);
    subtitle_ = label({}, this, 12, QFont::Normal, 0.6);
    headings->addWidget(caption_);
    headings->addWidget(title_);
    headings->addWidget(subtitle_);
    header->addLayout(headings, 1);
    column->addLayout(header);

    // The panel, one page per state.
    panel_ = new Card(this);
    // Pages are added in the order progress, failure, transcript, which gives them indexes 0, 1
    // and 2; refresh selects a page by the numeric value of view.panel.
    auto* progress = centredColumn(panel_, 14);
    auto* progressColumn = static_cast<QVBoxLayout*>(progress->layout());
    // A style's busy bar repaints at the display's rate for the whole transcription;
    // the spinner turns at 20 frames a second.
    auto* spinner = new BusySpinner(QSize(40, 40), progress, 32);
    spinner->setAccessibleName(QString::fromUtf8(Text::transcribing));
    progressColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    progressColumn->addWidget(label(QString::fromUtf8(Text::transcribing), progress, 16, QFont::DemiBold), 0,
                              Qt::AlignHCenter);
    auto* detail = label(QString::fromUtf8(Text::transcribingDetail), progress, 12, QFont::Normal, 0.6);
    detail->setAlignment(Qt::AlignHCenter);
    // The label's maximum width caps its wrapped lines, so the detail stays a narrow centred block
    // even on the wide card.
    detail->setMaximumWidth(330);
    progressColumn->addWidget(detail, 0, Qt::AlignHCenter);
    progressColumn->addStretch();
    panel_->addWidget(progress);

    auto* failure = centredColumn(panel_, 12);
    auto* failureColumn = static_cast<QVBoxLayout*>(failure->layout());
    auto* warning = new QLabel(failure);
    // The warning symbol is a fixed orange and is drawn once, at construction, with the device
    // pixel ratio current at that time.
    warning->setPixmap(
        symbolPixmap("exclamationmark.triangle.fill", 28, QColor(255, 149, 0), 1.0, devicePixelRatioF()));
    failureColumn->addWidget(warning, 0, Qt::AlignHCenter);
    failureColumn->addWidget(label(QString::fromUtf8(Text::failed), failure, 16, QFont::DemiBold), 0, Qt::AlignHCenter);
    failureMessage_ = label({}, failure, 12, QFont::Normal, 0.6);
    failureMessage_->setAlignment(Qt::AlignHCenter);
    failureMessage_->setMaximumWidth(360);
    failureColumn->addWidget(failureMessage_, 0, Qt::AlignHCenter);
    failureColumn->addStretch();
    panel_->addWidget(failure);

    auto* transcriptPage = new QWidget(panel_);
    auto* transcriptColumn = new QVBoxLayout(transcriptPage);
    transcriptColumn->setContentsMargins(0, 0, 0, 0);
    transcriptColumn->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 14, 16, 0);
    row->addWidget(label(QString::fromUtf8(Text::transcriptHeading), transcriptPage, 12, QFont::DemiBold, 0.6));
    count_ = label({}, transcriptPage, 11, QFont::Normal, 0.35);
    row->addSpacing(6);
    row->addWidget(count_);
    row->addStretch();
    // The lambda holds its own copies of the model and context pointers, but it tests the member
    // model_ first; detach nulls that member, so after detach the cleanup button does nothing.
    TranscriptWindowModel* model = model_;
    const SummaryContextProvider* context = &services.summaryContext;
    cleanupButton_ = new TranscriptCleanupButton(
        services.capability,
        [this, model, context] {
            if (model_ != nullptr) model->cleanupTranscript(context->summaryContext());
        },
        services.openInstallPage, transcriptPage);
    row->addWidget(cleanupButton_);
    transcriptColumn->addLayout(row);
    editor_ = new QPlainTextEdit(transcriptPage);
    editor_->setAccessibleName(QString::fromUtf8(Text::transcriptHeading));
    editor_->setFont(sizedFont(font(), 14));
    editor_->setFrameShape(QFrame::NoFrame);
    // The viewport's fill is turned off and the style sheet makes the editor transparent, so the
    // card's painted background shows behind the text.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    auto* editorHolder = new QVBoxLayout;
    editorHolder->setContentsMargins(12, 10, 12, 10);
    editorHolder->addWidget(editor_);
    transcriptColumn->addLayout(editorHolder, 1);
    panel_->addWidget(transcriptPage);
    // Writes back only when the text differs. Refresh calls setPlainText only when the editor and
    // model differ, and this handler only writes when they differ, so the model-to-editor-to-model
    // round trip stops after one pass.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (model_ == nullptr) return;
        auto text = editor_->toPlainText().toStdString();
        if (text != model_->transcript.get()) model_->transcript = text;
    });
    column->addWidget(panel_, 1);

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footer_ = label({}, this, 12);
    footer->addWidget(footer_, 1);
    copyButton_ = new QPushButton(QString::fromUtf8(Text::copyToClipboard), this);
    // The copy button is the default button and also answers Ctrl+Shift+C.
    copyButton_->setDefault(true);
    copyButton_->setMinimumHeight(30);
    copyButton_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(copyButton_, &QPushButton::clicked, this, [this] {
        if (model_ != nullptr) model_->copyToClipboard();
    });
    footer->addWidget(copyButton_);
    column->addLayout(footer);

    // A change to any of these five values calls refresh. The subscriptions live in
    // subscriptions_, which detach clears.
    subscribeToChanges(
        subscriptions_, [this] { refresh(); }, model_->sourceName, model_->transcript, model_->state,
        model_->isCleaningTranscript, model_->cleanupErrorMessage);
    // An initial refresh makes the first display match the model before any change arrives.
    refresh();
}

TranscriptWindowView::~TranscriptWindowView() { detach(); }

// Clears the subscriptions and then nulls both pointers. Refresh, the editor handler and the
// button lambdas all return early once model_ is null.
void TranscriptWindowView::detach() {
    subscriptions_.clear();
    controller_ = nullptr;
    model_ = nullptr;
}

void TranscriptWindowView::refresh() {
    if (model_ == nullptr) return;
    auto view = transcriptWindowPresentation(*model_);
    // The caption is shown upper-cased, while its accessible name keeps the original casing.
    caption_->setText(QString::fromStdString(view.caption).toUpper());
    caption_->setAccessibleName(QString::fromStdString(view.caption));
    title_->setText(QString::fromStdString(view.title));
    subtitle_->setText(QString::fromStdString(view.subtitle));
    panel_->setCurrentIndex(static_cast<int>(view.panel));
    failureMessage_->setText(QString::fromStdString(view.failureMessage));
    count_->setText(QString::fromStdString(view.countText));
    cleanupButton_->setState(view.cleanupIsRunning, view.cleanupHasTranscript);
    // Resetting the editor only when its text differs avoids setPlainText's side effects: it
    // clears undo history, moves the cursor and emits textChanged.
    auto text = QString::fromStdString(model_->transcript.get());
    if (editor_->toPlainText() != text) editor_->setPlainText(text);
    // When the presentation says the editor takes no clicks, its viewport lets mouse events pass
    // through.
    editor_->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, !view.editorTakesClicks);
    footer_->setText(QString::fromStdString(view.footerText));
    QPalette palette = footer_->palette();
    // The base colour comes from the application palette, not the footer's own. The footer's
    // palette already carries the red or faded colour set by the previous refresh.
    QColor base = QApplication::palette().color(QPalette::WindowText);
    palette.setColor(QPalette::WindowText, view.footerIsError ? QColor(220, 40, 40) : withAlpha(base, 0.6));
    footer_->setPalette(palette);
    // An error footer uses 11 points (about 8.46 after conversion) rather than 12.
    footer_->setFont(sizedFont(font(), view.footerIsError ? 11 : 12));
    copyButton_->setEnabled(view.copyEnabled);
}

void TranscriptWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, width(), height());
    gradient.setColorAt(0, palette().color(QPalette::Window));
    gradient.setColorAt(1, withAlpha(palette().color(QPalette::Button), 0.92));
    // The solid Window fill goes first so that the gradient's 92%-opaque end blends over the
    // window colour.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), gradient);
}

void TranscriptWindowView::closeEvent(QCloseEvent* event) {
    // The close is always accepted. The controller is told only once: detach nulls controller_, so
    // a later close finds it null.
    event->accept();
    // A local copy is needed because detach nulls controller_ before the call below.
    if (auto* controller = controller_) {
        detach();
        controller->windowWillClose();  // may delete the window port; this view goes later
    }
}

// The view has no parent; the QPointer becomes null if the view is deleted some other way, and
// every method checks it.
QtTranscriptWindow::QtTranscriptWindow(TranscriptWindowController& controller,
                                       const TranscriptWindowViewServices& services)
    : view_(new TranscriptWindowView(controller, services)) {}

// Detaching first stops the view reaching the controller. The deletion is deferred because this
// destructor can run inside the view's own closeEvent, through windowWillClose, where deleting the
// widget immediately would destroy it mid-event.
QtTranscriptWindow::~QtTranscriptWindow() {
    if (view_) {
        view_->detach();
        view_->hide();
        view_->deleteLater();
    }
}

void QtTranscriptWindow::setTitle(const std::string& title) {
    if (view_) view_->setWindowTitle(QString::fromStdString(title));
}

Rect QtTranscriptWindow::frame() const {
    if (!view_) return {};
    // frameGeometry includes the window decorations, so the rectangle is the outer frame; the
    // result is an empty Rect once the view is gone.
    QRect frame = view_->frameGeometry();
    return {.x = frame.x(), .y = frame.y(), .width = frame.width(), .height = frame.height()};
}

Rect QtTranscriptWindow::screenArea() const {
    // Uses the view's current screen, or the primary screen if there is no view or it has no
    // screen. An empty Rect comes back only when neither exists. availableGeometry leaves out
    // areas the desktop reserves, such as panels.
    QScreen* screen = view_ && view_->screen() != nullptr ? view_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    QRect area = screen->availableGeometry();
    return {.x = area.x(), .y = area.y(), .width = area.width(), .height = area.height()};
}

void QtTranscriptWindow::moveTo(const Rect& frame) {
    // Only the position is used; the view keeps its fixed size.
    if (view_) view_->move(frame.x, frame.y);
}

void QtTranscriptWindow::orderFront() {
    if (!view_) return;
    // With WA_ShowWithoutActivating, showing and raising leave focus where it was; makeKey
    // activates the window separately.
    view_->show();
    view_->raise();
}

void QtTranscriptWindow::makeKey() {
    if (view_) view_->activateWindow();
}

}  // namespace tandrel::views
