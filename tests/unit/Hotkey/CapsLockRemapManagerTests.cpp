#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Hotkey/CapsLockRemapManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Hotkey/FakeKeyboardMapping.h"
#include "doubles/Hotkey/FakeSessionEvents.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Settings/FakeUserDefaults.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

using List = std::vector<KeyMappingEntry>;

const KeyMappingEntry managed{KeyUsage::capsLock, KeyUsage::f18};
const KeyMappingEntry aToB{0x700000004, 0x700000005};
const KeyMappingEntry leftToRightControl{0x7000000E0, 0x7000000E4};
const KeyMappingEntry capsToEscape{KeyUsage::capsLock, 0x700000029};
const KeyMappingEntry capsToNothing{KeyUsage::capsLock, std::nullopt};

struct Fixture : ::testing::Test {
    ScopedLogCapture log;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    FakeKeyboardMapping mapping;
    FakeSessionEvents sessionEvents;
    CapsLockRemapManager keeper{settings, mapping, sessionEvents};
};

enum class Operation { ensure, remove };

struct ListCase {
    std::string name;
    std::optional<List> before;
    Operation operation;
    bool refuseWrites;
    bool expectedResult;
    std::optional<List> after;
    std::size_t writes;
    int clears;
    std::string logged;  // empty: nothing logged
};

class MappingListTable : public Fixture, public ::testing::WithParamInterface<ListCase> {};

TEST_P(MappingListTable, KeepsOrderRefusesConflictsAndTouchesOnlyItsOwnEntry) {
    const ListCase& c = GetParam();
    mapping.entries = c.before;
    mapping.refuseWrites = c.refuseWrites;
    const bool result = c.operation == Operation::ensure ? keeper.ensureRemapEnabled() : keeper.removeManagedRemap();
    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(mapping.entries, c.after);
    EXPECT_EQ(mapping.writes.size(), c.writes);
    EXPECT_EQ(mapping.capsLockClears, c.clears);
    auto lines = log.lines();
    if (c.logged.empty()) {
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines.front().find(c.logged), std::string::npos) << lines.front();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MappingListTable,
    ::testing::Values(ListCase{"ensure appends after other entries, in their order", List{aToB, leftToRightControl},
                               Operation::ensure, false, true, List{aToB, leftToRightControl, managed}, 1, 1,
                               "[INFO] [Hotkey] CapsLockRemapManager.cpp:"},
                      ListCase{"remove leaves the other entries in order", List{aToB, managed, leftToRightControl},
                               Operation::remove, false, true, List{aToB, leftToRightControl}, 1, 1,
                               "Caps Lock remap removed"},
                      ListCase{"ensure refuses a Caps Lock mapping of another program", List{aToB, capsToEscape},
                               Operation::ensure, false, false, List{aToB, capsToEscape}, 0, 0,
                               "Refusing to override an existing Caps Lock key mapping"},
                      ListCase{"a Caps Lock entry without destination conflicts too", List{capsToNothing},
                               Operation::ensure, false, false, List{capsToNothing}, 0, 0,
                               "Refusing to override an existing Caps Lock key mapping"},
                      ListCase{"remove never drops another program's Caps Lock mapping", List{capsToEscape},
                               Operation::remove, false, true, List{capsToEscape}, 0, 1, ""},
                      ListCase{"ensure with the entry present twice adds nothing", List{managed, aToB, managed},
                               Operation::ensure, false, true, List{managed, aToB, managed}, 0, 1, ""},
                      ListCase{"remove drops every copy of the entry", List{managed, aToB, managed}, Operation::remove,
                               false, true, List{aToB}, 1, 1, "Caps Lock remap removed"},
                      ListCase{"an absent list counts as empty", std::nullopt, Operation::ensure, false, true,
                               List{managed}, 1, 1, "Caps Lock remap enabled"},
                      ListCase{"remove with nothing of ours only clears the lock", std::nullopt, Operation::remove,
                               false, true, std::nullopt, 0, 1, ""},
                      ListCase{"a refused write when enabling", List{aToB}, Operation::ensure, true, false, List{aToB},
                               1, 0, "Failed to enable Caps Lock remap"},
                      ListCase{"a refused write when removing", List{managed}, Operation::remove, true, false,
                               List{managed}, 1, 0, "Failed to remove Caps Lock remap"}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return "case" + std::to_string(info.index + 1); });

struct DepthCase {
    std::string name;
    std::string mode;
    int depthBefore;
    bool keepRemap;
    int depthAfter;
    std::optional<List> after;  // the list, starting from {aToB, managed}
};

