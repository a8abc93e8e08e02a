#pragma once

#include <errno.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "Linux/Qt/QtApplicationSetup.h"

namespace tandrel::testing {

// The one QApplication of a test program, made as the program makes its own and named
// after the test program (accessibility clients find it by that name). Created on first
// use and never destroyed: Qt's clean-up at exit would run after the statics it needs.
inline QApplication& application() {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    static auto* instance = platform::makeApplication(argc, argv).release();
    QApplication::setQuitOnLastWindowClosed(false);
    return *instance;
}

// Runs the event loop until `predicate` holds or `milliseconds` have passed, and tells
// whether it holds.
template <class Predicate>
bool waitUntil(Predicate predicate, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > milliseconds) return predicate();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace tandrel::testing
