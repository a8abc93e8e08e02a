#include "Views/Tray/TrayMenuBarView.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "App/PopoverPlacement.h"
#include "Settings/HotkeyConfiguration.h"
#include "Views/SymbolIcons.h"
#include "Views/Tray/PopoverView.h"

namespace tandrel::views {

// The popup that holds the popover's content. A click outside closes it; a click on
// the tray icon that closed it must not open it again at once, so it remembers when
// it was hidden. The content is built afresh each time it opens (never at start-up,
// where its fonts and widgets would delay the tray icon).
class PopoverWindow final : public QWidget {
public:
    explicit PopoverWindow(PopoverActions& actions) : QWidget(nullptr, Qt::Popup), actions_(actions) {
        setAttribute(Qt::WA_AlwaysShowToolTips);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    void rebuild() {
        delete content_;
        content_ = new PopoverView(actions_, this);
        layout()->addWidget(content_);
        adjustSize();
    }

    bool hasContent() const { return content_ != nullptr; }
    bool justClosed() const { return hiddenAt_.isValid() && hiddenAt_.elapsed() < 300; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    void hideEvent(QHideEvent* event) override {
        hiddenAt_.start();
        QWidget::hideEvent(event);
    }

private:
    PopoverActions& actions_;
    PopoverView* content_ = nullptr;
    QElapsedTimer hiddenAt_;
};

TrayMenuBarView::TrayMenuBarView(MenuBarController& controller, PermissionManager& permissions,
                                 AccessibilityTrust& accessibility, LiveTranscriptSwitch live,
                                 std::function<void()> showSettings)
    : controller_(controller),
      actions_(controller, permissions, accessibility, std::move(live), std::move(showSettings),
               [] { QApplication::quit(); }) {}

TrayMenuBarView::~TrayMenuBarView() { controller_.detach(*this); }

bool TrayMenuBarView::createStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    tray_ = std::make_unique<QSystemTrayIcon>();
    connect(tray_.get(), &QSystemTrayIcon::activated, this, &TrayMenuBarView::activated);
    icon_ = statusIcon(AppState::idle());
    redrawIcon();
    tray_->show();
    return true;
}

void TrayMenuBarView::setStatusImage(const StatusIcon& icon) {
    icon_ = icon;
    redrawIcon();
}

void TrayMenuBarView::setStatusToolTip(std::string_view toolTip) {
    if (tray_) tray_->setToolTip(QString::fromUtf8(toolTip.data(), static_cast<qsizetype>(toolTip.size())));
}

void TrayMenuBarView::setStatusOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    redrawIcon();
}

void TrayMenuBarView::redrawIcon() {
    if (!tray_) return;
    // A template image takes the tray's text colour.
    QColor color = QApplication::palette().color(QPalette::WindowText);
    // The pulse cycles through a few opacities: each icon is drawn from its SVG once.
    auto key = QString::fromStdString(icon_.image) + '/' + color.name(QColor::HexArgb) + '/' +
               QString::number(qRound(opacity_ * 1000));
    auto cached = iconCache_.find(key);
    if (cached == iconCache_.end()) {
        QIcon icon;
        for (int size : {16, 22, 24, 32}) icon.addPixmap(symbolPixmap(icon_.image, size, color, opacity_));
        cached = iconCache_.insert(key, icon);
    }
    tray_->setIcon(*cached);
}

void TrayMenuBarView::createPopover() { popover_ = std::make_unique<PopoverWindow>(actions_); }

void TrayMenuBarView::refreshPopover() {
    if (popover_) popover_->rebuild();
}

QWidget* TrayMenuBarView::popoverWindow() const { return popover_.get(); }

void TrayMenuBarView::showPopover() {
    if (!popover_) return;
    if (!popover_->hasContent()) popover_->rebuild();
    popover_->adjustSize();
    QRect anchor = tray_ ? tray_->geometry() : QRect();
    if (!anchor.isValid() || anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    auto origin =
        popoverOrigin({anchor.x(), anchor.y(), anchor.width(), anchor.height()}, popover_->width(), popover_->height(),
                      {available.x(), available.y(), available.width(), available.height()});
    popover_->move(origin.x, origin.y);
    popover_->show();
    popover_->activateWindow();
}

void TrayMenuBarView::closePopover() {
    if (popover_) popover_->hide();
}

bool TrayMenuBarView::isPopoverShown() const {
    // The click on the icon that closed the popup counts as closing it.
    return popover_ && (popover_->isVisible() || popover_->justClosed());
}

void TrayMenuBarView::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) return;
    // The modifiers of the click itself, not of the keyboard now (the keys may be up by the time it is handled).
    Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
    long long flags = 0;
    if (held & Qt::AltModifier) flags |= ModifierFlag::option;
    if (held & Qt::ControlModifier) flags |= ModifierFlag::control;
    if (held & Qt::ShiftModifier) flags |= ModifierFlag::shift;
    if (held & Qt::MetaModifier) flags |= ModifierFlag::command;
    controller_.handleStatusItemClick(flags);
}

}  // namespace tandrel::views
