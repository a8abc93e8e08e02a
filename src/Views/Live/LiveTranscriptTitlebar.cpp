/*
 * Builds the live window's title bar: a close button, the audio source control, and badged buttons
 * for recording, listening and the summary, over a centred title. refresh maps model flags through
 * LiveWindowControls to each button's look, and it runs whenever a subscribed flag changes. The
 * bar also serves as the window's drag area. Left presses and drags go to drag_, while hovering
 * sets resize cursors near the border from FramelessWindowFrame. BadgedIconButton holds a
 * ChromeIconButton one point down inside a box one point larger, so a badge can stick out past the
 * button's top right corner.
 */
#include "Views/Live/LiveTranscriptTitlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "Live/LiveWindowLayout.h"
#include "Views/ChromeIconButton.h"
#include "Views/Live/AudioSourceControl.h"
#include "Views/Live/FramelessWindowFrame.h"
#include "Views/SymbolIcons.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;

namespace {

constexpr int buttonSize = 28;
constexpr int badgeOverhang = 1;  // the exclamation badge sits 1 right of and 1 above the button

}  // namespace

// The badge itself, drawn over the button.
class BadgedIconButton::BadgeView final : public QWidget {
public:
    explicit BadgeView(QWidget* parent) : QWidget(parent) {
        // The badge ignores the mouse, so presses on it reach the button underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    void setBadge(ControlBadge badge) {
        badge_ = badge;
        // The red dot is 5 by 5 at x 28-5-3 = 20, y 1+3 = 4, which keeps it inside the button. The
        // exclamation is 9 by 9 at x 28+1-9 = 20, y 0, which reaches the box's top and right
        // edges, one point past the button.
        if (badge == ControlBadge::redDot) {
            // 5 points, 3 in from the top trailing corner.
            setGeometry(buttonSize - 5 - 3, badgeOverhang + 3, 5, 5);
        } else {
            setGeometry(buttonSize + badgeOverhang - 9, 0, 9, 9);
        }
        // ControlBadge::none hides the view, whatever geometry it last had.
        setVisible(badge != ControlBadge::none);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (badge_ == ControlBadge::redDot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Style::red());
            painter.drawEllipse(QRectF(rect()));
        } else if (badge_ == ControlBadge::exclamation) {
            // The symbol is drawn at the view's width, in the palette's secondary colour, at the
            // screen's pixel ratio.
            painter.drawPixmap(0, 0,
                               symbolPixmap("exclamationmark.circle.fill", width(), Style::secondary(palette()), 1.0,
                                            devicePixelRatioF()));
        }
    }

private:
    ControlBadge badge_ = ControlBadge::none;
};

BadgedIconButton::BadgedIconButton(std::function<void()> action, QWidget* parent) : QWidget(parent) {
    // The box is one point larger than the button each way to leave room for the overhanging
    // badge.
    setFixedSize(buttonSize + badgeOverhang, buttonSize + badgeOverhang);
    // This first look is temporary, since setLook replaces every part of it; the action stays
    // fixed for the button's life.
    button_ = new ChromeIconButton({.systemName = "play.fill",
                                    .helpText = {},
                                    .foregroundColor = Style::primary(palette()),
                                    .backgroundColor = std::nullopt,
                                    .height = buttonSize,
                                    .isEnabled = true},
                                   std::move(action), this);
    button_->move(0, badgeOverhang);
    badgeView_ = new BadgeView(this);
    badgeView_->hide();
}

void BadgedIconButton::setLook(const ControlLook& look) {
    look_ = look;
    refresh();
}

void BadgedIconButton::refresh() {
    std::optional<QColor> background;
    // The background is the look's named colour at its opacity. A look with no background leaves
    // the button unfilled.
    if (look_.background) {
        background = Style::withAlpha(Style::color(look_.background->color, palette()), look_.background->opacity);
    }
    button_->setLook({.systemName = look_.symbol,
                      .helpText = look_.helpText,
                      .foregroundColor = Style::color(look_.foreground, palette()),
                      .backgroundColor = background,
                      .height = buttonSize,
                      .isEnabled = look_.isEnabled});
    // The control's state ("Listening", "Shown", ...) as its value; AT-SPI reads it as the description.
    button_->setAccessibleDescription(Style::qstring(look_.accessibilityValue));
    badgeView_->setBadge(look_.badge);
    // Raising after each refresh keeps the badge stacked above the button.
    badgeView_->raise();
}

void BadgedIconButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change resolves the named colours again. An empty symbol means setLook has not run
    // yet, so there is nothing to redo.
    if (event->type() == QEvent::PaletteChange && !look_.symbol.empty()) refresh();
}

