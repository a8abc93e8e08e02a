/*
 * Tests AudioDeviceManager against a fake device catalog and fake capture engines, with a
 * ManualMainQueue and captured logs. The device list is published on the main queue, not during
 * construction, and starts with the system default. choose resolves a setting into an
 * InputDeviceChoice of setting, uid and optional device id, with exactly one catalog query.
 * configure points an engine at a choice without asking the catalog again. chooseAgain re-resolves
 * an earlier choice and replaces only a default whose device is gone. Selection failures are
 * thrown as AudioDeviceError, each with a kind and user-facing text.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "Audio/AudioDeviceError.h"
#include "Audio/AudioDeviceManager.h"
#include "doubles/Audio/FakeAudioCapture.h"
#include "doubles/Audio/FakeAudioDeviceCatalog.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

class AudioDeviceManagerTest : public ::testing::Test {
protected:
    // Ids 8, 9 and 10 each lack one thing: input, a name, or a uid. The listing test shows that
    // all three are left out.
    AudioDeviceManagerTest() {
        catalog.setDevices({
            {.id = 7, .uid = "alsa_input.usb-mic", .name = "USB Microphone", .hasInput = true},
            {.id = 8, .uid = "speakers.monitor", .name = "Monitor of Speakers", .hasInput = false},
            {.id = 9, .uid = "alsa_input.nameless", .name = "", .hasInput = true},
            {.id = 10, .uid = "", .name = "No identifier", .hasInput = true},
            {.id = 11, .uid = "virtualmic", .name = "Virtual Microphone", .hasInput = true},
        });
    }

    ScopedLogCapture logs;
    ManualMainQueue mainQueue;
    FakeAudioDeviceCatalog catalog;
    FakeAudioCaptureEngineFactory engines;
};

// The expected default device entry that every published list begins with.
const AudioDevice systemDefault{"system", "System Default", "System Default"};

}  // namespace

TEST_F(AudioDeviceManagerTest, ListsRecordingDevicesWithNameAndIdentifierAfterTheDefault) {
    AudioDeviceManager manager(catalog, mainQueue);
    // The catalog has not been listed after construction; the list arrives only when the main
    // queue runs.
    EXPECT_EQ(catalog.listCount(), 0) << "the sound server is not asked while the program starts";
    EXPECT_TRUE(manager.devices.get().empty()) << "published on the main queue, not at once";
    mainQueue.runUntilIdle();

    // The default comes first, then the remaining devices in catalog order: 7 and 11, the only
    // ones with input, a name and a uid.
    std::vector<AudioDevice> expected{
        systemDefault,
        {"alsa_input.usb-mic", "USB Microphone", "alsa_input.usb-mic"},
        {"virtualmic", "Virtual Microphone", "virtualmic"},
    };
    EXPECT_EQ(manager.devices.get(), expected);
}

// Each catalog failure and an empty catalog all leave only the default. The two failures must also
// log an error that names the source file and the failed step.
TEST_F(AudioDeviceManagerTest, AFailedQueryOrNoDeviceLeavesTheDefaultAlone) {
    struct Case {
        std::optional<AudioDeviceCatalog::Failure> failure;
        const char* logged;
    };
    const Case cases[] = {
        {AudioDeviceCatalog::Failure::listSize, "Failed to get audio device list size"},
        {AudioDeviceCatalog::Failure::deviceIDs, "Failed to get audio device IDs"},
        {std::nullopt, nullptr},
    };
    for (const auto& test : cases) {
        // A fresh catalog per case keeps one case's failure from carrying into the next.
        FakeAudioDeviceCatalog failing;
        if (test.failure) {
            failing.setFailure(test.failure);
        } else {
            failing.setDevices({});
        }
        AudioDeviceManager manager(failing, mainQueue);
        mainQueue.runUntilIdle();
        EXPECT_EQ(manager.devices.get(), std::vector<AudioDevice>{systemDefault});
        if (test.logged) {
            EXPECT_TRUE(logs.contains(std::string("[ERROR] [Audio] ") + "AudioDeviceManager.cpp"));
            EXPECT_TRUE(logs.contains(test.logged));
        }
    }
}

// Each of the two updates publishes, giving a count of 2, and the list from the later catalog is
// what remains.
TEST_F(AudioDeviceManagerTest, TheLaterOfTwoQuickUpdatesWins) {
    AudioDeviceManager manager(catalog, mainQueue);
    mainQueue.runUntilIdle();
    int publications = 0;
    auto subscription = manager.devices.subscribe([&](const auto&) { ++publications; });

    manager.updateDevices();
    catalog.setDevices({{.id = 3, .uid = "late", .name = "Late Microphone", .hasInput = true}});
    manager.updateDevices();
    mainQueue.runUntilIdle();

    EXPECT_EQ(publications, 2);
    EXPECT_EQ(manager.devices.get(), (std::vector<AudioDevice>{systemDefault, {"late", "Late Microphone", "late"}}));
}

// A choice asks the server once (the default, or the list); pointing an engine at it
// asks nothing more, so that it can be asked off the main thread before the start.
TEST_F(AudioDeviceManagerTest, AChoiceNamesTheDeviceAndTheEngineRecordsItWithoutAskingAgain) {
    struct Case {
        const char* setting;
        std::optional<std::string> serverDefault;
        InputDeviceChoice chosen;
    };
    // The rows cover four outcomes. A uid resolves to its id (virtualmic to 11). A device without
    // input is still chosen (8). "System Default" takes the server's default uid and id (usb-mic,
    // 7). With no server default, "System Default" keeps that uid and has no id.
    const Case cases[] = {
        {"virtualmic", "alsa_input.usb-mic", {"virtualmic", "virtualmic", 11}},
        // Input capability is not checked when selecting.
        {"speakers.monitor", std::nullopt, {"speakers.monitor", "speakers.monitor", 8}},
        {"System Default", "alsa_input.usb-mic", {"System Default", "alsa_input.usb-mic", 7}},
        // A server that cannot say leaves the engine on whatever it takes as default.
        {"System Default", std::nullopt, {"System Default", "System Default", std::nullopt}},
    };
    AudioDeviceManager manager(catalog, mainQueue);
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.setting) + " with the default " + test.serverDefault.value_or("unknown"));
        catalog.setDefaultInput(test.serverDefault);
        int asked = catalog.queryCount();
        auto chosen = manager.choose(test.setting);
        EXPECT_EQ(chosen, test.chosen);
        // Exactly one catalog query per choice; the check after configure shows that configuring
        // adds none.
        EXPECT_EQ(catalog.queryCount(), asked + 1);

        int status = 0;
        auto engine = engines.makeEngine(status);
        manager.configure(*engine, chosen);
        // The engine's device is the chosen id; with no id, the engine's current device is
        // expected to be nullopt.
        EXPECT_EQ(engines.newestEngine()->currentDevice, test.chosen.id);
        EXPECT_EQ(catalog.queryCount(), asked + 1);
    }
}

// What a recording records when it starts anew: the same device while it is there; the
// default now in place of a "System Default" device that went away.
TEST_F(AudioDeviceManagerTest, ChoosingAgainKeepsTheDeviceAndReplacesOnlyAVanishedDefault) {
    // The headset uid with id 12 is not in the catalog, so these choices stand for a device that
    // has gone away.
    const InputDeviceChoice usbAsDefault{"System Default", "alsa_input.usb-mic", 7};
    const InputDeviceChoice headsetAsDefault{"System Default", "alsa_input.headset", 12};
    const InputDeviceChoice headsetChosen{"alsa_input.headset", "alsa_input.headset", 12};
    const InputDeviceChoice unnamedDefault{"System Default", "System Default", std::nullopt};
    struct Case {
        const char* name;
        InputDeviceChoice previous;
        std::optional<std::string> serverDefault;
        InputDeviceChoice next;
    };
    // A default whose device still exists is kept even though the server now names virtualmic. A
    // vanished default is replaced by the current default, or by the unnamed default when the
    // server cannot say. A vanished explicit choice keeps its uid and loses its id. The unnamed
    // default stays unnamed.
    const Case cases[] = {
        {"the default moved on, its device is still there", usbAsDefault, "virtualmic", usbAsDefault},
        {"the default's device went away", headsetAsDefault, "virtualmic", {"System Default", "virtualmic", 11}},
        {"went away, and the server cannot say", headsetAsDefault, std::nullopt, unnamedDefault},
        {"a chosen device that went away stays chosen",
         headsetChosen,
         "virtualmic",
         {"alsa_input.headset", "alsa_input.headset", std::nullopt}},
        {"a default never named stays the server's", unnamedDefault, "virtualmic", unnamedDefault},
    };
    AudioDeviceManager manager(catalog, mainQueue);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        catalog.setDefaultInput(test.serverDefault);
        EXPECT_EQ(manager.chooseAgain(test.previous), test.next);
    }
}

// The four rows cover four failures: an unknown uid, a catalog that fails on device IDs even for a
// listed uid, an engine without an input unit, and a nonzero selection status, which is quoted in
// the text as -5.
TEST_F(AudioDeviceManagerTest, SelectionFailuresCarryTheirTexts) {
    struct Case {
        const char* uid;
        bool hasInputUnit;
        int status;
        bool catalogFails;
        AudioDeviceError::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {.uid = "unplugged",
         .hasInputUnit = true,
         .status = 0,
         .catalogFails = false,
         .kind = AudioDeviceError::Kind::deviceUnavailable,
         .text = "The selected microphone is no longer available."},
        {.uid = "virtualmic",
         .hasInputUnit = true,
         .status = 0,
         .catalogFails = true,
         .kind = AudioDeviceError::Kind::deviceUnavailable,
         .text = "The selected microphone is no longer available."},
        {.uid = "virtualmic",
         .hasInputUnit = false,
         .status = 0,
         .catalogFails = false,
         .kind = AudioDeviceError::Kind::audioUnitUnavailable,
         .text = "The selected microphone could not be opened."},
        {.uid = "virtualmic",
         .hasInputUnit = true,
         .status = -5,
         .catalogFails = false,
         .kind = AudioDeviceError::Kind::couldNotSelectDevice,
         .text = "The selected microphone could not be used (audio server error -5)."},
    };
    for (const auto& test : cases) {
        FakeAudioDeviceCatalog devices;
        devices.setDevices({{.id = 11, .uid = "virtualmic", .name = "Virtual Microphone", .hasInput = true}});
        if (test.catalogFails) devices.setFailure(AudioDeviceCatalog::Failure::deviceIDs);
        AudioDeviceManager manager(devices, mainQueue);
        engines.behaviour.hasInputUnit = test.hasInputUnit;
        engines.behaviour.setCurrentDeviceStatus = test.status;
        int status = 0;
        auto engine = engines.makeEngine(status);
        // Either choose or configure may throw; reaching the next line means neither did.
        try {
            manager.configure(*engine, manager.choose(test.uid));
            ADD_FAILURE() << "no error for " << test.text;
        } catch (const AudioDeviceError& error) {
            EXPECT_EQ(error.kind(), test.kind);
            EXPECT_STREQ(error.what(), test.text);
        }
    }
}

// a and b differ only in their middle field, yet they are unequal and hash as two set members,
// while the repeated a collapses.
TEST(AudioDevice, EqualityAndHashingCoverAllThreeFields) {
    AudioDevice a{"x", "Mic", "x"}, b{"x", "Other name", "x"};
    EXPECT_NE(a, b);
    std::unordered_set<AudioDevice> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(AudioDevice::systemDefault(), systemDefault);
}
