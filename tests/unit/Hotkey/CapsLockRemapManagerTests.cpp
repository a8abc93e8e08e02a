/*
 * Checks CapsLockRemapManager, which keeps one entry mapping Caps Lock to F18 in the keyboard
 * mapping list. One table pins down how ensureRemapEnabled and removeManagedRemap edit that list:
 * other entries keep their order, a Caps Lock entry of another program blocks enabling, and a
 * refused write leaves the list as it was. A second table shows that endCaptureSession counts
 * nested sessions, and that at depth zero it drops the entry unless told to keep it or Caps Lock
 * mode is set. Further tests show the entry put back after wake, session activation and a keymap
 * reload when it is needed, and observers that live exactly as long as the manager.
 */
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

// The entry the manager owns: Caps Lock as source, F18 as destination. Every other entry here
// stands for another program's mapping.
const KeyMappingEntry managed{KeyUsage::capsLock, KeyUsage::f18};
const KeyMappingEntry aToB{0x700000004, 0x700000005};
const KeyMappingEntry leftToRightControl{0x7000000E0, 0x7000000E4};
// A Caps Lock entry with another destination, or with none, counts as a foreign Caps Lock mapping.
const KeyMappingEntry capsToEscape{KeyUsage::capsLock, 0x700000029};
const KeyMappingEntry capsToNothing{KeyUsage::capsLock, std::nullopt};

// Members are built in declaration order, so settings and the fakes exist before keeper takes
// them. keeper, declared last, is destroyed first.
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

// One row of the list table. nullopt in before or after means the mapping has no list at all.
// writes counts write attempts recorded by the fake, including refused ones, and clears counts how
// often the Caps Lock state was cleared.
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

// Each row starts from its own list, runs one operation, and checks the result, the list, the
// write and clear counts, and the log.
TEST_P(MappingListTable, KeepsOrderRefusesConflictsAndTouchesOnlyItsOwnEntry) {
    const ListCase& c = GetParam();
    mapping.entries = c.before;
    // With refuseWrites the fake rejects the write but still records the attempt, which is why
    // refused rows expect one write and an unchanged list.
    mapping.refuseWrites = c.refuseWrites;
    const bool result = c.operation == Operation::ensure ? keeper.ensureRemapEnabled() : keeper.removeManagedRemap();
    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(mapping.entries, c.after);
    EXPECT_EQ(mapping.writes.size(), c.writes);
    // Across the table a clear happens exactly when the call returns true, even when nothing had
    // to be written.
    EXPECT_EQ(mapping.capsLockClears, c.clears);
    auto lines = log.lines();
    if (c.logged.empty()) {
        // The streamed message is only evaluated when the expectation fails, so front() is reached
        // only when lines is not empty.
        EXPECT_TRUE(lines.empty()) << lines.front();
    } else {
        // Rows that log expect exactly one line, so no operation may log twice.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines.front().find(c.logged), std::string::npos) << lines.front();
    }
}

