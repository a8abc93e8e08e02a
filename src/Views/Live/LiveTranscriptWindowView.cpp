/*
 * Builds the live transcription window: a frameless, always-on-top tool window whose column holds
 * the title bar, then a row with the transcript pane, the divider and the summary pane, then an
 * error row. The window subscribes to the model's summary visibility and error fields. A
 * visibility change runs setSummarySidebarVisible, which uses one QVariantAnimation to move the
 * window frame and the row's reveal together; an error change rebuilds the error row. Divider
 * drags go through SummaryDividerDrag into the stored sidebar width, which the panes row reads
 * back on every relayout.
 */
#include "Views/Live/LiveTranscriptWindowView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Live/LiveWindowControls.h"
#include "Views/Live/ApplicationQuitWatch.h"
#include "Views/Live/FramelessWindowFrame.h"
#include "Views/Live/LiveTranscriptPane.h"
#include "Views/Live/LiveTranscriptTitlebar.h"
#include "Views/Live/SummarySidebarPane.h"
#include "Views/PlainTextToolTip.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;
namespace Layout = LiveWindowLayout;

namespace {

// One line of text, cut off with an ellipsis where it does not fit; the whole text is
// its tooltip. Plain text: it shows error messages from outside the program.
class ElidedLabel final : public QLabel {
public:
    // The Ignored horizontal policy lets the layout give the label less than its size hint, which
    // is what leaves elide() something to cut.
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The full text is kept apart because the shown text is rewritten on every resize and cannot
    // be recovered from its elided form.
    void setFullText(const QString& text) {
        fullText_ = text;
        setToolTip(plainTextToolTip(text));
        setAccessibleName(text);
        elide();
    }
    // Two pixels over the text's advance, so at its preferred width nothing is elided.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(fullText_) + 2, QLabel::sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Each call elides from the full text, so a label that grows shows more of it again.
    void elide() { setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, width())); }

    QString fullText_;
};

// LiveWindowLayout's functions take and return Rect, so geometry is converted field for field in
// both directions.
Rect rectOf(const QRect& rect) {
    return {.x = rect.x(), .y = rect.y(), .width = rect.width(), .height = rect.height()};
}

QRect qrectOf(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

}  // namespace

SummaryDivider::SummaryDivider(std::function<void(double)> dragged, std::function<void()> ended, QWidget* parent)
    : QWidget(parent), dragged_(std::move(dragged)), ended_(std::move(ended)) {
    setFixedWidth(static_cast<int>(Layout::summaryDividerWidth));
    setCursor(Qt::SizeHorCursor);
    setToolTip(QStringLiteral("Drag to resize the summary"));
    setAccessibleName(QStringLiteral("Drag to resize the summary"));
}

// The faint fill covers the divider's whole grab width; only the centred line is meant to be seen.
void SummaryDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor primary = Style::primary(palette());
    painter.fillRect(rect(), Style::withAlpha(primary, 0.001));
    // With half a pixel off the centre and a width of 1, a 9-wide divider gets its line from x 4.0
    // to 5.0.
    painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), Style::withAlpha(primary, 0.14));
}

void SummaryDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The global x is used because the divider itself moves while relayout follows the drag, so a
    // local x would shift under the pointer.
    pressX_ = event->globalPosition().x();
}

void SummaryDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressX_) return;
    // The translation is always measured from the press, not from the previous move, so the
    // callback gets the total offset so far.
    double translation = event->globalPosition().x() - *pressX_;
    // A drag begins once the pointer moved by a point.
    if (std::abs(translation) < 1 && !moved_) return;
    // Once set, moved_ keeps reporting even when the pointer returns within a point of the press.
    // For example, a press at 500 ignores a move to 500.6 but reports 1.2 at 501.2.
    moved_ = true;
    if (dragged_) dragged_(translation);
}

void SummaryDivider::mouseReleaseEvent(QMouseEvent*) {
    bool wasDragging = moved_;
    pressX_.reset();
    moved_ = false;
    // A plain click never crossed the threshold, so it does not report the end of a drag.
    if (wasDragging && ended_) ended_();
}

LiveTranscriptPanesRow::LiveTranscriptPanesRow(QWidget* transcript, SummaryDivider* divider, QWidget* summary,
                                               std::function<double()> storedWidth, QWidget* parent)
    : QWidget(parent),
      transcript_(transcript),
      divider_(divider),
      summary_(summary),
      storedWidth_(std::move(storedWidth)) {
    // The row lays out its three children by hand in relayout(); they are reparented here because
    // the window creates them without a parent.
    setMinimumHeight(100);
    for (QWidget* child : {transcript_, static_cast<QWidget*>(divider_), summary_}) child->setParent(this);
    auto* fade = new QGraphicsOpacityEffect(summary_);
    // The effect starts disabled; setReveal enables it only while the sidebar is partly revealed.
    fade->setEnabled(false);
    summary_->setGraphicsEffect(fade);
    setReveal(0);
}

