/*
 * Tests turning a live-audio mode into its stored string and back, how a configuration builds its
 * display name, and how LiveAudioPreferences reads and writes a configuration through an
 * INI-backed defaults store. The SettingsFile fixture gives each test its own temporary folder, so
 * each test starts without a settings file and earlier tests leave nothing behind. Stored values
 * that are missing or cannot be read are expected to fall back to the microphone mode.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Linux/Xdg/IniUserDefaults.h"
#include "LiveAudio/LiveAudioConfiguration.h"
#include "LiveAudio/LiveAudioPreferences.h"

using namespace tandrel;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    SettingsFile() {
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a writable
        // buffer; std::string::data() is writable, and the same string then holds the created
        // folder's name.
        std::string pattern = (std::filesystem::temp_directory_path() / "tandrel-live-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    // remove_all takes the folder together with any Tandrel.conf a test wrote into it.
    ~SettingsFile() override { std::filesystem::remove_all(folder_); }

    // The file does not exist until a test writes it, and NothingStoredReadsAsTheMicrophone
    // depends on that.
    std::filesystem::path file() const { return folder_ / "Tandrel.conf"; }

    std::filesystem::path folder_;
};

// Every mode must survive rawValue followed by liveAudioModeFromRawValue. A differently
// capitalised spelling and the empty string give nullopt rather than being mapped to some mode.
TEST(LiveAudioMode, RawValuesRoundTripAndOthersFail) {
    EXPECT_EQ(allLiveAudioModes.size(), 3u);
    EXPECT_EQ(allLiveAudioModes[0], LiveAudioMode::microphone);
    for (auto mode : allLiveAudioModes) EXPECT_EQ(liveAudioModeFromRawValue(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(LiveAudioMode::microphoneAndSystemAudio), "microphoneAndSystemAudio");
    EXPECT_EQ(liveAudioModeFromRawValue("SystemAudio"), std::nullopt);
    EXPECT_EQ(liveAudioModeFromRawValue(""), std::nullopt);
}

// Microphone mode ignores the application. System audio with an identifier shows the stored name,
// and without one shows "All System Audio" whatever name is stored. The combined mode joins the
// two parts with " + ".
TEST(LiveAudioConfiguration, DisplayNames) {
    struct Case {
        const char* label;
        LiveAudioConfiguration configuration;
        const char* displayName;
    };
    const Case cases[] = {
        {"microphone with an application", {LiveAudioMode::microphone, "org.example.Player", "Player"}, "Microphone"},
        {"one application", {LiveAudioMode::systemAudio, "org.example.Player", "Player"}, "Player"},
        {"all system audio ignores the stored name",
         {LiveAudioMode::systemAudio, std::nullopt, "Player"},
         "All System Audio"},
        {"both with an application",
         {LiveAudioMode::microphoneAndSystemAudio, "org.example.Player", "Player"},
         "Microphone + Player"},
        {"both with all system audio",
         {LiveAudioMode::microphoneAndSystemAudio, std::nullopt, "Player"},
         "Microphone + All System Audio"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        EXPECT_EQ(test.configuration.displayName(), test.displayName);
    }
    // Equality also compares the stored name, so two configurations with the same identifier but
    // different names are not equal.
    EXPECT_NE((LiveAudioConfiguration{LiveAudioMode::systemAudio, "a", "A"}),
              (LiveAudioConfiguration{LiveAudioMode::systemAudio, "a", "B"}));
    EXPECT_EQ((LiveAudioConfiguration{LiveAudioMode::systemAudio, std::nullopt, "A"}),
              (LiveAudioConfiguration{LiveAudioMode::systemAudio, std::nullopt, "A"}));
}

TEST_F(SettingsFile, NothingStoredReadsAsTheMicrophone) {
    platform::IniUserDefaults defaults(file());
    auto configuration = LiveAudioPreferences::configuration(defaults);
    // With nothing stored, the name defaults to "System Audio", yet the display name is still
    // "Microphone" because that mode ignores the name.
    EXPECT_EQ(configuration, (LiveAudioConfiguration{LiveAudioMode::microphone, std::nullopt, "System Audio"}));
    EXPECT_EQ(configuration.displayName(), "Microphone");
}

TEST_F(SettingsFile, ConfigurationsSurviveTheFileAndAnAbsentIdentifierRemovesItsKey) {
    {
        platform::IniUserDefaults defaults(file());
        LiveAudioPreferences::setConfiguration(
            defaults, {LiveAudioMode::microphoneAndSystemAudio, "org.example.Player", "Player & Co"});
    }
    platform::IniUserDefaults reread(file());
    EXPECT_EQ(LiveAudioPreferences::configuration(reread),
              (LiveAudioConfiguration{LiveAudioMode::microphoneAndSystemAudio, "org.example.Player", "Player & Co"}));

    LiveAudioPreferences::setConfiguration(reread, {LiveAudioMode::systemAudio, std::nullopt, "Player"});
    platform::IniUserDefaults again(file());
    auto configuration = LiveAudioPreferences::configuration(again);
    EXPECT_EQ(configuration, (LiveAudioConfiguration{LiveAudioMode::systemAudio, std::nullopt, "Player"}));
    EXPECT_EQ(configuration.displayName(), "All System Audio");
    EXPECT_FALSE(again.string("liveTranscript.systemAudioBundleIdentifier").has_value());
}

TEST_F(SettingsFile, BadStoredModesReadAsTheMicrophone) {
    // "Microphone" differs only in case from a valid raw value and is rejected along with the
    // other strings.
    for (const char* stored : {"speakers", "42", "", "Microphone"}) {
        SCOPED_TRACE(stored);
        std::ofstream(file()) << "[General]\nliveTranscript.audioMode=" << stored << "\n";
        platform::IniUserDefaults defaults(file());
        EXPECT_EQ(LiveAudioPreferences::configuration(defaults).mode, LiveAudioMode::microphone);
    }
    platform::IniUserDefaults numeric(file());
    // An integer stored under the mode key is not read as an index into the modes; it also gives
    // the microphone.
    numeric.setInteger("liveTranscript.audioMode", 1);
    EXPECT_EQ(LiveAudioPreferences::configuration(numeric).mode, LiveAudioMode::microphone);
}

}  // namespace