// The first row matches on the line prefix, which shows log lines carry level, category and source
// file. The others match on the message. Removal drops every copy of the entry, and a
// duplicate-holding list needs no write to enable. An absent list counts as empty when enabling,
// but stays absent when nothing is removed.
INSTANTIATE_TEST_SUITE_P(Rules, MappingListTable,
                         ::testing::Values(ListCase{.name = "ensure appends after other entries, in their order",
                                                    .before = List{aToB, leftToRightControl},
                                                    .operation = Operation::ensure,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = List{aToB, leftToRightControl, managed},
                                                    .writes = 1,
                                                    .clears = 1,
                                                    .logged = "[INFO] [Hotkey] CapsLockRemapManager.cpp:"},
                                           ListCase{.name = "remove leaves the other entries in order",
                                                    .before = List{aToB, managed, leftToRightControl},
                                                    .operation = Operation::remove,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = List{aToB, leftToRightControl},
                                                    .writes = 1,
                                                    .clears = 1,
                                                    .logged = "Caps Lock remap removed"},
                                           ListCase{.name = "ensure refuses a Caps Lock mapping of another program",
                                                    .before = List{aToB, capsToEscape},
                                                    .operation = Operation::ensure,
                                                    .refuseWrites = false,
                                                    .expectedResult = false,
                                                    .after = List{aToB, capsToEscape},
                                                    .writes = 0,
                                                    .clears = 0,
                                                    .logged = "Refusing to override an existing Caps Lock key mapping"},
                                           ListCase{.name = "a Caps Lock entry without destination conflicts too",
                                                    .before = List{capsToNothing},
                                                    .operation = Operation::ensure,
                                                    .refuseWrites = false,
                                                    .expectedResult = false,
                                                    .after = List{capsToNothing},
                                                    .writes = 0,
                                                    .clears = 0,
                                                    .logged = "Refusing to override an existing Caps Lock key mapping"},
                                           ListCase{.name = "remove never drops another program's Caps Lock mapping",
                                                    .before = List{capsToEscape},
                                                    .operation = Operation::remove,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = List{capsToEscape},
                                                    .writes = 0,
                                                    .clears = 1,
                                                    .logged = ""},
                                           ListCase{.name = "ensure with the entry present twice adds nothing",
                                                    .before = List{managed, aToB, managed},
                                                    .operation = Operation::ensure,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = List{managed, aToB, managed},
                                                    .writes = 0,
                                                    .clears = 1,
                                                    .logged = ""},
                                           ListCase{.name = "remove drops every copy of the entry",
                                                    .before = List{managed, aToB, managed},
                                                    .operation = Operation::remove,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = List{aToB},
                                                    .writes = 1,
                                                    .clears = 1,
                                                    .logged = "Caps Lock remap removed"},
                                           ListCase{.name = "an absent list counts as empty",
                                                    .before = std::nullopt,
                                                    .operation = Operation::ensure,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = List{managed},
                                                    .writes = 1,
                                                    .clears = 1,
                                                    .logged = "Caps Lock remap enabled"},
                                           ListCase{.name = "remove with nothing of ours only clears the lock",
                                                    .before = std::nullopt,
                                                    .operation = Operation::remove,
                                                    .refuseWrites = false,
                                                    .expectedResult = true,
                                                    .after = std::nullopt,
                                                    .writes = 0,
                                                    .clears = 1,
                                                    .logged = ""},
                                           ListCase{.name = "a refused write when enabling",
                                                    .before = List{aToB},
                                                    .operation = Operation::ensure,
                                                    .refuseWrites = true,
                                                    .expectedResult = false,
                                                    .after = List{aToB},
                                                    .writes = 1,
                                                    .clears = 0,
                                                    .logged = "Failed to enable Caps Lock remap"},
                                           ListCase{.name = "a refused write when removing",
                                                    .before = List{managed},
                                                    .operation = Operation::remove,
                                                    .refuseWrites = true,
                                                    .expectedResult = false,
                                                    .after = List{managed},
                                                    .writes = 1,
                                                    .clears = 0,
                                                    .logged = "Failed to remove Caps Lock remap"}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             // Test names are built from the index because parameter names may
                             // hold only letters, digits and underscores. The name field documents
                             // the row.
                             return "case" + std::to_string(info.index + 1);
                         });

// One row of the depth table. mode is the stored hotkey mode text, and after is the list expected
// when the test starts from {aToB, managed}.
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
    // The depth is set directly, then exactly one session is ended.
    keeper.setCaptureSessionDepth(c.depthBefore);
    keeper.endCaptureSession(c.keepRemap);
    EXPECT_EQ(keeper.captureSessionDepth(), c.depthAfter);
    EXPECT_EQ(mapping.entries, c.after);
}

