/*
 * Builds the tray popover with six parts: a header with a status badge, an error banner, a
 * permissions section, the live-transcription and copy rows, the drop zone, and a settings and
 * quit footer. Every button forwards to PopoverActions. followModel subscribes to the controller's
 * state and last transcription, both permission flags and the live-transcription flag. refresh
 * recomputes popoverContent and the live button's look from those values and shows or hides
 * sections. The badge, banner and row buttons paint themselves, while the bordered push buttons
 * take their look from a style sheet set on the popover.
 */
#include "Views/Tray/PopoverView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

#include "Views/KeyboardFocusMark.h"
#include "Views/SymbolIcons.h"
#include "Views/Tray/DropZoneView.h"

namespace tandrel::views {

namespace {

QFont scaledFont(const QFont& base, qreal pointSize, QFont::Weight weight = QFont::Normal) {
    QFont font(base);
    // Unlike the transcript window's sizedFont, the size here is used as given, with no
    // conversion.
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    // Both colour and background are set so the 1-pixel line shows whichever the active style
    // draws with.
    line->setStyleSheet("color: rgba(0, 0, 0, 40); background: rgba(0, 0, 0, 40);");
    return line;
}

QLabel* caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(scaledFont(parent->font(), 8.5));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, withAlpha(palette.color(QPalette::WindowText), 0.6));  // secondary
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// The status badge: symbol and title in the state's colour on a capsule of it.
class StatusBadgeWidget final : public QWidget {
public:
    explicit StatusBadgeWidget(QWidget* parent) : QWidget(parent) {
        setFont(scaledFont(font(), 8.5, QFont::Medium));
        // The height is fixed at 24; the width is set per badge in setBadge.
        setFixedHeight(24);
    }
    void setBadge(const StatusBadge& badge, const QColor& color) {
        badge_ = badge;
        color_ = color;
        QFontMetrics metrics(font());
        // The width is 8 padding, a 14-pixel symbol, a 4-pixel gap, the title's advance and 8
        // padding; for example, a 50-pixel title gives 84.
        setFixedWidth(8 + 14 + 4 + metrics.horizontalAdvance(QString::fromStdString(badge.title)) + 8);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF area = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(color_, 0.12));
        // A radius of half the height turns the ends into semicircles, forming a capsule.
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
        painter.drawPixmap(QPointF(8, (height() - 14) / 2.0),
                           symbolPixmap(badge_.symbol, 14, color_, 1.0, devicePixelRatioF()));
        painter.setPen(color_);
        painter.drawText(QRectF(8 + 14 + 4, 0, width() - 26, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(badge_.title));
    }

private:
    StatusBadge badge_{};
    QColor color_;
};

// The error message on a light red rounded field, cut after its second line.
class ErrorBannerWidget final : public QWidget {
public:
    explicit ErrorBannerWidget(QWidget* parent) : QWidget(parent) {
        setFont(scaledFont(font(), 8.5));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setMessage(const QString& message, const QColor& color) {
        message_ = message;
        color_ = color;
        // The height is 10 pixels of top and bottom padding plus one or two line spacings. With a
        // 13-pixel spacing, a message needing three lines is clamped to 2 and gives 46, and an
        // empty one still gets 1 and gives 33.
        setFixedHeight(20 + QFontMetrics(font()).lineSpacing() * std::clamp(lineCount(), 1, 2));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(color_, 0.09));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        int lineHeight = QFontMetrics(font()).lineSpacing();
        // The symbol is centred vertically on the first text line.
        painter.drawPixmap(QPointF(10, 10 + (lineHeight - 14) / 2.0),
                           symbolPixmap("exclamationmark.triangle.fill", 14, color_, 1.0, devicePixelRatioF()));
        painter.setPen(color_);
        auto lines = layoutLines();
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            painter.drawText(QPointF(textLeft, 10 + i * lineHeight + QFontMetrics(font()).ascent()), lines[i]);
        }
    }
    // The line count depends on the width, so every resize recomputes the fixed height.
    void resizeEvent(QResizeEvent*) override { setMessage(message_, color_); }

private:
    // Text starts at 10 padding, plus the 14-pixel symbol, plus a 6-pixel gap, which is 30.
    static constexpr int textLeft = 10 + 14 + 6;

