#include "Views/Settings/QtLocalKeyMonitor.h"

#include <QApplication>
#include <QKeyEvent>

namespace tandrel::views {

QtLocalKeyMonitor::QtLocalKeyMonitor(KeyEventTranslation& translation, QObject* parent)
    : QObject(parent), translation_(translation) {}

QtLocalKeyMonitor::~QtLocalKeyMonitor() { remove(); }

void QtLocalKeyMonitor::install(Handler handler) {
    handler_ = std::move(handler);
    qApp->installEventFilter(this);
}

void QtLocalKeyMonitor::remove() {
    handler_ = nullptr;
    if (qApp) qApp->removeEventFilter(this);
}

bool QtLocalKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // A key event reaches the window first and is then handed on to the focused
    // widget; taking it at the window sees each event once.
    if (!handler_ || !watched->isWindowType() || (type != QEvent::KeyPress && type != QEvent::KeyRelease)) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // X reports a held key as release/press pairs; only the presses are real.
    if (type == QEvent::KeyRelease && key->isAutoRepeat()) return true;
    auto translated = translation_.translate(type == QEvent::KeyPress, key->nativeScanCode(), key->nativeModifiers());
    // Without a native keycode there is nothing to record, but capture still keeps
    // key presses from the application's fields.
    if (!translated) return true;
    return handler_(*translated);
}

}  // namespace tandrel::views
