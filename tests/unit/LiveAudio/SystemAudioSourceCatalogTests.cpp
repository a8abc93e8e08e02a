/*
 * Checks how playback streams reported by the audio server become the list of applications offered
 * as a capture source. SystemAudioProcessDiscovery::process turns one stream into a process record
 * or drops it. SystemAudioSourceCatalog::applicationsFrom groups those records into sorted
 * applications. The catalog object runs each listing on a worker and publishes the result through
 * the main queue. Doubles let the tests advance time, workers and the main queue by hand, so each
 * listing and each publication happens only when a test steps it.
 */
#include <gtest/gtest.h>

#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "doubles/LiveAudio/FakePlaybackStreamDirectory.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualTaskRunner.h"
#include "doubles/Runtime/VirtualClock.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Builds a stream with a fixed pid, so the cases differ only in identity fields, playing state and
// ownership.
PlaybackStream stream(std::uint32_t objectID, std::string applicationID, std::string binary, std::string name,
                      bool isPlaying = false, bool isOwn = false) {
    return {.objectID = objectID,
            .pid = 100,
            .applicationID = std::move(applicationID),
            .processBinary = std::move(binary),
            .applicationName = std::move(name),
            .isPlaying = isPlaying,
            .isOwn = isOwn};
}

TEST(SystemAudioProcessDiscovery, IdentityOfAStream) {
    struct Case {
        const char* label;
        PlaybackStream stream;
        std::optional<std::string> identity, name;
    };
    // The identity is the first non-empty value of application id, process binary and name, and
    // the display name is the announced name or else that identity. A stream with none of the
    // three, or one marked as our own, yields no process at all.
    const Case cases[] = {
        {"application id first", stream(1, "org.example.Player", "player", "Player"), "org.example.Player", "Player"},
        {"else the process binary", stream(1, "", "player", "Player"), "player", "Player"},
        {"else the name", stream(1, "", "", "Player"), "Player", "Player"},
        {"a name falls back to the identity", stream(1, "", "player", ""), "player", "player"},
        {"nothing announced: left out", stream(1, "", "", ""), std::nullopt, std::nullopt},
        {"our own: left out", stream(1, "org.example.Player", "tandrel", "Tandrel", true, true), std::nullopt,
         std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        auto process = SystemAudioProcessDiscovery::process(test.stream);
        EXPECT_EQ(process.has_value(), test.identity.has_value());
        if (!process || !test.identity) continue;
        EXPECT_EQ(process->applicationBundleIdentifier, *test.identity);
        EXPECT_EQ(process->bundleIdentifier, *test.identity);
        EXPECT_EQ(process->applicationName, *test.name);
        EXPECT_EQ(process->objectID, 1u);
    }
}

TEST(SystemAudioSourceCatalog, GroupsByApplicationPlayingFirstThenByNameIgnoringCase) {
    std::vector<SystemAudioProcess> processes;
    auto add = [&](std::uint32_t id, const std::string& application, const std::string& name, bool playing) {
        processes.push_back({.objectID = id,
                             .pid = 1,
                             .bundleIdentifier = application,
                             .applicationBundleIdentifier = application,
                             .applicationName = name,
                             .isRunningOutput = playing});
    };
    // Expected order: applications with any playing stream come first (Browser through stream 4,
    // then Music), then the rest by name ignoring case. The equal names Apple and apple are then
    // ordered by identity, and the expectation puts org.example.Apple2 before org.example.apple.
    add(1, "org.example.zebra", "zebra", false);
    add(2, "org.example.Browser", "Browser", false);
    add(3, "org.example.apple", "apple", false);
    add(4, "org.example.Browser", "Browser Tab", true);  // the same application playing
    add(5, "org.example.Music", "Music", true);
    add(6, "org.example.Apple2", "Apple", false);  // equal names: by identity
    auto applications = SystemAudioSourceCatalog::applicationsFrom(processes);
    std::vector<std::string> order;
    for (auto& application : applications) order.push_back(application.bundleIdentifier);
    EXPECT_EQ(order, (std::vector<std::string>{"org.example.Browser", "org.example.Music", "org.example.Apple2",
                                               "org.example.apple", "org.example.zebra"}));
    EXPECT_EQ(applications[0].name, "Browser") << "named after its first stream";
    // Both Browser streams collapse into one entry, keeping the order in which they were added.
    EXPECT_EQ(applications[0].processObjectIDs, (std::vector<std::uint32_t>{2, 4}));
}

TEST(SystemAudioSourceCatalog, ListsOffTheMainThreadOnlyOnceAskedThenEveryTwoSecondsPublishingChanges) {
    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    ManualTaskRunner workers;
    FakePlaybackStreamDirectory streams;
    streams.streams =
        std::vector<PlaybackStream>{stream(1, "org.example.Player", "", "Player", true), stream(2, "", "", "", true),
                                    stream(3, "", "tandrel", "Tandrel", true, true)};
    SystemAudioProcessDiscovery discovery{streams};
    SystemAudioSourceCatalog catalog(discovery, mainQueue, workers);
    // Ten seconds pass with no refresh call, so no listing may be scheduled yet.
    mainQueue.advance(std::chrono::seconds(10));
    EXPECT_EQ(streams.listings, 0) << "dormant until the source control asks";
    EXPECT_EQ(workers.pendingCount(), 0u);

    // Two refresh calls in a row must still queue only a single listing on the workers.
    catalog.refresh();
    catalog.refresh();
    mainQueue.runUntilIdle();
    EXPECT_EQ(streams.listings, 0) << "the main thread never lists";
    EXPECT_EQ(workers.runAll(), 1) << "one listing at a time";
    // The worker has listed, but the result goes through the main queue and is not visible yet.
    EXPECT_TRUE(catalog.applications.get().empty()) << "published on the main queue";
    mainQueue.runUntilIdle();
    EXPECT_EQ(catalog.applications.get(), (std::vector<SystemAudioApplication>{{"org.example.Player", "Player", {1}}}));
    int published = 0;
    // Subscribing after the first publication means only later changes are counted.
    auto subscription = catalog.applications.subscribe([&](const auto&) { ++published; });

    // One two-second period later a second listing runs, and its identical result must not notify
    // subscribers.
    mainQueue.advance(std::chrono::seconds(2));
    workers.runAll();
    mainQueue.runUntilIdle();
    EXPECT_EQ(streams.listings, 2);
    EXPECT_EQ(published, 0) << "unchanged: an open menu stays open";

    // A failed listing publishes an empty list, which differs from the last one and so notifies
    // once.
    streams.streams = std::nullopt;  // the server could not be asked
    mainQueue.advance(std::chrono::seconds(2));
    workers.runAll();
    mainQueue.runUntilIdle();
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(catalog.applications.get().empty());
}

}  // namespace