    int lineCount() const { return static_cast<int>(layoutLines().size()); }
    std::vector<QString> layoutLines() const {
        std::vector<QString> lines;
        // The text width never goes below 40 pixels, even before the widget has a real width.
        int available = std::max(40, width() - textLeft - 10);
        QTextLayout layout(message_, font());
        layout.beginLayout();
        QFontMetrics metrics(font());
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(available);
            QString text = message_.mid(line.textStart(), line.textLength());
            // On the second line, if text remains after it, the whole rest of the message is
            // elided to one line with an ellipsis, so the banner never shows more than two lines.
            if (lines.size() == 1 && line.textStart() + line.textLength() < message_.size()) {
                lines.push_back(metrics.elidedText(message_.mid(line.textStart()), Qt::ElideRight, available));
                break;
            }
            lines.push_back(text.trimmed());
            if (lines.size() == 2) break;
        }
        layout.endLayout();
        return lines;
    }

    QString message_;
    QColor color_;
};

// A full-width row: symbol, title, on a faint rounded field; the live transcription
// row is taller, with a semibold title, a chevron while it starts, and white on red
// while it stops.
class RowButton final : public QPushButton {
public:
    RowButton(std::string_view symbol, const QString& title, QWidget* parent, int height = 36, double radius = 9)
        : QPushButton(title, parent), symbol_(symbol), radius_(radius) {
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }

    // Only the live row receives a look. It also turns the title semibold and sets a 0.45
    // whole-button dimming for its disabled state.
    void setLook(const LiveTranscriptButtonLook& look) {
        symbol_ = look.symbol;
        setText(QString::fromStdString(look.title));
        showsChevron_ = look.showsChevron;
        isStop_ = look.isStop;
        semibold_ = true;
        dimmedOpacity_ = 0.45;
        setEnabled(look.isEnabled);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled row with dimmedOpacity_ set fades entirely, field included; without it, the
        // field is drawn at full strength and only the symbol and title fade to 0.4.
        if (!isEnabled() && dimmedOpacity_) painter.setOpacity(*dimmedOpacity_);
        QColor text = isStop_ ? QColor(Qt::white) : palette().color(QPalette::WindowText);
        // A stop row is solid red with white content; others use the text colour at a low alpha
        // that depends on hover and press.
        QColor field = isStop_ ? QColor(230, 50, 50) : withAlpha(text, fieldAlpha());
        painter.setPen(Qt::NoPen);
        painter.setBrush(field);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
        if (!isEnabled() && !dimmedOpacity_) painter.setOpacity(0.4);
        painter.drawPixmap(QPointF(12, (height() - 18) / 2.0),
                           symbolPixmap(symbol_, 18, text, 1.0, devicePixelRatioF()));
        painter.setPen(text);
        QFont title = font();
        if (semibold_) title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        painter.drawText(QRectF(12 + 18 + 10, 0, width() - 40, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         this->text());
        if (showsChevron_) {
            // The chevron is drawn at 70% of the current opacity, so it also follows the disabled
            // dimming.
            painter.setOpacity(painter.opacity() * 0.7);
            painter.drawPixmap(QPointF(width() - 12 - 11, (height() - 11) / 2.0),
                               symbolPixmap("chevron.right", 11, text, 1.0, devicePixelRatioF()));
        }
        if (hasFocus()) {
            QPainterPath ring;
            // The focus ring is inset 1 pixel with a radius 1 smaller, so it sits inside the
            // field's curve.
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_ - 1, radius_ - 1);
            KeyboardFocusMark::paint(painter, ring, palette());
        }
    }
    // Hover changes fieldAlpha, so entering and leaving only need a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void keyPressEvent(QKeyEvent* event) override {
        if (!KeyboardFocusMark::clickOnReturn(*this, *event)) QPushButton::keyPressEvent(event);
    }

