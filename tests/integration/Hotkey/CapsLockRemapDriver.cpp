// Test-only program: holds the Caps Lock remap the way the program does in Caps Lock
// mode, and ends through the same termination path (a termination signal quits the
// event loop; on the way out the capture sessions are closed and the remap removed).
// Prints "ready" once the remap is in place.
#include <QCoreApplication>
#include <cstdio>

#include "Hotkey/CapsLockRemapManager.h"
#include "Linux/Posix/TerminationSignals.h"
#include "Linux/Qt/QtTerminationWatcher.h"
#include "Linux/X11/X11CapsLockMapping.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Hotkey/FakeSessionEvents.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;

int main(int argc, char* argv[]) {
    const int signalFd = platform::blockTerminationSignals();
    QCoreApplication application(argc, argv);

    testing::FakeUserDefaults defaults;
    testing::FakeLoginItem loginItem;
    SettingsManager settings(defaults, loginItem);
    settings.setCapsLockHotkey();
    platform::X11CapsLockMapping mapping;
    testing::FakeSessionEvents sessionEvents;
    CapsLockRemapManager keeper(settings, mapping, sessionEvents);
    if (!keeper.ensureRemapEnabled()) return 2;

    platform::QtTerminationWatcher terminationWatcher(signalFd, [](int) { QCoreApplication::quit(); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] {
        keeper.setCaptureSessionDepth(0);
        keeper.removeManagedRemap();
    });
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