// The rows show that the depth never goes below 0, and that ending a session with none open still
// applies the removal rule. Either keepRemap or Caps Lock mode is enough to keep the entry.
INSTANTIATE_TEST_SUITE_P(Rules, CaptureSessionDepth,
                         ::testing::Values(DepthCase{.name = "2 -> 1 changes nothing",
                                                     .mode = "standard",
                                                     .depthBefore = 2,
                                                     .keepRemap = false,
                                                     .depthAfter = 1,
                                                     .after = List{aToB, managed}},
                                           DepthCase{.name = "1 -> 0 in standard mode removes",
                                                     .mode = "standard",
                                                     .depthBefore = 1,
                                                     .keepRemap = false,
                                                     .depthAfter = 0,
                                                     .after = List{aToB}},
                                           DepthCase{.name = "1 -> 0 with keepRemap keeps",
                                                     .mode = "standard",
                                                     .depthBefore = 1,
                                                     .keepRemap = true,
                                                     .depthAfter = 0,
                                                     .after = List{aToB, managed}},
                                           DepthCase{.name = "1 -> 0 in Caps Lock mode keeps",
                                                     .mode = "capsLock",
                                                     .depthBefore = 1,
                                                     .keepRemap = false,
                                                     .depthAfter = 0,
                                                     .after = List{aToB, managed}},
                                           DepthCase{.name = "no session open: stays 0, the rule applies",
                                                     .mode = "standard",
                                                     .depthBefore = 0,
                                                     .keepRemap = false,
                                                     .depthAfter = 0,
                                                     .after = List{aToB}}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return "case" + std::to_string(info.index + 1);
                         });

TEST_F(Fixture, NestedCaptureSessionsEndTwoOneZero) {
    mapping.entries = List{};
    // Raising the depth by one stands for opening a capture session.
    keeper.setCaptureSessionDepth(keeper.captureSessionDepth() + 1);
    EXPECT_TRUE(keeper.ensureRemapEnabled());
    keeper.setCaptureSessionDepth(keeper.captureSessionDepth() + 1);
    // The second ensure finds the entry already present, so the write count stays at 1.
    EXPECT_TRUE(keeper.ensureRemapEnabled());
    EXPECT_EQ(mapping.writes.size(), 1u);

    // 2 → 1: the entry stays and nothing is written.
    keeper.endCaptureSession(false);
    EXPECT_EQ(mapping.entries, List{managed});
    EXPECT_EQ(mapping.writes.size(), 1u);
    // 1 → 0 in standard mode without keepRemap removes the entry.
    keeper.endCaptureSession(false);
    EXPECT_EQ(keeper.captureSessionDepth(), 0);
    // The emptied list is an empty list, not an absent one.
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
    // Caps Lock mode needs the entry, so wake puts it back into the empty list.
    sessionEvents.post(SessionEvent::didWake);
    EXPECT_EQ(mapping.entries, List{managed});
    EXPECT_TRUE(log.contains("Verified Caps Lock remap after wake"));

    // replaceExternally notifies the manager's mapping observer, which re-adds the missing entry.
    mapping.replaceExternally(std::nullopt);  // a keymap reload lost the entry
    EXPECT_EQ(mapping.entries, List{managed});
    EXPECT_TRUE(log.contains("Verified Caps Lock remap after keymap reload"));

    settings.setStandardHotkey(49, 0xC0000);
    // Back in standard mode, an open capture session is what makes the entry needed for the
    // session-active event.
    keeper.setCaptureSessionDepth(1);
    sessionEvents.post(SessionEvent::sessionDidBecomeActive);
    EXPECT_TRUE(log.contains("Verified Caps Lock remap after session active"));

    // A reload that brings another program's Caps Lock mapping: refused, not verified.
    mapping.replaceExternally(List{capsToEscape});
    // A foreign Caps Lock mapping blocks the re-add, and the list keeps it untouched.
    EXPECT_EQ(mapping.entries, List{capsToEscape});
    EXPECT_TRUE(log.contains("Refusing to override an existing Caps Lock key mapping"));
    auto lines = log.lines();
    auto isReload = [](const std::string& line) { return line.find("after keymap reload") != std::string::npos; };
    // Only the earlier reload logged a verification. The refused reload logged a refusal instead.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isReload), 1);
}

TEST(CapsLockRemapManager, ObserversEndWithTheKeeper) {
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings(defaults, loginItem);
    FakeKeyboardMapping mapping;
    FakeSessionEvents sessionEvents;
    {
        // Constructing the manager registers exactly one observer with each source.
        CapsLockRemapManager keeper(settings, mapping, sessionEvents);
        EXPECT_EQ(sessionEvents.observerCount(), 1u);
        EXPECT_EQ(mapping.observerCount(), 1u);
    }
    // Leaving the scope unregisters both, so later events have no observer to reach.
    EXPECT_EQ(sessionEvents.observerCount(), 0u);
    EXPECT_EQ(mapping.observerCount(), 0u);
}

}  // namespace
