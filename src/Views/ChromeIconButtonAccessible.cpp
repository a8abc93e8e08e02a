/*
 * Gives each ChromeIconButton an accessible interface that clicks synchronously. A factory
 * registered once with QAccessible creates this interface for widgets whose class name is
 * ChromeIconButton. The interface reports whether the button is pressed down, and offers Press
 * only while the button is enabled.
 */
#include "Views/ChromeIconButtonAccessible.h"

#include <QAbstractButton>

#include "Views/ChromeIconButton.h"

namespace tandrel::views {

namespace {

QAccessibleInterface* makeChromeIconButtonAccessible(const QString& className, QObject* object) {
    // Other classes get nullptr, which leaves them to other factories and Qt's defaults.
    if (className != QLatin1String(ChromeIconButton::staticMetaObject.className())) return nullptr;
    auto* button = qobject_cast<QAbstractButton*>(object);
    return button ? new ChromeIconButtonAccessible(button) : nullptr;
}

}  // namespace

ChromeIconButtonAccessible::ChromeIconButtonAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

void ChromeIconButtonAccessible::install() {
    // A function-local static is initialised only once, so repeated constructor calls register the
    // factory only one time.
    static const bool installed = [] {
        QAccessible::installFactory(makeChromeIconButtonAccessible);
        return true;
    }();
    (void)installed;
}

// The factory builds this interface only for objects that cast to QAbstractButton, so the cast
// holds.
QAbstractButton* ChromeIconButtonAccessible::button() const { return static_cast<QAbstractButton*>(widget()); }

QAccessible::State ChromeIconButtonAccessible::state() const {
    auto state = QAccessibleWidget::state();
    state.pressed = button()->isDown();
    return state;
}

QStringList ChromeIconButtonAccessible::actionNames() const {
    // A disabled button lists no Press action.
    if (!button()->isEnabled()) return QAccessibleWidget::actionNames();
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void ChromeIconButtonAccessible::doAction(const QString& actionName) {
    if (actionName != pressAction()) return QAccessibleWidget::doAction(actionName);
    // click() fires at once, so two quick presses give two clicks; on a disabled button Press does
    // nothing.
    if (button()->isEnabled()) button()->click();
}

}  // namespace tandrel::views