LiveTranscriptTitlebar::LiveTranscriptTitlebar(LivePaneSources sources, std::function<void()> close, QWidget* parent)
    : QWidget(parent), sources_(std::move(sources)), closeWindow_(std::move(close)) {
    setFixedHeight(LiveWindowLayout::titlebarHeight);
    setMouseTracking(true);
    auto& model = sources_.model;
    auto& controls = sources_.controls;

    title_ = new QLabel(QStringLiteral("Live Transcript"), this);
    title_->setFont(Style::font(font(), Style::TextStyle::headline));
    title_->setForegroundRole(QPalette::PlaceholderText);
    title_->setAlignment(Qt::AlignCenter);
    // The title ignores the mouse, so presses on it reach the bar and start a drag.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8 + 4, 0);
    row->setSpacing(4);
    close_ = new ChromeIconButton(
        {.systemName = "xmark",
         .helpText = "Close",
         .foregroundColor = Style::secondary(palette()),
         .backgroundColor = std::nullopt,
         .height = buttonSize,
         .isEnabled = true},
        [this] {
            // Closing runs nothing when no close action was given.
            if (closeWindow_) closeWindow_();
        },
        this);
    row->addWidget(close_);
    row->addStretch(1);
    audioSource_ = new AudioSourceControl(
        {.configuration = model.audioConfiguration,
         .isChangingAudioSource = model.isChangingAudioSource,
         .applications = sources_.sourceCatalog.applications,
         .refreshCatalogue = [this] { sources_.sourceCatalog.refresh(); },
         .choose = [&controls](
                       const LiveAudioConfiguration& configuration) { controls.setAudioConfiguration(configuration); }},
        this);
    recording_ = new BadgedIconButton(
        [&model, &controls] {
            // The same button starts recording, or finishes it and prompts for a save, depending
            // on the model's flag at the moment of the press.
            if (model.isRecordingAudio.get()) {
                controls.finishAudioRecordingAndPromptForSave(true);
            } else {
                controls.startAudioRecording();
            }
        },
        this);
    listening_ = new BadgedIconButton(
        [&model, &controls] {
            // A press means what the toggle shows, which the action changes at once.
            if (LiveWindowControls::isListeningToggleOn(model.isListening.get(), model.isStartQueued.get())) {
                controls.stop();
            } else {
                controls.start();
            }
        },
        this);
    summary_ = new BadgedIconButton([&controls] { controls.toggleSummary(); }, this);
    for (QWidget* control : {static_cast<QWidget*>(audioSource_), static_cast<QWidget*>(recording_),
                             static_cast<QWidget*>(listening_), static_cast<QWidget*>(summary_)}) {
        row->addWidget(control, 0, Qt::AlignVCenter);
    }
    // Lowering the full-width title keeps it under the buttons, which stay visible and clickable.
    title_->lower();

    // Any of these six flags changing runs one refresh; the direct call right after it draws the
    // starting state.
    subscribeToChanges(
        subscriptions_, [this] { refresh(); }, model.isListening, model.isStartQueued, model.isRecordingAudio,
        model.isFinishingAudioRecording, model.isSummaryVisible, sources_.codexCapability.isAvailable);
    refresh();
}

void LiveTranscriptTitlebar::refresh() {
    const auto& model = sources_.model;
    listening_->setLook(LiveWindowControls::listeningToggle(
        LiveWindowControls::isListeningToggleOn(model.isListening.get(), model.isStartQueued.get())));
    recording_->setLook(LiveWindowControls::audioRecordingButton(
        model.isFinishingAudioRecording.get(), model.isRecordingAudio.get(), model.isListening.get()));
    summary_->setLook(
        LiveWindowControls::summaryToggle(model.isSummaryVisible.get(), sources_.codexCapability.isAvailable.get()));
    // The summary button's accessible name is the same fixed label in every state.
    summary_->button()->setAccessibleName(Style::qstring(LiveWindowControls::summaryToggleAccessibilityLabel));
}

void LiveTranscriptTitlebar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The title spans the whole bar, so it is centred on the bar rather than in the gap between
    // the buttons.
    title_->setGeometry(rect());
}

void LiveTranscriptTitlebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The summary toggle's look is current whenever the window appears.
    sources_.codexCapability.recheck();
}

void LiveTranscriptTitlebar::mousePressEvent(QMouseEvent* event) {
    // Only the left button drags; other presses get QWidget's default handling.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    drag_.pressed(window(), event->globalPosition().toPoint());
}

void LiveTranscriptTitlebar::mouseMoveEvent(QMouseEvent* event) {
    QPoint global = event->globalPosition().toPoint();
    // With mouse tracking on, moves arrive without a button held, so the cursor follows the border
    // on hover. During a left drag, when drag_ reports the move as handled, the cursor is left as
    // it is.
    if ((event->buttons() & Qt::LeftButton) && drag_.moved(window(), global)) return;
    setCursor(FramelessWindowFrame::cursorAt(window(), global, Qt::ArrowCursor));
}

void LiveTranscriptTitlebar::mouseReleaseEvent(QMouseEvent* event) {
    // Any button's release ends the drag, not only the left one's.
    drag_.released();
    QWidget::mouseReleaseEvent(event);
}

void LiveTranscriptTitlebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The close button's look is copied and only its colour is redone; the badged buttons redo
        // theirs in their own changeEvent.
        auto look = close_->look();
        look.foregroundColor = Style::secondary(palette());
        close_->setLook(look);
    }
}

}  // namespace tandrel::views