private:
    double fieldAlpha() const {
        // Pressed 0.13, hovered and enabled 0.09, otherwise 0.055.
        if (isDown()) return 0.13;
        return underMouse() && isEnabled() ? 0.09 : 0.055;
    }

    std::string symbol_;
    double radius_;
    bool showsChevron_ = false;
    bool isStop_ = false;
    bool semibold_ = false;
    std::optional<double> dimmedOpacity_;
};

PopoverView::PopoverView(PopoverActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
    setFixedWidth(width);
    applyButtonStyle();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    column->addLayout(makeHeader());
    banner_ = new ErrorBannerWidget(this);
    column->addWidget(banner_);
    permissionsDivider_ = divider(this);
    column->addWidget(permissionsDivider_);
    column->addWidget(makePermissions());
    liveButton_ = new RowButton("captions.bubble.fill", QString::fromUtf8(PopoverText::liveTranscript), this, 42, 10);
    connect(liveButton_, &QPushButton::clicked, this, [this] { actions_.toggleLiveTranscript(); });
    column->addWidget(liveButton_);
    copyButton_ = new RowButton("doc.on.doc", QString::fromUtf8(PopoverText::copyLastTranscription), this);
    connect(copyButton_, &QPushButton::clicked, this, [this] { actions_.copyLastTranscription(); });
    column->addWidget(copyButton_);
    dropZone_ = new DropZoneView(actions_.controller(), this);
    column->addWidget(dropZone_);
    column->addWidget(divider(this));
    column->addLayout(makeFooter());
    // Runs last because refresh uses every widget created above.
    followModel();
}

// Bordered buttons with rounded corners, as the desktop's own style may draw them flat.
void PopoverView::applyButtonStyle() {
    // Only buttons named "bordered" take these rules. Those with the small property set to true
    // get narrower padding.
    setStyleSheet(
        "QPushButton#bordered { border: 1px solid rgba(0, 0, 0, 60); border-radius: 5px; padding: 4px 10px;"
        " background: rgba(255, 255, 255, 200); }"
        "QPushButton#bordered:hover { background: rgba(255, 255, 255, 255); }"
        "QPushButton#bordered:pressed { background: rgba(0, 0, 0, 20); }"
        "QPushButton#bordered[small=\"true\"] { padding: 2px 8px; }");
}

