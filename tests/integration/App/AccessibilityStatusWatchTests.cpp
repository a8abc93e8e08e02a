#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "Linux/AtSpi/AtSpiStatus.h"
#include "Linux/AtSpi/AtSpiStatusWatch.h"

using namespace tandrel::platform;

// Another program (a settings panel, or our own grant) switches accessibility: the
// permission is read again without waiting for the popover to be reopened.
TEST(AccessibilityStatusWatch, ASwitchOfAccessibilityOnTheBusIsSeen) {
    int argc = 1;
    char name[] = "status_watch_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    AtSpiStatus status;
    ASSERT_TRUE(status.busAddress());
    auto original = status.isEnabled().value_or(false);

    int changes = 0;
    AtSpiStatusWatch watch([&] { ++changes; });
    ASSERT_TRUE(watch.isWatching());
    AtSpiStatus otherProgram;
    ASSERT_TRUE(otherProgram.setEnabled(!original));
    QElapsedTimer waited;
    waited.start();
    while (changes == 0 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(changes, 1);
    otherProgram.setEnabled(original);
}
