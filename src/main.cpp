#include <QApplication>
#include <csignal>
#include <memory>

#include "Logging/LogFacility.h"
#include "Logging/Logger.h"
#include "Platform/Linux/Posix/JournalSystemLog.h"
#include "Platform/Linux/Posix/PrivateTemporaryDirectory.h"
#include "Platform/Linux/Posix/TerminationSignals.h"
#include "Platform/Linux/Qt/QtMainQueue.h"
#include "Platform/Linux/Qt/QtTerminationWatcher.h"
#include "Platform/Linux/Xdg/IniUserDefaults.h"
#include "Platform/Linux/Xdg/XdgAutostartLoginItem.h"
#include "Runtime/ThreadSerialQueue.h"
#include "Runtime/WorkerPool.h"
#include "Settings/SettingsManager.h"

using namespace tandrel;

int main(int argc, char* argv[]) {
    // Before any thread exists, so that every thread inherits the blocked signals.
    const int signalFd = platform::blockTerminationSignals();

    QApplication application(argc, argv);
    QApplication::setApplicationName("Tandrel");
    QApplication::setOrganizationDomain("orvanta.com");
    QApplication::setQuitOnLastWindowClosed(false);

    platform::JournalSystemLog systemLog;
    LogFacility logFacility(systemLog, SystemClock::instance(),
                            std::make_unique<ThreadSerialQueue>(LogFacility::queueLabel));
    LogFacility::installShared(&logFacility);

    platform::QtMainQueue mainQueue;
    MainQueue::installShared(&mainQueue);
    WorkerPool workerPool;
    TaskRunner::installShared(&workerPool);

    platform::IniUserDefaults userDefaults;
    platform::XdgAutostartLoginItem loginItem;
    SettingsManager settings(userDefaults, loginItem);
    SettingsManager::installShared(&settings);

    Logger logger(LogCategory::app);

    // Signals and Quit share one path: the event loop ends and aboutToQuit runs.
    platform::QtTerminationWatcher terminationWatcher(signalFd, [&](int signal) {
        logger.info("Received signal " + std::to_string(signal) + ", terminating");
        QApplication::quit();
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&] { logger.info("Application terminating"); });

    logger.info("Tandrel started");
    int status = QApplication::exec();

    TaskRunner::installShared(nullptr);
    MainQueue::installShared(nullptr);
    SettingsManager::installShared(nullptr);
    LogFacility::installShared(nullptr);
    return status;
}