// The name on the left, the status badge on the right.
QHBoxLayout* PopoverView::makeHeader() {
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QString::fromUtf8(PopoverText::title), this);
    title->setFont(scaledFont(font(), 13, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch();
    badge_ = new StatusBadgeWidget(this);
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    return header;
}

// "Permissions required", the microphone block and the accessibility button.
QWidget* PopoverView::makePermissions() {
    permissions_ = new QWidget(this);
    auto* permissionColumn = new QVBoxLayout(permissions_);
    permissionColumn->setContentsMargins(0, 4, 0, 4);
    permissionColumn->setSpacing(8);
    auto* required = new QLabel(QString::fromUtf8(PopoverText::permissionsRequired), permissions_);
    required->setFont(scaledFont(font(), 10, QFont::DemiBold));
    permissionColumn->addWidget(required);
    permissionColumn->addWidget(makeMicrophoneBlock(permissions_));
    accessibilityButton_ = new QPushButton(QString::fromUtf8(PopoverText::grantAccessibility), permissions_);
    accessibilityButton_->setObjectName("bordered");
    connect(accessibilityButton_, &QPushButton::clicked, this, [this] { actions_.grantAccessibilityAccess(); });
    permissionColumn->addWidget(accessibilityButton_, 0, Qt::AlignLeft);
    return permissions_;
}

// Asking for the microphone, and where to enable it when asking cannot.
QWidget* PopoverView::makeMicrophoneBlock(QWidget* parent) {
    microphoneBlock_ = new QWidget(parent);
    auto* microphoneColumn = new QVBoxLayout(microphoneBlock_);
    microphoneColumn->setContentsMargins(0, 0, 0, 0);
    microphoneColumn->setSpacing(4);
    auto* request = new QPushButton(QString::fromUtf8(PopoverText::requestMicrophone), microphoneBlock_);
    request->setObjectName("bordered");
    connect(request, &QPushButton::clicked, this, [this] { actions_.requestMicrophoneAccess(); });
    microphoneColumn->addWidget(request, 0, Qt::AlignLeft);
    microphoneColumn->addWidget(caption(PopoverText::dialogHint, microphoneBlock_));
    auto* openSettings = new QPushButton(QString::fromUtf8(PopoverText::openSoundSettings), microphoneBlock_);
    openSettings->setFont(scaledFont(font(), 8.5));
    openSettings->setObjectName("bordered");
    // The property is set at construction, before the button is first styled, so the small
    // selector matches from the start.
    openSettings->setProperty("small", true);
    connect(openSettings, &QPushButton::clicked, this, [this] { actions_.openMicrophoneSettings(); });
    microphoneColumn->addWidget(openSettings, 0, Qt::AlignLeft);
    microphoneColumn->addWidget(caption(PopoverText::enableHint, microphoneBlock_));
    return microphoneBlock_;
}

// Settings on the left, Quit on the right.
QHBoxLayout* PopoverView::makeFooter() {
    auto* footer = new QHBoxLayout;
    // The footer icons are tinted once, with the text colour at build time.
    QColor text = palette().color(QPalette::WindowText);
    auto* settings = new QToolButton(this);
    settings->setText(QString::fromUtf8(PopoverText::settings));
    settings->setIcon(symbolIcon("gearshape", text));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings->setAutoRaise(true);
    connect(settings, &QToolButton::clicked, this, [this] { actions_.openSettings(); });
    footer->addWidget(settings);
    footer->addStretch();
    auto* quit = new QToolButton(this);
    quit->setText(QString::fromUtf8(PopoverText::quit));
    quit->setIcon(symbolIcon("power", text));
    quit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    quit->setAutoRaise(true);
    connect(quit, &QToolButton::clicked, this, [this] { actions_.quit(); });
    footer->addWidget(quit);
    return footer;
}

// Shows the controller's state and the permissions now and after every change.
void PopoverView::followModel() {
    auto& controller = actions_.controller();
    auto& permissions = actions_.permissions();
    subscribeToChanges(
        subscriptions_, [this] { refresh(); }, controller.state, controller.lastTranscription,
        permissions.microphonePermissionGranted, permissions.accessibilityPermissionGranted,
        actions_.isLiveTranscriptionActive());
    refresh();
}

// Any value outside the three cases falls back to the text colour.
QColor PopoverView::badgeColor(BadgeColor color) const {
    switch (color) {
        case BadgeColor::green: return QColor(40, 167, 69);
        case BadgeColor::red: return QColor(230, 50, 50);
        case BadgeColor::blue: return QColor(0, 112, 230);
    }
    return palette().color(QPalette::WindowText);
}

void PopoverView::refresh() {
    auto& controller = actions_.controller();
    auto& permissions = actions_.permissions();
    auto content = popoverContent(controller.state.get(), permissions.microphonePermissionGranted.get(),
                                  permissions.accessibilityPermissionGranted.get(), controller.lastTranscription.get());
    badge_->setBadge(content.badge, badgeColor(content.badge.color));
    // The banner is hidden when there is no message; its text and height are only updated when one
    // exists.
    banner_->setVisible(content.errorMessage.has_value());
    if (content.errorMessage)
        banner_->setMessage(QString::fromStdString(*content.errorMessage), badgeColor(BadgeColor::red));
    // Painted by hand, so screen readers get the message as the banner's name.
    banner_->setAccessibleName(content.errorMessage ? QString::fromStdString(*content.errorMessage) : QString());
    permissionsDivider_->setVisible(content.showsPermissions);
    permissions_->setVisible(content.showsPermissions);
    microphoneBlock_->setVisible(content.showsMicrophoneRequest);
    accessibilityButton_->setVisible(content.showsAccessibilityRequest);
    // The live row's look depends on the controller's state and on whether live transcription is
    // active.
    liveButton_->setLook(liveTranscriptButtonLook(controller.state.get(), actions_.isLiveTranscriptionActive().get()));
    copyButton_->setEnabled(content.canCopyLastTranscription);
    // The drop zone shows only in states the controller says accept drops.
    dropZone_->setVisible(MenuBarController::stateAcceptsDrops(controller.state.get()));
}

}  // namespace tandrel::views
