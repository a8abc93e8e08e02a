/*
 * Tests the permission manager against fake microphone access, accessibility trust, a fake process
 * launcher, activation events and a manual main queue. Each test checks the manager's two
 * permission flags, its completion callbacks and the exact App log lines it writes. The fixture
 * slices captured log lines from a mark, so each check sees only the lines written by one step.
 * Creation and app activation re-read both permissions. A microphone request answers at once when
 * the status is known and otherwise through the main queue. The settings openers launch an
 * installed desktop program or log an error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "App/PermissionManager.h"
#include "doubles/App/FakeAccessibilityTrust.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/App/FakeProcessLauncher.h"
#include "doubles/Audio/FakeMicrophoneAccess.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

struct PermissionFixture : ::testing::Test {
    // Builds the manager from the fixture's doubles, so a test sets the fakes first to choose what
    // creation reads.
    std::unique_ptr<PermissionManager> make() {
        return std::make_unique<PermissionManager>(microphone, accessibility, launcher, activation, queue);
    }
    // Returns the number of lines captured so far, which linesSince then uses as the start of its
    // slice.
    std::size_t mark() { return capture.lines().size(); }
    std::vector<std::string> linesSince(std::size_t mark) {
        auto lines = capture.lines();
        return {lines.begin() + static_cast<long>(mark), lines.end()};
    }
    // Each expected entry is "LEVEL message": the level's tag, the App category and the exact message.
    void expectLines(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The text before the first space is the level and the rest is the message, which must
            // end the line after " - ".
            auto level = expected[i].substr(0, expected[i].find(' '));
            auto message = expected[i].substr(expected[i].find(' ') + 1);
            EXPECT_NE(lines[i].find("] [" + level + "] [App] "), std::string::npos) << lines[i];
            EXPECT_TRUE(lines[i].ends_with(" - " + message)) << lines[i];
        }
    }

    ScopedLogCapture capture;
    ManualMainQueue queue;
    FakeMicrophoneAccess microphone;
    FakeAccessibilityTrust accessibility;
    FakeProcessLauncher launcher;
    FakeApplicationActivation activation;
};

TEST_F(PermissionFixture, CreationChecksEachPermissionAndLogsWhatIsMissing) {
    struct Case {
        RecordPermission microphone;
        bool trusted;
        bool microphoneFlag;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {.microphone = RecordPermission::granted,
         .trusted = true,
         .microphoneFlag = true,
         .expected = {"INFO Accessibility permission granted"}},
        {.microphone = RecordPermission::denied,
         .trusted = false,
         .microphoneFlag = false,
         .expected = {"ERROR Microphone permission denied", "ERROR Accessibility permission not granted"}},
        {.microphone = RecordPermission::undetermined,
         .trusted = true,
         .microphoneFlag = false,
         .expected = {"INFO Accessibility permission granted"}},
        {.microphone = static_cast<RecordPermission>(7),
         .trusted = true,
         .microphoneFlag = false,
         .expected = {"INFO Accessibility permission granted"}},
    };
    // Only a denial gives a microphone line at creation: undetermined and an out-of-range value
    // leave the flag false and log nothing. Accessibility gets one line in every case, INFO when
    // trusted and ERROR when not.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.microphone));
        microphone.permission = c.microphone;
        accessibility.trusted = c.trusted;
        auto before = mark();
        auto manager = make();
        EXPECT_EQ(manager->microphonePermissionGranted.get(), c.microphoneFlag);
        EXPECT_EQ(manager->accessibilityPermissionGranted.get(), c.trusted);
        expectLines(linesSince(before), c.expected);
    }
}

TEST_F(PermissionFixture, ActivationRefreshesBothFlags) {
    auto manager = make();
    ASSERT_TRUE(manager->microphonePermissionGranted.get());
    microphone.permission = RecordPermission::denied;
    accessibility.trusted = false;
    activation.becomeActive();
    EXPECT_FALSE(manager->microphonePermissionGranted.get());
    EXPECT_FALSE(manager->accessibilityPermissionGranted.get());
    // Activating after the reset must not reach the destroyed manager.
    manager.reset();
    activation.becomeActive();  // no longer followed once the manager is gone
}

TEST_F(PermissionFixture, RequestAnswersAtOnceWhenTheAnswerIsKnown) {
    struct Case {
        RecordPermission permission;
        bool answer;
        std::string status;
        std::string line;
    };
    // The status is logged as its number, 2 for granted and 1 for denied, and an out-of-range 9 as
    // it is, with an ERROR line. A denial here is logged as INFO, unlike the ERROR at creation.
    std::vector<Case> cases = {
        {.permission = RecordPermission::granted,
         .answer = true,
         .status = "2",
         .line = "INFO Microphone permission already granted"},
        {.permission = RecordPermission::denied,
         .answer = false,
         .status = "1",
         .line = "INFO Microphone permission denied"},
        {.permission = static_cast<RecordPermission>(9),
         .answer = false,
         .status = "9",
         .line = "ERROR Unknown microphone permission status: 9"},
    };
    for (const auto& c : cases) {
        // The manager is made while granted, so its flag starts true, and the denied and unknown
        // cases show the request itself clearing it.
        microphone.permission = RecordPermission::granted;
        auto manager = make();
        microphone.permission = c.permission;
        auto before = mark();
        std::optional<bool> answered;
        manager->requestMicrophoneAccess([&](bool granted) { answered = granted; });
        ASSERT_TRUE(answered.has_value()) << "called before returning";
        EXPECT_EQ(*answered, c.answer);
        EXPECT_EQ(manager->microphonePermissionGranted.get(), c.answer);
        EXPECT_TRUE(microphone.pending.empty()) << "no prompt";
        expectLines(linesSince(before), {"INFO Current microphone permission status: " + c.status, c.line});
        manager->requestMicrophoneAccess();  // no completion: nothing to call
    }
}

TEST_F(PermissionFixture, UndeterminedRequestAnswersOnTheMainQueue) {
    microphone.permission = RecordPermission::undetermined;
    auto manager = make();
    std::optional<bool> answered;
    auto before = mark();
    manager->requestMicrophoneAccess([&](bool granted) { answered = granted; });
    expectLines(linesSince(before), {"INFO Current microphone permission status: 0",
                                     "INFO Microphone permission not determined, requesting access..."});
    ASSERT_EQ(microphone.pending.size(), 1u);

    std::thread([&] { microphone.answer(true); }).join();  // the platform answers on its own thread
    // Nothing changes on the platform's thread: the flag and the completion both wait until the
    // main queue runs.
    EXPECT_FALSE(answered.has_value());
    EXPECT_FALSE(manager->microphonePermissionGranted.get());
    queue.runUntilIdle();
    EXPECT_EQ(answered, std::optional<bool>(true));
    EXPECT_TRUE(manager->microphonePermissionGranted.get());
    // Starting from before + 2 skips the two lines the request itself wrote, leaving only the
    // completion line.
    expectLines(linesSince(before + 2), {"INFO Microphone permission request completed: granted=true"});
}

TEST_F(PermissionFixture, LateAnswerAfterTheManagerIsGoneStillReachesTheCaller) {
    microphone.permission = RecordPermission::undetermined;
    auto manager = make();
    std::optional<bool> answered;
    manager->requestMicrophoneAccess([&](bool granted) { answered = granted; });
    // The answer arrives after the manager is destroyed. The completion is still called through
    // the queue, but no completion line is logged.
    manager.reset();
    microphone.answer(false);
    queue.runUntilIdle();
    EXPECT_EQ(answered, std::optional<bool>(false));
    EXPECT_FALSE(capture.contains("request completed"));
}

TEST_F(PermissionFixture, SettingsOpenTheFirstInstalledProgramOfTheFixedList) {
    auto manager = make();
    launcher.installed = {{"pavucontrol", "/usr/bin/pavucontrol"}};
    // With only pavucontrol installed, microphone and sound settings both open it at --tab=4.
    manager->openMicrophoneSettings();
    manager->openSystemAudioSettings();
    launcher.installed["gnome-control-center"] = "/usr/bin/gnome-control-center";
    // Once gnome-control-center is installed, it opens accessibility settings as universal-access,
    // and it is chosen over pavucontrol for microphone settings, opening the sound panel.
    manager->openSystemSettings();
    manager->openMicrophoneSettings();
    std::vector<FakeProcessLauncher::Launch> expected = {
        {"/usr/bin/pavucontrol", {"--tab=4"}},
        {"/usr/bin/pavucontrol", {"--tab=4"}},
        {"/usr/bin/gnome-control-center", {"universal-access"}},
        {"/usr/bin/gnome-control-center", {"sound"}},
    };
    EXPECT_EQ(launcher.launches, expected);
}

TEST_F(PermissionFixture, SettingsThatCannotOpenLogOneErrorLine) {
    auto manager = make();
    auto before = mark();
    // Each failure writes exactly one ERROR line: no desktop settings program found, a launch that
    // fails, or neither program installed.
    manager->openSystemSettings();  // nothing installed
    launcher.installed = {{"gnome-control-center", "/usr/bin/gnome-control-center"}};
    launcher.failure = "No such file or directory";
    manager->openMicrophoneSettings();
    // openSystemAudioSettings also returns its reason as text, with the launcher's failure message
    // after "Could not open sound settings: ".
    EXPECT_EQ(manager->openSystemAudioSettings(),
              std::optional<std::string>("Could not open sound settings: No such file or directory"));
    launcher.installed.clear();
    EXPECT_EQ(manager->openSystemAudioSettings(),
              std::optional<std::string>(
                  "Could not open sound settings: neither gnome-control-center nor pavucontrol is installed"))
        << "said in the live window's error row";
    expectLines(linesSince(before),
                {"ERROR Failed to open accessibility settings: No settings application of the desktop was found",
                 "ERROR Failed to open microphone settings: No such file or directory",
                 "ERROR Failed to open sound settings: No such file or directory",
                 "ERROR Failed to open sound settings: neither gnome-control-center nor pavucontrol is installed"});
    // No launch is recorded while the fake is set to fail or has nothing installed.
    EXPECT_TRUE(launcher.launches.empty());
}

}  // namespace