// Computed on every call, so both a divider drag and a resize of the row are reflected.
double LiveTranscriptPanesRow::summaryWidth() const { return Layout::summarySidebarWidth(width(), storedWidth_()); }

void LiveTranscriptPanesRow::setReveal(double reveal) {
    reveal_ = std::clamp(reveal, 0.0, 1.0);
    auto* fade = static_cast<QGraphicsOpacityEffect*>(summary_->graphicsEffect());
    fade->setOpacity(reveal_);
    // At full reveal the effect is switched off and the summary paints normally; at 0 it stays
    // enabled but the summary is hidden by relayout anyway.
    fade->setEnabled(reveal_ < 1);
    relayout();
}

void LiveTranscriptPanesRow::relayout() {
    int height = this->height();
    double summaryWidth = this->summaryWidth();
    // The block is what the divider and the summary take at full reveal. With a row 800 wide,
    // spacing 8, divider 9 and summary 300, the block is 325: at reveal 0.5 the transcript gets
    // lround(637.5) = 638 and the summary starts at 663, past the row's edge, so it slides in
    // clipped; at reveal 1 it fills 500 to 800.
    double block = 2 * Layout::paneSpacing + Layout::summaryDividerWidth + summaryWidth;
    // The clamp at 0 covers rows narrower than the block.
    int transcriptWidth = std::max(0, static_cast<int>(std::lround(width() - block * reveal_)));
    transcript_->setGeometry(0, 0, transcriptWidth, height);
    int dividerX = transcriptWidth + static_cast<int>(Layout::paneSpacing);
    divider_->setGeometry(dividerX, 0, static_cast<int>(Layout::summaryDividerWidth), height);
    summary_->setGeometry(dividerX + static_cast<int>(Layout::summaryDividerWidth + Layout::paneSpacing), 0,
                          static_cast<int>(std::lround(summaryWidth)), height);
    bool shown = reveal_ > 0;
    divider_->setVisible(shown);
    summary_->setVisible(shown);
}

void LiveTranscriptPanesRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

LiveTranscriptWindowView::LiveTranscriptWindowView(LiveTranscriptModel& model, LiveTranscriptControls& controls,
                                                   const LiveTranscriptWindowServices& services)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      model_(model),
      controls_(controls),
      services_(services),
      sidebarWidth_(services.userDefaults) {
    setObjectName(QStringLiteral("LiveTranscriptWindow"));
    setWindowTitle(QStringLiteral("Live Transcript"));
    setAccessibleName(QStringLiteral("Live Transcript"));
    // It appears beside the application the user is in and leaves it the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    quitWatch_ = new ApplicationQuitWatch(this);
    // Tracking makes mouseMoveEvent arrive without a button held, so the resize cursor follows the
    // pointer over the border.
    setMouseTracking(true);
    // The compositor is asked once, here; a missing isCompositing callback means the opaque
    // painting path.
    translucent_ = services_.isCompositing && services_.isCompositing();
    if (translucent_) setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(Layout::minimumWidth, Layout::minimumHeight);
    resize(Layout::initialWidth, Layout::initialHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const LivePaneSources sources{.model = model_,
                                  .controls = controls_,
                                  .codexCapability = services_.codexCapability,
                                  .mainQueue = services_.mainQueue,
                                  .sourceCatalog = services_.sourceCatalog,
                                  .markdownRenderer = services_.markdownRenderer,
                                  .openCodexInstallPage = services_.openCodexInstallPage};
    // QWidget::close() goes through closeEvent below.
    titlebar_ = new LiveTranscriptTitlebar(
        sources, [this] { close(); }, this);
    column->addWidget(titlebar_);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(Layout::contentInset, 0, Layout::contentInset, Layout::contentInset);
    content->setSpacing(Layout::rowSpacing);
    // The pane keeps a reference to the window's following flag; the destructor deletes the panes
    // before that member goes.
    transcriptPane_ = new LiveTranscriptPane(sources, isFollowingTranscript_);
    summaryPane_ = new SummarySidebarPane(sources);
    auto* divider = new SummaryDivider([this](double translation) { dividerDragged(translation); },
                                       [this] { dividerDrag_.ended(); });
    // The width is read through the lambda, so every relayout uses the latest stored value.
    panesRow_ = new LiveTranscriptPanesRow(
        transcriptPane_, divider, summaryPane_, [this] { return sidebarWidth_.width(); }, this);
    // Stretch 1 gives the panes row all spare height; the error row keeps its natural height.
    content->addWidget(panesRow_, 1);

    errorRow_ = new QWidget(this);
    auto* errorLine = new QHBoxLayout(errorRow_);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(8);
    auto* message = new ElidedLabel(errorRow_);
    message->setFont(Style::font(font(), Style::TextStyle::caption));
    QPalette red = message->palette();
    red.setColor(QPalette::WindowText, Style::red());
    message->setPalette(red);
    message->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    errorMessage_ = message;
    soundSettings_ = new QPushButton(Style::qstring(LiveWindowControls::openSoundSettingsTitle), errorRow_);
    soundSettings_->setFlat(true);
    soundSettings_->setCursor(Qt::PointingHandCursor);
    soundSettings_->setFont(Style::font(font(), Style::TextStyle::caption));
    // Flat, borderless and in the link colour, so the button reads as a link beside the message.
    soundSettings_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); }"));
    connect(soundSettings_, &QPushButton::clicked, this, [this] {
        if (services_.openSoundSettings) services_.openSoundSettings();
    });
    errorLine->addWidget(errorMessage_, 1);
    errorLine->addWidget(soundSettings_);
    content->addWidget(errorRow_);
    column->addLayout(content, 1);

    // One animation is reused for every open and close; setSummarySidebarVisible reconnects its
    // handlers each time.
    sidebarAnimation_ = new QVariantAnimation(this);
    sidebarAnimation_->setDuration(sidebarAnimationMilliseconds);
    sidebarAnimation_->setEasingCurve(QEasingCurve::OutCubic);

    // A sidebar that is visible from the start is applied before subscribing; the window is not
    // shown yet, so this takes the immediate path without animation.
    if (model_.isSummaryVisible.get()) setSummarySidebarVisible(true);
    subscriptions_.push_back(
        model_.isSummaryVisible.subscribe([this](bool visible) { setSummarySidebarVisible(visible); }));

    // The error row depends on all three values, and any change rebuilds it entirely.
    subscribeToChanges(
        subscriptions_, [this] { refreshErrorRow(); }, model_.errorMessage, model_.cleanupErrorMessage,
        model_.audioConfiguration);
    refreshErrorRow();
}

