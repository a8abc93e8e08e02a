/*
 * Tests the Linux sound path: bundled chimes are found through InstalledResources, decoded by
 * decodeSoundFile and played by PulseAudioSoundPlayer over a SharedPulseConnection. Playback is
 * checked from outside by running pactl through run() and searching its text for the client name
 * "Tandrel". Each playback test builds its own connection, player and sounds, so no stream or
 * client carries over between tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Linux/FFmpeg/FFmpegSoundDecoder.h"
#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"
#include "Linux/PulseAudio/PulseAudioSoundPlayer.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Linux/Xdg/InstalledResources.h"
#include "doubles/Logging/ScopedLogCapture.h"

using namespace tandrel;
using namespace tandrel::platform;

namespace {

// Collects all standard output of a shell command; if popen fails the pipe is null, the loop never
// reads, and the result is empty.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

TEST(BundledSounds, AreFoundBesideTheProgramAndDecodeToShortChimes) {
    InstalledResources resources{std::filesystem::path(TANDREL_BUILT_RESOURCES)};
    for (const char* name : {"Start", "End"}) {
        // Names the chime a failing check belongs to.
        SCOPED_TRACE(name);
        auto url = resources.url(name, "m4a");
        ASSERT_TRUE(url.has_value());
        auto sound = decodeSoundFile(*url);
        ASSERT_TRUE(sound.has_value());
        EXPECT_EQ(sound->channels, 1);
        // Mono is checked first, so samples count frames: for example 16000 samples at 48000 Hz is
        // about 0.33 s, inside the 0.2 to 0.6 s window.
        double seconds = static_cast<double>(sound->samples.size()) / sound->sampleRate;
        EXPECT_GT(seconds, 0.2);
        EXPECT_LT(seconds, 0.6);
        int peak = 0;
        // The peak is the largest absolute sample, taken as int before std::abs.
        for (auto sample : sound->samples) peak = std::max(peak, std::abs(static_cast<int>(sample)));
        EXPECT_GT(peak, 5000) << "audible";
        EXPECT_LT(peak, 32000) << "not clipped";
    }
    EXPECT_FALSE(resources.url("Missing", "m4a").has_value());
    // A name with a path part such as "../" gives no URL.
    EXPECT_FALSE(resources.url("../share/tandrel/Start", "m4a").has_value());
}

TEST(BundledSounds, DefaultDirectoryIsShareTandrelBesideBin) {
    auto directory = InstalledResources::defaultDirectory();
    EXPECT_EQ(directory.filename(), "tandrel");
    EXPECT_EQ(directory.parent_path().filename(), "share");
}

TEST(SoundDecoding, RefusesWhatIsNotAudio) {
    auto text = std::filesystem::temp_directory_path() / "tandrel-not-a-sound.m4a";
    std::ofstream(text) << "not a sound";
    EXPECT_FALSE(decodeSoundFile(text).has_value());
    std::filesystem::remove(text);
    EXPECT_FALSE(decodeSoundFile("/nonexistent/Start.m4a").has_value());
    SharedPulseConnection soundServer;
    PulseAudioSoundPlayer player(soundServer, decodeSoundFile);
    // An undecodable file gives a null sound rather than a silent one.
    EXPECT_EQ(player.load("/nonexistent/Start.m4a"), nullptr);
}

TEST(SoundPlayback, PlaysIntoTheDefaultSinkToTheEnd) {
    tandrel::testing::ScopedLogCapture capture;
    // Requires the sound server's default sink to be named "speakers".
    ASSERT_EQ(run("pactl get-default-sink"), "speakers\n");
    SharedPulseConnection soundServer;
    PulseAudioSoundPlayer player(soundServer, decodeSoundFile);
    auto sound = player.load(std::filesystem::path(TANDREL_BUILT_RESOURCES) / "Start.m4a");
    ASSERT_NE(sound, nullptr);
    auto& pulse = dynamic_cast<PulseAudioSound&>(*sound);
    sound->play();
    // While it plays, a stream of ours feeds the speakers.
    bool seen = false;
    // Polls pactl up to 50 times, 10 ms apart, for a sink input of ours while the chime plays.
    for (int i = 0; i < 50 && !seen; ++i) {
        seen = run("pactl list sink-inputs").find("Tandrel") != std::string::npos;
        if (!seen) usleep(10'000);
    }
    EXPECT_TRUE(seen);
    // True means the sound played to its end within the 5 s; the server-less test expects false.
    EXPECT_EQ(pulse.waitUntilFinished(seconds(5)), std::optional<bool>(true));
    sound->play();  // again, from the start
    EXPECT_EQ(pulse.waitUntilFinished(seconds(5)), std::optional<bool>(true));
    EXPECT_FALSE(capture.contains("Could not play sound"));
}

TEST(SoundPlayback, SoundsAndTheMicrophoneProbeShareOneConnection) {
    auto tandrelClients = [] {
        auto clients = run("pactl list clients");
        int count = 0;
        // Counts each client whose application name is Tandrel, searching again one byte past
        // every match.
        for (auto at = clients.find("application.name = \"Tandrel\""); at != std::string::npos;
             at = clients.find("application.name = \"Tandrel\"", at + 1))
            ++count;
        return count;
    };
    int before = tandrelClients();
    SharedPulseConnection soundServer;
    PulseAudioSoundPlayer player(soundServer, decodeSoundFile);
    PulseAudioMicrophoneAccess access(soundServer);
    auto start = player.load(std::filesystem::path(TANDREL_BUILT_RESOURCES) / "Start.m4a");
    auto end = player.load(std::filesystem::path(TANDREL_BUILT_RESOURCES) / "End.m4a");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    start->play();
    end->play();
    EXPECT_EQ(access.recordPermission(), RecordPermission::granted);
    // Two sounds and the microphone probe together add a single client to the server.
    EXPECT_EQ(tandrelClients(), before + 1);
    EXPECT_EQ(dynamic_cast<PulseAudioSound&>(*end).waitUntilFinished(seconds(5)), std::optional<bool>(true));
}

TEST(SoundPlayback, ReleasingASoundStopsIt) {
    SharedPulseConnection soundServer;
    PulseAudioSoundPlayer player(soundServer, decodeSoundFile);
    auto sound = player.load(std::filesystem::path(TANDREL_BUILT_RESOURCES) / "End.m4a");
    ASSERT_NE(sound, nullptr);
    sound->play();
    sound.reset();
    // After the release, waits up to about half a second for the stream to leave the list.
    for (int i = 0; i < 50 && run("pactl list sink-inputs").find("Tandrel") != std::string::npos; ++i) usleep(10'000);
    EXPECT_EQ(run("pactl list sink-inputs").find("Tandrel"), std::string::npos);
}

TEST(SoundPlayback, WithoutASoundServerFailsAndSaysSo) {
    tandrel::testing::ScopedLogCapture capture;
    // An unset PULSE_SERVER is saved as an empty string, so afterwards it is set to empty rather
    // than unset.
    std::string saved = getenv("PULSE_SERVER") ? getenv("PULSE_SERVER") : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    SharedPulseConnection soundServer;
    PulseAudioSoundPlayer player(soundServer, decodeSoundFile);
    auto sound = player.load(std::filesystem::path(TANDREL_BUILT_RESOURCES) / "End.m4a");
    // Loading only decodes, so it succeeds without a server; the failure shows when the sound is
    // played.
    ASSERT_NE(sound, nullptr);
    sound->play();
    EXPECT_EQ(dynamic_cast<PulseAudioSound&>(*sound).waitUntilFinished(seconds(5)), std::optional<bool>(false));
    // The failure is logged at ERROR level under the App category.
    EXPECT_TRUE(capture.contains("] [ERROR] [App] "));
    EXPECT_TRUE(capture.contains(" - Could not play sound: "));
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
