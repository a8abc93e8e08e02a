/*
 * Runs LogindSessionEvents against a fake logind on a private bus and checks which logind signals
 * become SessionEvents. SetUp starts a dbus-daemon, reads the bus address from the first line it
 * prints, then starts the Python script FAKE_LOGIND names with that address and waits for its
 * "ready" line. Each test connects under the name "fake-system-bus" and drives the fake over its
 * stdin. The fake answers every command with a "done <first word>" line, and the Qt event loop is
 * then pumped so its signals reach the watcher. TearDown stops the fake, drops the named
 * connection and stops the bus last.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <functional>
#include <memory>
#include <vector>

#include "Linux/Logind/LogindSessionEvents.h"

using namespace tandrel;

namespace {

// Runs the event loop in slices of at most 10 ms and checks done before each slice, so a condition
// that already holds returns true at once. It returns false once more than milliseconds (5000 by
// default) have passed without done holding.
bool pumpUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for a fixed time whatever happens. It is used where a test expects nothing
// to arrive, so there is no condition to wait for.
void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A child process whose output is read line by line.
class Child {
public:
    Child(const QString& program, const QStringList& arguments) {
        // The child's stderr goes to the test's own stderr, so only its stdout is read as lines.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
    }
    // Closes the child's stdin and asks it to terminate, killing it if it has not finished within
    // 3 s. The second wait collects the killed process.
    ~Child() {
        process_.closeWriteChannel();
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    // Moves every complete line read so far into lines_ and looks for wanted there. Lines are
    // never removed, so a line that arrived earlier satisfies a later wait for the same text at
    // once.
    bool waitForLine(const QString& wanted) {
        return pumpUntil([&] {
            while (process_.canReadLine()) lines_.push_back(QString::fromUtf8(process_.readLine()).trimmed());
            return lines_.contains(wanted);
        });
    }
    // Reads straight from the process, bypassing lines_. If no line comes within 5 s, readLine
    // gives an empty string, which SetUp asserts against.
    QString firstLine() {
        pumpUntil([&] { return process_.canReadLine(); });
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    void send(const QString& line) { process_.write((line + "\n").toUtf8()); }

private:
    QProcess process_;
    QStringList lines_;
};

class LogindSessionEventsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static because QCoreApplication keeps argc by reference and uses argv for as long as it
        // lives. The application is made once per process and is never deleted.
        static int argc = 1;
        static char name[] = "logind_session_events_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    void SetUp() override {
        bus = std::make_unique<Child>(
            "dbus-daemon", QStringList{"--session", "--nofork", "--print-address=1", "--address=unix:tmpdir=/tmp"});
        address = bus->firstLine();
        ASSERT_FALSE(address.isEmpty());
        logind = std::make_unique<Child>("/usr/bin/python3", QStringList{FAKE_LOGIND, address});
        ASSERT_TRUE(logind->waitForLine("ready"));
    }

    void TearDown() override {
        logind.reset();
        // Drops the connection by its name, so the next test's connectToBus under the same name
        // opens a new connection to the new bus.
        QDBusConnection::disconnectFromBus("fake-system-bus");
        bus.reset();
    }

    // Sends a command and waits until the fake has emitted what it asks for.
    void emitFromLogind(const QString& command) {
        logind->send(command);
        // The acknowledgement carries only the command's first word, e.g. "sleep true" waits for
        // "done sleep".
        ASSERT_TRUE(logind->waitForLine("done " + command.section(' ', 0, 0)));
    }

    std::unique_ptr<Child> bus;
    std::unique_ptr<Child> logind;
    QString address;
};

TEST_F(LogindSessionEventsTest, ReportsWakeAndActivationFromLogindOnly) {
    auto connection = QDBusConnection::connectToBus(address, "fake-system-bus");
    ASSERT_TRUE(connection.isConnected());
    platform::LogindSessionEvents watcher(connection);
    std::vector<SessionEvent> seen;
    auto subscription = watcher.observe([&](SessionEvent event) { seen.push_back(event); });
    ASSERT_TRUE(logind->waitForLine("called GetSession"));
    // Seeing GetSession called only shows the request arrived; the watcher still has to handle the
    // reply and subscribe to the session.
    pump(300);  // the reply, then the session's subscription

    emitFromLogind("sleep true");
    emitFromLogind("active false");
    emitFromLogind("other-interface");
    emitFromLogind("spoof");
    pump(300);
    // Only waking (sleep false) and activation (active true) count as events. Signals from other
    // interfaces and signals sent by another sender must be ignored.
    EXPECT_TRUE(seen.empty()) << "going to sleep, deactivation, other interfaces and strangers are no events";

    emitFromLogind("sleep false");
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], SessionEvent::didWake);

    emitFromLogind("active true");
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], SessionEvent::sessionDidBecomeActive);

    // After cancelling, a further wake must not reach the callback, so the count stays at 2.
    subscription.cancel();
    emitFromLogind("sleep false");
    pump(300);
    EXPECT_EQ(seen.size(), 2u);
}

// The program subscribes while it starts and connects to the system bus once it is up.
TEST_F(LogindSessionEventsTest, AnObserverFromBeforeTheWatchHearsWhatFollowsIt) {
    // Default-constructed with no bus: the observer is registered first and watch is given the
    // connection afterwards.
    platform::LogindSessionEvents watcher;
    std::vector<SessionEvent> seen;
    auto subscription = watcher.observe([&](SessionEvent event) { seen.push_back(event); });
    auto connection = QDBusConnection::connectToBus(address, "fake-system-bus");
    ASSERT_TRUE(connection.isConnected());
    watcher.watch(connection);
    ASSERT_TRUE(logind->waitForLine("called GetSession"));
    pump(300);

    emitFromLogind("sleep false");
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], SessionEvent::didWake);
    emitFromLogind("active true");
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1], SessionEvent::sessionDidBecomeActive);
}

}  // namespace