class CaptureSessionDepth : public Fixture, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(CaptureSessionDepth, OnlyTheLastEndAppliesTheKeepRule) {
    const DepthCase& c = GetParam();
    defaults.setString(SettingsKey::hotkeyMode, c.mode);
    mapping.entries = List{aToB, managed};
    keeper.setCaptureSessionDepth(c.depthBefore);
    keeper.endCaptureSession(c.keepRemap);
    EXPECT_EQ(keeper.captureSessionDepth(), c.depthAfter);
    EXPECT_EQ(mapping.entries, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CaptureSessionDepth,
    ::testing::Values(DepthCase{"2 -> 1 changes nothing", "standard", 2, false, 1, List{aToB, managed}},
                      DepthCase{"1 -> 0 in standard mode removes", "standard", 1, false, 0, List{aToB}},
                      DepthCase{"1 -> 0 with keepRemap keeps", "standard", 1, true, 0, List{aToB, managed}},
                      DepthCase{"1 -> 0 in Caps Lock mode keeps", "capsLock", 1, false, 0, List{aToB, managed}},
                      DepthCase{"no session open: stays 0, the rule applies", "standard", 0, false, 0, List{aToB}}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return "case" + std::to_string(info.index + 1); });

TEST_F(Fixture, NestedCaptureSessionsEndTwoOneZero) {
    mapping.entries = List{};
    keeper.setCaptureSessionDepth(keeper.captureSessionDepth() + 1);
    EXPECT_TRUE(keeper.ensureRemapEnabled());
    keeper.setCaptureSessionDepth(keeper.captureSessionDepth() + 1);
    EXPECT_TRUE(keeper.ensureRemapEnabled());
    EXPECT_EQ(mapping.writes.size(), 1u);

    keeper.endCaptureSession(false);
    EXPECT_EQ(mapping.entries, List{managed});
    EXPECT_EQ(mapping.writes.size(), 1u);
    keeper.endCaptureSession(false);
    EXPECT_EQ(keeper.captureSessionDepth(), 0);
    EXPECT_EQ(mapping.entries, List{});
}

TEST_F(Fixture, ReappliesAfterWakeSessionActivationAndKeymapReloadOnlyWhenNeeded) {
    mapping.entries = List{};
    // Standard mode without a capture session: nothing is done and nothing is logged.
    sessionEvents.post(SessionEvent::didWake);
    mapping.replaceExternally(List{});
    EXPECT_TRUE(mapping.writes.empty());
    EXPECT_EQ(mapping.capsLockClears, 0);
    EXPECT_TRUE(log.lines().empty());

    settings.setCapsLockHotkey();
    sessionEvents.post(SessionEvent::didWake);
    EXPECT_EQ(mapping.entries, List{managed});
    EXPECT_TRUE(log.contains("Verified Caps Lock remap after wake"));

    mapping.replaceExternally(std::nullopt);  // a keymap reload lost the entry
    EXPECT_EQ(mapping.entries, List{managed});
    EXPECT_TRUE(log.contains("Verified Caps Lock remap after keymap reload"));

    settings.setStandardHotkey(49, 0xC0000);
    keeper.setCaptureSessionDepth(1);
    sessionEvents.post(SessionEvent::sessionDidBecomeActive);
    EXPECT_TRUE(log.contains("Verified Caps Lock remap after session active"));

    // A reload that brings another program's Caps Lock mapping: refused, not verified.
    mapping.replaceExternally(List{capsToEscape});
    EXPECT_EQ(mapping.entries, List{capsToEscape});
    EXPECT_TRUE(log.contains("Refusing to override an existing Caps Lock key mapping"));
    auto lines = log.lines();
    auto isReload = [](const std::string& line) { return line.find("after keymap reload") != std::string::npos; };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isReload), 1);
}

TEST(CapsLockRemapManager, ObserversEndWithTheKeeper) {
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings(defaults, loginItem);
    FakeKeyboardMapping mapping;
    FakeSessionEvents sessionEvents;
    {
        CapsLockRemapManager keeper(settings, mapping, sessionEvents);
        EXPECT_EQ(sessionEvents.observerCount(), 1u);
        EXPECT_EQ(mapping.observerCount(), 1u);
    }
    EXPECT_EQ(sessionEvents.observerCount(), 0u);
    EXPECT_EQ(mapping.observerCount(), 0u);
}

}  // namespace