LiveTranscriptWindowView::~LiveTranscriptWindowView() {
    // Subscriptions go first, so no model change can call into a window that is half torn down.
    subscriptions_.clear();
    // The panes hold the following flag and the sidebar width, members that go before
    // the base class would delete its children.
    sidebarAnimation_->stop();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void LiveTranscriptWindowView::show() {
    // On the first show the window is centred on the primary screen. With an available area of
    // 0,0,1920×1080 (centre 959,539) and a 480×600 window, it moves to 719,239. Without a primary
    // screen it stays where Qt puts it, but it still counts as placed.
    if (!wasPlaced_) {
        // Centred the first time; afterwards wherever the user left it.
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            QRect available = screen->availableGeometry();
            move(available.center() - QPoint(width() / 2, height() / 2));
        }
        wasPlaced_ = true;
    }
    QWidget::show();
    raise();
    // winId() creates the native window if needed; the callback's result is not used.
    if (services_.showOnAllWorkspaces) services_.showOnAllWorkspaces(static_cast<std::uint32_t>(winId()));
}

bool LiveTranscriptWindowView::isAnimatingSidebar() const {
    return sidebarAnimation_->state() == QAbstractAnimation::Running;
}

void LiveTranscriptWindowView::refreshErrorRow() {
    // Any mode other than the microphone counts as system audio for the error row's choice.
    bool usesSystemAudio = model_.audioConfiguration.get().mode != LiveAudioMode::microphone;
    auto row =
        LiveWindowControls::errorRow(model_.errorMessage.get(), model_.cleanupErrorMessage.get(), usesSystemAudio);
    errorRow_->setVisible(row.has_value());
    // With no error the label gets an empty text, which also clears its tooltip and accessible
    // name.
    static_cast<ElidedLabel*>(errorMessage_)->setFullText(row ? QString::fromStdString(row->message) : QString());
    soundSettings_->setVisible(row && row->offersSoundSettings);
}

