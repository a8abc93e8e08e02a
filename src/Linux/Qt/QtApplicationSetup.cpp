/*
 * Creates the QApplication with Qt's X11 shared-memory switch set only when the user has not set
 * it, and removes it again right after construction.
 */
#include "Linux/Qt/QtApplicationSetup.h"

#include <QByteArray>
#include <QtGlobal>

namespace tandrel::platform {

namespace {

constexpr const char* kNoSharedMemorySwitch = "QT_XCB_NO_MITSHM";

}  // namespace

std::unique_ptr<QApplication> makeApplication(int& argc, char** argv) {
    const bool setHere = !qEnvironmentVariableIsSet(kNoSharedMemorySwitch);
    if (setHere) qputenv(kNoSharedMemorySwitch, QByteArray("1"));
    auto application = std::make_unique<QApplication>(argc, argv);
    if (setHere) qunsetenv(kNoSharedMemorySwitch);
    return application;
}

}  // namespace tandrel::platform
