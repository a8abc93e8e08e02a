/*
 * Builds a transcript window's AI cleanup control and the popover listing what the AI features
 * need. The control's look comes from cleanupButtonLook, given whether cleanup runs, whether there
 * is a transcript and whether the agent is available; clicks go to TranscriptCleanupButtonModel,
 * which decides the outcome. Subscriptions to the availability and to isRequirementsPresented
 * drive refresh() and showing or hiding the popover.
 */
#include "Views/TranscriptCleanupButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Views/AnchoredPopover.h"
#include "Views/BusySpinner.h"
#include "Views/ChromeIconButton.h"
#include "Views/SymbolIcons.h"
#include "Views/WindowStyle.h"

namespace tandrel::views {

namespace Style = WindowStyle;

CodexRequirementsPopover::CodexRequirementsPopover(std::function<void()> onCheckAgain, std::function<void()> onGetCodex,
                                                   QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new QLabel(QString::fromUtf8(CodexRequirementsText::title), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    texts->addWidget(title);
    auto* explanation = new QLabel(QString::fromUtf8(CodexRequirementsText::explanation), this);
    QFont captionFont = explanation->font();
    // 0.85 of the label's own point size gives a caption-sized explanation.
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    explanation->setFont(captionFont);
    explanation->setWordWrap(true);
    explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = explanation->palette();
    palette.setColor(QPalette::WindowText, Style::secondary(palette));
    explanation->setPalette(palette);
    texts->addWidget(explanation);
    column->addLayout(texts);
    auto* row = new QHBoxLayout;
    checkAgain_ = new QPushButton(QString::fromUtf8(CodexRequirementsText::checkAgain), this);
    // Callbacks are moved into the click handlers; an empty one makes its button do nothing.
    connect(checkAgain_, &QPushButton::clicked, this, [onCheckAgain = std::move(onCheckAgain)] {
        if (onCheckAgain) onCheckAgain();
    });
    row->addWidget(checkAgain_);
    row->addStretch();
    getCodex_ = new QPushButton(QString::fromUtf8(CodexRequirementsText::getCodex), this);
    getCodex_->setDefault(true);
    connect(getCodex_, &QPushButton::clicked, this, [onGetCodex = std::move(onGetCodex)] {
        if (onGetCodex) onGetCodex();
    });
    row->addWidget(getCodex_);
    column->addLayout(row);
    // The width is fixed at popoverWidth, so adjustSize only fits the height to the wrapped
    // explanation.
    adjustSize();
}

TranscriptCleanupButton::TranscriptCleanupButton(CodexCapabilityModel& capability, std::function<void()> action,
                                                 std::function<void()> openInstallPage, QWidget* parent)
    : QWidget(parent), model_(capability, std::move(action)) {
    // 30 by 26 holds the 28 by 24 spinner at y 2 and leaves room for the badge over its corner.
    setFixedSize(30, 26);
    button_ = new ChromeIconButton(
        {.systemName = "sparkles",
         .helpText = CleanupButtonText::available,
         .foregroundColor = palette().color(QPalette::WindowText),
         .backgroundColor = std::nullopt,
         .height = 24,
         .isEnabled = false},
        [this] { model_.click(); }, this);
    // Button and spinner share one spot; refresh shows exactly one of them.
    button_->move(0, 2);
    spinner_ = new BusySpinner(QSize(28, 24), this);
    spinner_->move(0, 2);
    badge_ = new QLabel(this);
    // Transparent to the mouse, so clicks on the badge's corner still reach the button under it.
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge_->setPixmap(
        symbolPixmap("exclamationmark.circle.fill", 9, Style::secondary(palette()), 1.0, devicePixelRatioF()));
    badge_->setFixedSize(9, 9);
    badge_->move(28 - 9 + 1, 1);  // over the top trailing corner, 1 right and 1 up
    // The popover owns its content; dismissing it tells the model, so its presented state stays in
    // step with the screen.
    popover_ = std::make_unique<AnchoredPopover>(
        new CodexRequirementsPopover([this] { model_.checkAgain(); }, std::move(openInstallPage)),
        [this] { model_.requirementsDismissed(); }, QString::fromUtf8(CodexRequirementsText::title));
    subscriptions_.push_back(model_.capability().isAvailable.subscribe([this](bool) { refresh(); }));
    subscriptions_.push_back(
        model_.isRequirementsPresented.subscribe([this](bool shown) { presentRequirements(shown); }));
    // Sets the initial look without waiting for the first availability change.
    refresh();
}

// Subscriptions go first, so no published change reaches refresh or the popover while members are
// destroyed.
TranscriptCleanupButton::~TranscriptCleanupButton() { subscriptions_.clear(); }

void TranscriptCleanupButton::setState(bool isRunning, bool hasTranscript) {
    // An unchanged pair skips the restyle of button and spinner.
    if (isRunning == isRunning_ && hasTranscript == hasTranscript_) return;
    isRunning_ = isRunning;
    hasTranscript_ = hasTranscript;
    refresh();
}

void TranscriptCleanupButton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each show tells the model, not only the first.
    model_.appear();
}

void TranscriptCleanupButton::refresh() {
    auto look = cleanupButtonLook(isRunning_, hasTranscript_, model_.capability().isAvailable.get());
    spinner_->setVisible(look.showsSpinner);
    button_->setVisible(!look.showsSpinner);
    badge_->setVisible(look.showsBadge);
    QColor primary = palette().color(QPalette::WindowText);
    button_->setLook(
        {.systemName = "sparkles",
         .helpText = look.helpText,
         .foregroundColor = look.foreground == CleanupButtonForeground::primary ? primary : Style::secondary(palette()),
         .backgroundColor = std::nullopt,
         .height = 24,
         .isEnabled = look.isEnabled});
    spinner_->setToolTip(QString::fromStdString(look.helpText));
    spinner_->setAccessibleName(QString::fromStdString(look.accessibilityLabel));
}

void TranscriptCleanupButton::presentRequirements(bool presented) {
    if (!presented) {
        // Hiding is skipped when the popover is not showing.
        if (popover_->isVisible()) popover_->hide();
        return;
    }
    popover_->present(this);
}

}  // namespace tandrel::views