void LiveTranscriptWindowView::setSummarySidebarVisible(bool visible) {
    QScreen* screen = this->screen();
    std::optional<Rect> available;
    // A screen's area is passed only while the window is shown; for a hidden window the layout
    // gets no bounds.
    if (screen != nullptr && QWidget::isVisible()) available = rectOf(screen->availableGeometry());
    QRect start = geometry();
    auto resize = Layout::resizeForSidebar(visible, rectOf(start), available, collapsedWidth_);
    QRect target = qrectOf(resize.frame);
    // Starting from the current reveal lets a toggle during an animation continue from where the
    // panes are.
    double fromReveal = panesRow_->reveal();
    double toReveal = visible ? 1 : 0;

    sidebarAnimation_->stop();
    // Stopping does not emit finished, and disconnecting drops the earlier lambdas, so a second
    // toggle never runs two sets of handlers or applies the old target's minimum.
    sidebarAnimation_->disconnect(this);
    // A hidden window takes the end state at once.
    if (!QWidget::isVisible()) {
        setMinimumSize(resize.minimumContentWidth, resize.minimumContentHeight);
        setGeometry(target);
        panesRow_->setReveal(toReveal);
        return;
    }
    // The smaller minimum while the size changes, the new one once it has.
    setMinimumSize(Layout::minimumWidth, Layout::minimumHeight);
    // The animation only drives progress from 0 to 1; the handlers interpolate geometry and reveal
    // from it.
    sidebarAnimation_->setStartValue(0.0);
    sidebarAnimation_->setEndValue(1.0);
    connect(sidebarAnimation_, &QVariantAnimation::valueChanged, this,
            [this, start, target, fromReveal, toReveal](const QVariant& value) {
                double progress = value.toDouble();
                auto between = [progress](int from, int to) {
                    // From a width of 480 to 800 at progress 0.5, this gives 480 + lround(160) =
                    // 640.
                    return from + static_cast<int>(std::lround((to - from) * progress));
                };
                // Only x and width are interpolated; y and height take the target's values from
                // the first step.
                setGeometry(between(start.x(), target.x()), target.y(), between(start.width(), target.width()),
                            target.height());
                panesRow_->setReveal(fromReveal + (toReveal - fromReveal) * progress);
            });
    connect(sidebarAnimation_, &QVariantAnimation::finished, this, [this, target, toReveal, resize] {
        // The final step sets the exact target, and only now does the window take the new minimum
        // size.
        setGeometry(target);
        panesRow_->setReveal(toReveal);
        setMinimumSize(resize.minimumContentWidth, resize.minimumContentHeight);
    });
    sidebarAnimation_->start();
}

void LiveTranscriptWindowView::dividerDragged(double translation) {
    // The drag model gets the total translation, the row's width and the current stored width. The
    // result is stored on every step, and relayout shows it at once.
    double width = dividerDrag_.changed(translation, panesRow_->width(), sidebarWidth_.width());
    sidebarWidth_.setWidth(width);
    panesRow_->relayout();
}

void LiveTranscriptWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    QColor edge = Style::withAlpha(Style::primary(palette()), 0.18);
    if (translucent_) {
        QPainterPath shape;
        // The half-pixel inset keeps the 1-pixel edge inside the widget and on whole pixels; the
        // corners have a radius of 10.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(shape, Style::withAlpha(background, 0.9));
        painter.setPen(QPen(edge, 1));
        painter.drawPath(shape);
        return;
    }
    // Without a compositor nothing shows through: a plain fill with a hairline edge.
    painter.fillRect(rect(), background);
    painter.setPen(QPen(edge, 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void LiveTranscriptWindowView::closeEvent(QCloseEvent* event) {
    // The event is always accepted, so the window hides even while the program quits; only the
    // report to onClose is held back.
    event->accept();
    if (onClose && !quitWatch_->isQuitting()) onClose();
}

void LiveTranscriptWindowView::mousePressEvent(QMouseEvent* event) {
    // A left press on the border starts the resize and is consumed; any other press reaches the
    // base class.
    if (event->button() == Qt::LeftButton &&
        FramelessWindowFrame::startResize(this, event->globalPosition().toPoint())) {
        return;
    }
    QWidget::mousePressEvent(event);
}

void LiveTranscriptWindowView::mouseMoveEvent(QMouseEvent* event) {
    // The cursor is chosen anew on every move: a resize cursor at the border, an arrow elsewhere.
    setCursor(FramelessWindowFrame::cursorAt(this, event->globalPosition().toPoint(), Qt::ArrowCursor));
    QWidget::mouseMoveEvent(event);
}

QWidget* findLiveTranscriptWindow() {
    // The first top-level widget that casts to the window class is returned; qobject_cast works on
    // it through its Q_OBJECT.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<LiveTranscriptWindowView*>(widget) != nullptr) return widget;
    }
    return nullptr;
}

LiveTranscriptWindowFactory makeLiveTranscriptWindowFactory(LiveTranscriptWindowServices services) {
    // The services are moved into the lambda once, and each window copies them; their reference
    // members still name the same objects.
    return [services = std::move(services)](LiveTranscriptModel& model, LiveTranscriptControls& controls) {
        return std::unique_ptr<LiveTranscriptWindow>(new LiveTranscriptWindowView(model, controls, services));
    };
}

}  // namespace tandrel::views
