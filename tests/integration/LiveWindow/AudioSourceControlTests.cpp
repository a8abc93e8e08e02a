/*
 * Runs the audio source control against the live sound server. A paplay child plays silence under
 * the client name "paplay". The catalog finds that stream through the playback streams and process
 * discovery, and the test keeps refreshing and rebuilding the menu until the System Audio submenu
 * lists it. It then checks the top-level entries and which one is checked, and triggers the paplay
 * entry. It expects exactly one configuration handed to the choose callback. Finally, setting the
 * changing flag must disable the control and switch its tooltip.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Linux/Qt/QtMainQueue.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "Runtime/WorkerPool.h"
#include "Views/Live/AudioSourceControl.h"
#include "support/ChildProcess.h"
#include "support/QtTestApplication.h"

extern char** environ;

using namespace tandrel;

using namespace tandrel::testing;

namespace {

// The visible entries of one menu, in order, plus the subset that is checked. Separators are
// dropped, so list positions follow the entries a user sees.
struct Titles {
    QStringList titles;
    QStringList checked;
};

Titles titlesOf(QMenu* menu) {
    Titles out;
    // Only the menu's own actions are read; entries of submenus are not descended into.
    for (auto* action : menu->actions()) {
        if (action->isSeparator()) continue;
        out.titles << action->text();
        if (action->isChecked()) out.checked << action->text();
    }
    return out;
}

TEST(AudioSourceControl, ListsARunningPaplayClientAndHandsOnTheChoice) {
    // The application has to exist before the main queue and the widgets are built.
    application();
    platform::QtMainQueue mainQueue;
    // Each object from the sound server down to the catalog is built over the one declared before
    // it. They are destroyed in reverse order, so the catalog goes first.
    platform::SharedPulseConnection soundServer;
    platform::PulseAudioPlaybackStreams streams(soundServer);
    SystemAudioProcessDiscovery discovery(streams);
    WorkerPool workers;
    SystemAudioSourceCatalog catalog(discovery, mainQueue, workers);

    Published<LiveAudioConfiguration> configuration{{.mode = LiveAudioMode::microphone,
                                                     .systemAudioBundleIdentifier = std::nullopt,
                                                     .systemAudioDisplayName = "System Audio"}};
    Published<bool> changing{false};
    std::vector<LiveAudioConfiguration> chosen;
    // Counts calls of refreshCatalogue, so the test can see that showing the control asks for a
    // refresh.
    int refreshes = 0;
    views::AudioSourceControl control({.configuration = configuration,
                                       .isChangingAudioSource = changing,
                                       .applications = catalog.applications,
                                       .refreshCatalogue =
                                           [&] {
                                               ++refreshes;
                                               catalog.refresh();
                                           },
                                       .choose = [&](const LiveAudioConfiguration& c) { chosen.push_back(c); }});
    // A playback stream of silence for as long as it lives.
    tandrel::testing::ChildProcess paplay({"paplay", "--raw", "--client-name=paplay", "/dev/zero"});
    control.show();
    EXPECT_GE(refreshes, 1) << "showing refreshes the catalogue";

    QElapsedTimer timer;
    timer.start();
    QMenu* systemAudio = nullptr;
    // Polls for up to 8 seconds in 100 ms steps, about 80 rounds. The paplay stream takes a while
    // to reach the server, and the catalog is refreshed over the worker pool and main queue. So
    // each round refreshes, rebuilds the menu, re-reads the submenu and then lets events run in
    // qWait.
    while (timer.elapsed() < 8000) {
        catalog.refresh();
        control.rebuildMenu();
        // The second top-level action, index 1, is the System Audio entry; its submenu holds the
        // per-application sources.
        systemAudio = control.sourceMenu()->actions().value(1)->menu();
        if (systemAudio && titlesOf(systemAudio).titles.contains("paplay")) break;
        QTest::qWait(100);
    }
    ASSERT_TRUE(systemAudio);
    auto top = titlesOf(control.sourceMenu());
    // The top level holds the three modes, and the starting configuration's microphone mode is the
    // only one checked.
    EXPECT_EQ(top.titles, (QStringList{"Microphone", "System Audio", "Microphone + System Audio"}));
    EXPECT_EQ(top.checked, QStringList{"Microphone"});
    auto sources = titlesOf(systemAudio);
    ASSERT_TRUE(sources.titles.contains("paplay")) << sources.titles.join(", ").toStdString();
    EXPECT_EQ(sources.titles.first(), "All System Audio");

    // Every entry titled "paplay" is triggered, so a duplicate entry would show up as a second
    // choice at the size check below.
    for (auto* action : systemAudio->actions()) {
        if (action->text() == "paplay") action->trigger();
    }
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].mode, LiveAudioMode::systemAudio);
    EXPECT_EQ(chosen[0].systemAudioDisplayName, "paplay");

    EXPECT_EQ(control.toolTip(), "Audio source: Microphone");
    EXPECT_EQ(control.accessibleName(), "Audio source");
    // No events are pumped after setting the flag: the control must disable itself and change its
    // tooltip at once.
    changing.set(true);
    EXPECT_FALSE(control.isEnabled());
    EXPECT_EQ(control.toolTip(), "Changing audio source\u2026");
}

}  // namespace
