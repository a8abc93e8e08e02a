/*
 * Returns the process's single QApplication, creating one only if no application exists yet.
 */
#include "LinuxInsertionPlatform.h"

namespace tandrel::testing {

QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "tandrel-insertion-tests";
    static char* argv[] = {name, nullptr};
    // The statics keep argc and argv alive as QApplication requires. If an application already
    // existed, that instance is returned instead.
    static QApplication* application = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    return application ? *application : *static_cast<QApplication*>(QApplication::instance());
}

}  // namespace tandrel::testing
