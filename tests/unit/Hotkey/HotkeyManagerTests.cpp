/*
 * Runs HotkeyManager against a fake event tap and a manually advanced main queue. A table of
 * scenarios feeds key-down, key-up and flags-changed events through the tap, checks which events
 * are swallowed and which owner callbacks fire, advances time past the hold threshold, and
 * compares the resulting state. Owners may call resetToIdle from inside their callbacks, so
 * re-entrant resets are covered as well. A fixture then covers starting and stopping the tap, a
 * refused tap, a tap the platform disabled, a release already waiting when the hold timer fires,
 * and a hold timer that must not outlive its manager.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Hotkey/HotkeyManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Hotkey/FakeEventTap.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Key codes as the tap delivers them. The combination shortcut in the table is Space with Control
// and Option.
constexpr long long space = 49, keyA = 0, keyB = 11, shiftKey = 56, controlKey = 59, optionKey = 58, fnKey = 63;
constexpr long long capsLockKey = 57, f18Key = 79;
// Modifier masks in the event flags. CTRL_OPT is 0x40000 | 0x80000 = 0xC0000 = 786432, and SHIFT |
// FN is 0x820000 = 8519680, the decimal values the log lines quote.
constexpr std::uint64_t SHIFT = 0x20000, CTRL = 0x40000, OPT = 0x80000, FN = 0x800000, CAPS = 0x10000;
constexpr std::uint64_t CTRL_OPT = CTRL | OPT;
// Whether the manager lets an event through or withholds it.
constexpr auto PASS = EventDisposition::pass;
constexpr auto SWALLOW = EventDisposition::swallow;

// How the owner behaves inside its callbacks.
enum class Owner {
    tracing,       // records the calls
    resetsOnStop,  // like the recording coordinator: resetToIdle() inside every stop
    refusesStart,  // resetToIdle() inside the start (a refused or failed start)
    absent,        // sets no callbacks
};

// One scripted step: deliver an event and compare its disposition and triggered callbacks, advance
// the main queue, or only check. Each optional field is compared only when set, after the step
// runs.
struct Step {
    enum class Kind { event, wait, check } kind;
    KeyEvent event{};
    EventDisposition expected = PASS;
    std::vector<std::string> calls{};
    int waitMilliseconds = 0;
    std::optional<HotkeyState> state{};
    std::optional<bool> keyDown{};
    std::optional<std::size_t> pendingHolds{};
};

// down, up and flagsTo build event steps. calls lists the callback names expected from that one
// event, in order.
Step down(long long key, std::uint64_t flags, EventDisposition expected, std::vector<std::string> calls = {}) {
    return {Step::Kind::event, {KeyEventType::keyDown, key, flags}, expected, std::move(calls)};
}
Step up(long long key, std::uint64_t flags, EventDisposition expected, std::vector<std::string> calls = {}) {
    return {Step::Kind::event, {KeyEventType::keyUp, key, flags}, expected, std::move(calls)};
}
Step flagsTo(long long key, std::uint64_t flags, EventDisposition expected, std::vector<std::string> calls = {}) {
    return {Step::Kind::event, {KeyEventType::flagsChanged, key, flags}, expected, std::move(calls)};
}
// A wait step advances the manual main queue, which runs a hold timer that comes due. stateAfter
// is then checked.
Step wait(int milliseconds, std::optional<HotkeyState> stateAfter = std::nullopt) {
    Step step{Step::Kind::wait};
    step.waitMilliseconds = milliseconds;
    step.state = stateAfter;
    return step;
}
// pendingHolds is the queue's delayed-task count. In the table it is 1 right after a starting
// press and 0 once the key is released or recording stops.
Step expectNow(HotkeyState state, bool keyDown, std::optional<std::size_t> pendingHolds = std::nullopt) {
    Step step{Step::Kind::check};
    step.state = state;
    step.keyDown = keyDown;
    step.pendingHolds = pendingHolds;
    return step;
}

// recording(false) is tap-to-toggle recording, and recording(true) is hold recording, entered once
// the threshold passes with the key still down.
const HotkeyState idle = HotkeyState::idle();
const HotkeyState tapRecording = HotkeyState::recording(false);
const HotkeyState holdRecording = HotkeyState::recording(true);
const HotkeyState transcribing = HotkeyState::transcribing();

// mode is the text stored under hotkeyMode, "standard" or "capsLock". threshold, when set, is
// stored in seconds as doubleTapThreshold; otherwise the default applies.
struct Scenario {
    std::string name;
    std::string mode;  // stored "hotkeyMode" text
    HotkeyTrigger trigger;
    std::vector<Step> steps;
    HotkeyState finalState;
    bool finalKeyDown;
    Owner owner = Owner::tracing;
    bool learnMode = false;
    std::optional<double> threshold{};
    std::vector<std::string> logged{};  // fragments that must appear in the log
};

// The rows pin down timing as well. In the second row 299 ms still leaves tap recording and the
// next 1 ms switches to hold, so the default threshold is 300 ms, while a stored 0.5 moves it to
// 500 ms. Device bits such as 0x0108 in the flags do not prevent a match, but the Caps Lock bit
// does.
std::vector<Scenario> scenarios() {
    // The modifier-only triggers carry key code 0 with their modifiers. In the table they match on
    // the flags, and any key pressed while exactly those modifiers are held also counts.
    const HotkeyTrigger combination{space, CTRL_OPT};
    const HotkeyTrigger shiftFn{0, SHIFT | FN};
    const HotkeyTrigger controlOption{0, CTRL_OPT};
    // In Caps Lock mode the stored trigger is F18 with no modifiers. The physical Caps Lock key
    // drives it through lock-state changes, lock on as the press and lock off as the release.
    const HotkeyTrigger capsLock{f18Key, 0};
    return {
        {.name = "combination: a short press toggles, the second key-down stops, a press while transcribing is ignored",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW, {"start"}), expectNow(tapRecording, true, 1),
                   up(space, CTRL_OPT, SWALLOW, {"mode(true)"}), expectNow(tapRecording, false, 0),
                   wait(1000, tapRecording), down(space, CTRL_OPT, SWALLOW, {"stop"}), expectNow(transcribing, true, 0),
                   up(space, CTRL_OPT, SWALLOW), expectNow(transcribing, false), down(space, CTRL_OPT, SWALLOW),
                   up(space, CTRL_OPT, SWALLOW)},
         .finalState = transcribing,
         .finalKeyDown = false,
         .owner = Owner::tracing,
         .learnMode = false,
         .threshold = std::nullopt,
         .logged = {"Hotkey matched! keyCode=49, modifiers=786432", "Recording started; waiting for hold threshold",
                    "Short press released; continuing in tap-to-toggle mode", "Stopping recording (tap-to-toggle mode)",
                    "Ignoring hotkey while transcribing"}},

        {.name = "combination held past the threshold: repeats do nothing, the release stops",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW, {"start"}), down(space, CTRL_OPT, SWALLOW), wait(299, tapRecording),
                   wait(1, holdRecording), down(space, CTRL_OPT, SWALLOW), up(space, CTRL_OPT, SWALLOW, {"stop"})},
         .finalState = transcribing,
         .finalKeyDown = false,
         .owner = Owner::tracing,
         .learnMode = false,
         .threshold = std::nullopt,
         .logged = {"Hold mode activated after press duration threshold", "Stopping recording (hold mode release)"}},

        {.name = "the hold threshold is read from the settings at the press",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW, {"start"}), wait(499, tapRecording), wait(1, holdRecording)},
         .finalState = holdRecording,
         .finalKeyDown = true,
         .owner = Owner::tracing,
         .learnMode = false,
         .threshold = 0.5},

        {.name = "owner resets on stop: an auto-repeated key-down after the stopping press starts a new recording",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW, {"start"}), up(space, CTRL_OPT, SWALLOW, {"mode(true)"}),
                   down(space, CTRL_OPT, SWALLOW, {"stop"}), expectNow(idle, false, 0),
                   down(space, CTRL_OPT, SWALLOW, {"start"})},
         .finalState = tapRecording,
         .finalKeyDown = true,
         .owner = Owner::resetsOnStop},

        {.name = "owner refuses the start from inside the callback: nothing is changed afterwards",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW, {"start"}), expectNow(idle, false, 0), up(space, CTRL_OPT, SWALLOW),
                   wait(1000, idle)},
         .finalState = idle,
         .finalKeyDown = false,
         .owner = Owner::refusesStart},

        {.name = "combination released modifier first: the key-up passes, hold mode follows, the next matching key-up "
                 "stops",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW, {"start"}), flagsTo(controlKey, OPT, PASS), up(space, OPT, PASS),
                   expectNow(tapRecording, true), wait(300, holdRecording), flagsTo(controlKey, CTRL_OPT, PASS),
                   down(space, CTRL_OPT, SWALLOW), up(space, CTRL_OPT, SWALLOW, {"stop"})},
         .finalState = transcribing,
         .finalKeyDown = false},

        {.name = "events that do not match pass untouched; device bits do not matter, the Caps Lock bit does",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL, PASS), down(keyA, CTRL_OPT, PASS), flagsTo(optionKey, CTRL_OPT, PASS),
                   down(space, CTRL_OPT | CAPS, PASS), up(space, CTRL_OPT | CAPS, PASS), expectNow(idle, false),
                   down(space, CTRL_OPT | 0x0108, SWALLOW, {"start"})},
         .finalState = tapRecording,
         .finalKeyDown = true},

        {.name = "callbacks not set: a stop without owner stays transcribing",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, SWALLOW), up(space, CTRL_OPT, SWALLOW), down(space, CTRL_OPT, SWALLOW)},
         .finalState = transcribing,
         .finalKeyDown = true,
         .owner = Owner::absent},

        {.name = "modifier-only (Shift with Fn) tapped: releasing is no release; after the threshold the next "
                 "differing flags "
                 "change stops and is withheld",
         .mode = "standard",
         .trigger = shiftFn,
         .steps = {flagsTo(fnKey, FN, PASS), flagsTo(shiftKey, SHIFT | FN, SWALLOW, {"start"}),
                   flagsTo(shiftKey, FN, PASS), flagsTo(fnKey, 0, PASS), expectNow(tapRecording, true),
                   wait(300, holdRecording), flagsTo(shiftKey, SHIFT, SWALLOW, {"stop"}), flagsTo(shiftKey, 0, PASS)},
         .finalState = transcribing,
         .finalKeyDown = false,
         .owner = Owner::tracing,
         .learnMode = false,
         .threshold = std::nullopt,
         .logged = {"Hotkey matched via flagsChanged! modifiers=8519680",
                    "Stopping recording (modifier release in hold mode)"}},

        {.name = "modifier-only held: releasing either key stops",
         .mode = "standard",
         .trigger = shiftFn,
         .steps = {flagsTo(shiftKey, SHIFT, PASS), flagsTo(fnKey, SHIFT | FN, SWALLOW, {"start"}),
                   wait(300, holdRecording), flagsTo(fnKey, SHIFT, SWALLOW, {"stop"}), flagsTo(shiftKey, 0, PASS)},
         .finalState = transcribing,
         .finalKeyDown = false},

        {.name = "modifier-only: any key pressed while exactly the modifiers are held is the shortcut",
         .mode = "standard",
         .trigger = controlOption,
         .steps = {flagsTo(controlKey, CTRL, PASS), flagsTo(optionKey, CTRL_OPT, SWALLOW, {"start"}),
                   down(keyA, CTRL_OPT, SWALLOW), up(keyA, CTRL_OPT, SWALLOW, {"mode(true)"}),
                   down(keyB, CTRL_OPT, SWALLOW, {"stop"}), up(keyB, CTRL_OPT, SWALLOW), down(keyB, CTRL, PASS)},
         .finalState = transcribing,
         .finalKeyDown = false},

        {.name = "Caps Lock mode, F18: repeats withheld, tap toggles, other keys and F18's flags changes pass",
         .mode = "capsLock",
         .trigger = capsLock,
         .steps = {down(f18Key, 0, SWALLOW, {"start"}), down(f18Key, 0, SWALLOW),
                   up(f18Key, 0, SWALLOW, {"mode(true)"}), wait(1000, tapRecording),
                   down(f18Key, SHIFT, SWALLOW, {"stop"}), up(f18Key, 0, SWALLOW), flagsTo(f18Key, 0, PASS),
                   down(space, 0, PASS), flagsTo(shiftKey, SHIFT, PASS)},
         .finalState = transcribing,
         .finalKeyDown = false,
         .owner = Owner::tracing,
         .learnMode = false,
         .threshold = std::nullopt,
         .logged = {"Caps Lock mode matched event type=10 keyCode=79 flags=0x0",
                    "Caps Lock mode matched event type=10 keyCode=79 flags=0x20000"}},

        {.name = "Caps Lock mode, F18 held: the release stops",
         .mode = "capsLock",
         .trigger = capsLock,
         .steps = {down(f18Key, 0, SWALLOW, {"start"}), wait(300, holdRecording), up(f18Key, 0, SWALLOW, {"stop"})},
         .finalState = transcribing,
         .finalKeyDown = false},

        {.name = "Caps Lock mode, the physical key: lock on is the press, lock off the release; its key events are "
                 "withheld",
         .mode = "capsLock",
         .trigger = capsLock,
         .steps = {flagsTo(capsLockKey, CAPS, SWALLOW, {"start"}), down(capsLockKey, CAPS, SWALLOW),
                   up(capsLockKey, CAPS, SWALLOW), flagsTo(capsLockKey, CAPS, SWALLOW),
                   flagsTo(capsLockKey, 0, SWALLOW, {"mode(true)"}), flagsTo(capsLockKey, CAPS, SWALLOW, {"stop"}),
                   flagsTo(capsLockKey, 0, SWALLOW)},
         .finalState = transcribing,
         .finalKeyDown = false,
         .owner = Owner::tracing,
         .learnMode = false,
         .threshold = std::nullopt,
         .logged = {"Caps Lock mode matched event type=12 keyCode=57 flags=0x10000"}},

        {.name =
             "Caps Lock mode: lock changes while F18 holds the shortcut, and a repeated lock state, neither press nor "
             "release",
         .mode = "capsLock",
         .trigger = capsLock,
         .steps = {down(f18Key, 0, SWALLOW, {"start"}), flagsTo(capsLockKey, CAPS, SWALLOW),
                   up(f18Key, 0, SWALLOW, {"mode(true)"}), flagsTo(capsLockKey, CAPS, SWALLOW),
                   flagsTo(capsLockKey, 0, SWALLOW)},
         .finalState = tapRecording,
         .finalKeyDown = false},

        {.name = "Caps Lock mode, owner resets on stop: the source is cleared, the key-up does nothing, a repeat "
                 "starts anew",
         .mode = "capsLock",
         .trigger = capsLock,
         .steps = {down(f18Key, 0, SWALLOW, {"start"}), up(f18Key, 0, SWALLOW, {"mode(true)"}),
                   down(f18Key, 0, SWALLOW, {"stop"}), expectNow(idle, false, 0), down(f18Key, 0, SWALLOW, {"start"}),
                   up(f18Key, 0, SWALLOW, {"mode(true)"}), down(f18Key, 0, SWALLOW, {"stop"}), up(f18Key, 0, SWALLOW)},
         .finalState = idle,
         .finalKeyDown = false,
         .owner = Owner::resetsOnStop},

        {.name = "Caps Lock mode, physical key with a refused start: the next lock-off does not release",
         .mode = "capsLock",
         .trigger = capsLock,
         .steps = {flagsTo(capsLockKey, CAPS, SWALLOW, {"start"}), expectNow(idle, false, 0),
                   flagsTo(capsLockKey, 0, SWALLOW), flagsTo(capsLockKey, CAPS, SWALLOW, {"start"})},
         .finalState = idle,
         .finalKeyDown = false,
         .owner = Owner::refusesStart},

        {.name = "learn mode: every event passes and nothing changes",
         .mode = "standard",
         .trigger = combination,
         .steps = {down(space, CTRL_OPT, PASS), up(space, CTRL_OPT, PASS), flagsTo(controlKey, CTRL, PASS),
                   wait(1000, idle)},
         .finalState = idle,
         .finalKeyDown = false,
         .owner = Owner::tracing,
         .learnMode = true},
    };
}

class HotkeyScenarios : public ::testing::TestWithParam<Scenario> {};

// Each scenario builds fresh settings, queue, tap factory and manager, so no state carries over
// between rows.
TEST_P(HotkeyScenarios, FollowsTheStateTable) {
    const Scenario& scenario = GetParam();
    ScopedLogCapture log;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings(defaults, loginItem);
    // The scenario's settings are written to the defaults before start() installs the tap.
    defaults.setString(SettingsKey::hotkeyMode, scenario.mode);
    defaults.setInteger(SettingsKey::hotkeyKeyCode, scenario.trigger.keyCode);
    defaults.setInteger(SettingsKey::hotkeyModifiers, scenario.trigger.modifiers);
    if (scenario.threshold) defaults.setReal(SettingsKey::doubleTapThreshold, *scenario.threshold);
    // In learn mode every event passes, nothing changes, and only the start line is logged, as
    // checked at the end.
    settings.isLearnModeActive = scenario.learnMode;
    ManualMainQueue mainQueue;
    FakeEventTapFactory taps;
    HotkeyManager monitor(settings, taps, mainQueue);

    std::vector<std::string> calls;
    // Owner::absent leaves every callback unset, so the manager must run its transitions with no
    // owner at all.
    if (scenario.owner != Owner::absent) {
        // The callbacks capture monitor by reference and may call resetToIdle() while the manager
        // is still handling the event that fired them.
        monitor.onStartRecording = [&] {
            calls.push_back("start");
            if (scenario.owner == Owner::refusesStart) monitor.resetToIdle();
        };
        monitor.onRecordingModeChanged = [&](bool tapMode) {
            calls.push_back(std::string("mode(") + (tapMode ? "true" : "false") + ")");
        };
        monitor.onStopRecording = [&] {
            calls.push_back("stop");
            if (scenario.owner == Owner::resetsOnStop) monitor.resetToIdle();
        };
    }
    monitor.start();
    // Every row needs an installed tap, so a failed start stops the row here.
    ASSERT_TRUE(monitor.isRunning());

    for (std::size_t index = 0; index < scenario.steps.size(); ++index) {
        const Step& step = scenario.steps[index];
        // Failures are tagged with the 1-based step number.
        SCOPED_TRACE("step " + std::to_string(index + 1));
        switch (step.kind) {
            case Step::Kind::event: {
                // calls is cleared before each event, so only the callbacks fired by this event
                // are compared.
                calls.clear();
                // deliver hands the event to the installed tap and returns the manager's
                // disposition.
                EXPECT_EQ(taps.deliver(step.event), step.expected);
                EXPECT_EQ(calls, step.calls);
                break;
            }
            case Step::Kind::wait: mainQueue.advance(milliseconds(step.waitMilliseconds)); break;
            // A check step does nothing itself; only its optional fields below are compared.
            case Step::Kind::check: break;
        }
        if (step.state) {
            // States are compared through description(), so a mismatch prints readable text.
            EXPECT_EQ(monitor.state().description(), step.state->description());
        }
        if (step.keyDown) {
            EXPECT_EQ(monitor.isKeyDown(), *step.keyDown);
        }
        if (step.pendingHolds) {
            EXPECT_EQ(mainQueue.delayedCount(), *step.pendingHolds);
        }
    }
    // The final state and key flag are checked for every row, whether or not a step checked them
    // earlier.
    EXPECT_EQ(monitor.state().description(), scenario.finalState.description());
    EXPECT_EQ(monitor.isKeyDown(), scenario.finalKeyDown);
    // Each logged fragment only has to appear somewhere in the captured log.
    for (const auto& fragment : scenario.logged) EXPECT_TRUE(log.contains(fragment)) << fragment;
    if (scenario.learnMode) {
        auto lines = log.lines();
        EXPECT_EQ(lines.size(), 1u) << "only the start line";
    }
}

// ValuesIn takes the table built by scenarios(), and names come from the index, as in the other
// suites.
INSTANTIATE_TEST_SUITE_P(StateTable, HotkeyScenarios, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return "scenario" + std::to_string(info.index + 1);
                         });

// Declaration order builds settings, queue and tap factory before monitor, and destroys monitor
// first.
struct MonitorFixture : ::testing::Test {
    ScopedLogCapture log;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    ManualMainQueue mainQueue;
    FakeEventTapFactory taps;
    HotkeyManager monitor{settings, taps, mainQueue};
};

TEST_F(MonitorFixture, StartTwiceKeepsTheFirstTapAndStopKeepsTheState) {
    settings.setStandardHotkey(space, CTRL_OPT);
    monitor.start();
    monitor.start();
    // The second start is skipped before any tap is created, so only one creation is counted.
    EXPECT_EQ(taps.creationAttempts, 1);
    EXPECT_TRUE(log.contains("Hotkey manager already started, skipping"));
    EXPECT_TRUE(
        log.contains("Hotkey manager started with hotkey: mode=standard, keyCode=49, modifiers=786432 (0xc0000)"));
    ASSERT_NE(taps.current, nullptr);
    EXPECT_TRUE(taps.current->enabled);

    // One key-down starts a tap recording. stop() below removes the tap without resetting that
    // state or the key flag.
    taps.deliver({KeyEventType::keyDown, space, CTRL_OPT});
    monitor.stop();
    EXPECT_EQ(taps.current, nullptr);
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(log.contains("Hotkey manager stopped"));
    EXPECT_EQ(monitor.state(), HotkeyState::recording(false));
    EXPECT_TRUE(monitor.isKeyDown());

    // A restart installs a tap for the shortcut stored now.
    settings.setCapsLockHotkey();
    // start() reads the shortcut stored at the time it runs. Caps Lock mode installs F18 with no
    // modifiers and the capsLockMode flag.
    monitor.start();
    ASSERT_TRUE(taps.lastShortcut);
    EXPECT_TRUE(taps.lastShortcut->capsLockMode);
    EXPECT_EQ(taps.lastShortcut->keyCode, f18Key);
    EXPECT_EQ(taps.lastShortcut->modifiers, 0);
    EXPECT_TRUE(log.contains("Hotkey manager started with hotkey: mode=capsLock, keyCode=79, modifiers=0 (0x0)"));
}

TEST_F(MonitorFixture, RefusedTapIsLoggedAndTheNextStartTriesAgain) {
    taps.refuse = true;
    // A refused tap leaves the manager not running, so a later start is not skipped as a second
    // start.
    monitor.start();
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(log.contains("[ERROR] [Hotkey]"));
    EXPECT_TRUE(log.contains("Failed to create event tap. Accessibility permission may be required."));
    taps.refuse = false;
    // The retry makes a second creation attempt, which succeeds.
    monitor.start();
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_EQ(taps.creationAttempts, 2);
}

TEST_F(MonitorFixture, TapDisabledByThePlatformIsReEnabledAndTheNoticePasses) {
    monitor.start();
    // Both kinds of disable notice are handled the same way.
    for (auto type : {KeyEventType::tapDisabledByTimeout, KeyEventType::tapDisabledByUserInput}) {
        taps.current->enabled = false;
        // The notice passes through and the tap is enabled again. The shortcut state stays idle.
        EXPECT_EQ(taps.current->deliver({type, 0, 0}), PASS);
        EXPECT_TRUE(taps.current->enabled);
    }
    EXPECT_TRUE(log.contains("Event tap was disabled, re-enabled"));
    EXPECT_EQ(monitor.state(), HotkeyState::idle());
}

TEST_F(MonitorFixture, AReleaseThatArrivedBeforeTheHoldDeadlineDecidesFirst) {
    // The main thread was busy starting the recording: the release is waiting in the
    // tap when the hold timer fires.
    settings.setStandardHotkey(space, CTRL_OPT);
    std::vector<bool> modeChanges;
    monitor.onRecordingModeChanged = [&](bool tapToggle) { modeChanges.push_back(tapToggle); };
    monitor.start();
    taps.deliver({KeyEventType::keyDown, space, CTRL_OPT});
    // The key-up is queued in the tap but not delivered, standing for a release the main thread
    // has not handled yet.
    taps.current->pending.push_back({KeyEventType::keyUp, space, CTRL_OPT});
    // When the hold timer fires, the waiting release wins: the mode changes once to tap-to-toggle,
    // and hold mode is never logged.
    mainQueue.advance(seconds(1));
    EXPECT_EQ(monitor.state(), HotkeyState::recording(false));
    EXPECT_EQ(modeChanges, std::vector<bool>{true});
    EXPECT_FALSE(log.contains("Hold mode activated"));
}

// The manager shares the fixture's queue, which outlives it.
TEST_F(MonitorFixture, PendingHoldActivationDiesWithTheMonitor) {
    {
        HotkeyManager shortLived(settings, taps, mainQueue);
        shortLived.start();
        taps.deliver({KeyEventType::keyDown, space, CTRL_OPT});
        // The press scheduled the hold timer on the shared queue.
        EXPECT_EQ(mainQueue.delayedCount(), 1u);
    }
    // Destroying the manager removed its delayed task from the queue.
    EXPECT_EQ(mainQueue.delayedCount(), 0u);
    mainQueue.advance(seconds(1));  // nothing may run on the destroyed monitor
}

}  // namespace
