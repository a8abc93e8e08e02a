/*
 * Sets a flag when the application object receives its quit event, through a filter installed on
 * the whole application.
 */
#include "Views/Live/ApplicationQuitWatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace tandrel::views {

ApplicationQuitWatch::ApplicationQuitWatch(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool ApplicationQuitWatch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) quitting_ = true;
    // The filter only observes, so the event always continues to its normal handling.
    return QObject::eventFilter(watched, event);
}

}  // namespace tandrel::views
