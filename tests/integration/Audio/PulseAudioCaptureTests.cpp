/*
 * Runs the AudioRecorder against a real PulseAudio server, with a virtual microphone fed from the
 * monitor of the micfeed sink. Tones made with sox are played into that feed by paplay, and pactl
 * loads and unloads remapped sources to plug and unplug devices, moves the default source and
 * reports which sources this process records. The fixture wires the recorder to the real device
 * catalog, engine factory and converter, while the main queue and the device lookups run by hand
 * on the test's thread, so each test decides when posted work and lookups happen. The tests cover
 * the device list, the format, privacy and content of chunk files, the live delivery rate, errors
 * for unknown or unplugged devices, and how "System Default" is resolved.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "Audio/AudioDeviceError.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"
#include "Settings/SettingsManager.h"
#include "SignalAnalysis.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/ManualTaskRunner.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "support/CommandOutput.h"
#include "support/ScratchFolder.h"

// Passed to posix_spawnp so that paplay runs with this process's environment.
extern char** environ;

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

// The test desktop's microphone feed as one more source of its own, removed at the end.
class RemappedSource {
public:
    // pactl prints the index of the module it loaded, and that index is kept; an empty answer
    // means the load failed, which loaded() reports.
    RemappedSource(const std::string& name, const std::string& description)
        : module_(commandOutput("pactl load-module module-remap-source master=micfeed.monitor source_name=" + name +
                                " source_properties=device.description=" + description)) {}
    // Unloads only a module still held, so a source already taken away by unload() is not unloaded
    // a second time.
    ~RemappedSource() {
        if (!module_.empty()) commandOutput("pactl unload-module " + module_);
    }
    RemappedSource(const RemappedSource&) = delete;
    RemappedSource& operator=(const RemappedSource&) = delete;

    bool loaded() const { return !module_.empty(); }
    // Unplugs it now; whether the server took it away.
    bool unload() { return commandOutput("pactl unload-module " + std::exchange(module_, {}) + " && echo ok") == "ok"; }

private:
    // Emptied through std::exchange in unload(), which is what tells the destructor there is
    // nothing left to remove.
    std::string module_;
};

// A tone played into the virtual microphone's feed until destroyed. The null sink
// renders in blocks of its lowest requested latency (2 s when nobody asks): the
// player asks for a short one, and the block rendered before it came is waited out,
// so that the microphone then delivers steadily.
class TonePlayer {
public:
    // The path is wrapped in single quotes because std::system hands the line to a shell.
    TonePlayer(const std::filesystem::path& folder, double frequency) {
        auto file = folder / "tone.wav";
        auto made = std::system(("sox -q -n -r 48000 -c 1 -b 16 '" + file.string() + "' synth 20 sine " +
                                 std::to_string(frequency) + " vol 0.5")
                                    .c_str());
        // A non-zero exit status from the shell ends the test before any recording starts.
        if (made != 0) throw std::runtime_error("sox could not make the tone");
        std::string program = "paplay", device = "--device=micfeed", latency = "--latency-msec=30",
                    path = file.string();
        // posix_spawnp takes mutable strings, so argv points into local strings, and it ends with
        // nullptr.
        char* argv[] = {program.data(), device.data(), latency.data(), path.data(), nullptr};
        // posix_spawnp looks paplay up on PATH; on failure pid_ stays -1, but the destructor never
        // runs because the constructor throws.
        if (::posix_spawnp(&pid_, "paplay", nullptr, nullptr, argv, environ) != 0) {
            throw std::runtime_error("paplay could not be started");
        }
        // 2.5 s outlasts the 2 s block described above, so the recording starts after it.
        std::this_thread::sleep_for(2500ms);
    }
    // SIGTERM stops the sound, and waitpid reaps the child before the next test plays its own
    // tone.
    ~TonePlayer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

// Header fields as readWav takes them from fixed offsets, with the samples read after them.
struct WavFile {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataSize = 0;
    std::vector<std::int16_t> samples;
};

// Assumes the 44-byte canonical header: channels at 22, sample rate at 24, bits per sample at 34
// and data size at 40, all little-endian. A file shorter than 44 bytes gives zeros and no samples,
// which the callers' checks then reject.
WavFile readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavFile wav;
    if (bytes.size() < 44) return wav;
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    wav.channels = u16(22);
    wav.sampleRate = u32(24);
    wav.bitsPerSample = u16(34);
    wav.dataSize = u32(40);
    // Samples are read to the end of the file whatever dataSize says, so a test can compare the
    // two. An odd trailing byte is dropped.
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) wav.samples.push_back(static_cast<std::int16_t>(u16(at)));
    return wav;
}

// Members are built in declaration order, so the settings, the shared sound server and the catalog
// exist before the objects that take them. Recordings write their chunks under the scratch folder.
class PulseAudioCaptureTest : public ::testing::Test {
protected:
    // The device lookups go by pointer to the manual runner, so a lookup waits until a test runs
    // it.
    AudioRecorder makeRecorder(double rate) {
        return AudioRecorder(
            rate, {mainQueue, engines, converters, devices, settings, files, SystemClock::instance(), &deviceLookups});
    }

    // The device a start of `recorder` records, as it looks it up; none without an answer.
    std::optional<InputDeviceChoice> chooseDevice(AudioRecorder& recorder) {
        // Stays empty if the lookup never answers.
        std::optional<InputDeviceChoice> chosen;
        // The lookup only queues work: running the lookups and then the main queue lets the answer
        // arrive, and without either step chosen stays empty.
        recorder.lookUpDevice([&](const InputDeviceChoice& input) { chosen = input; });
        deviceLookups.runAll();
        mainQueue.runUntilIdle();
        return chosen;
    }

    // The sources this process's record streams record, as the server reports them once
    // it has caught up with the last start or stop.
    static std::string recordedSources(const std::string& expected) {
        // Maps each source index to its name, then names the source of every source output whose
        // application.process.id is this process's pid, joined by spaces.
        auto ask = [] {
            return commandOutput(R"(pactl -f json list source-outputs | python3 -c '
import json, subprocess, sys
names = {s["index"]: s["name"] for s in json.loads(subprocess.check_output(["pactl", "-f", "json", "list", "sources"]))}
print(" ".join(names[o["source"]] for o in json.load(sys.stdin)
               if o["properties"].get("application.process.id") == sys.argv[1]))' )" +
                                 std::to_string(::getpid()));
        };
        auto sources = ask();
        // Polls up to 40 times at 50 ms, about 2 s, because the server reflects a start or stop
        // late. It returns the last answer even if it does not match, so the failing check shows
        // what was seen.
        for (int i = 0; i < 40 && sources != expected; ++i) {
            std::this_thread::sleep_for(50ms);
            sources = ask();
        }
        return sources;
    }

    // Runs the main queue's work while real time passes.
    void pump(std::chrono::milliseconds duration) {
        // Runs the queue every 10 ms, and once more after the deadline for work posted during the
        // last sleep.
        auto until = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < until) {
            mainQueue.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
        mainQueue.runUntilIdle();
    }

    ScopedLogCapture logs;
    ManualMainQueue mainQueue;
    ManualTaskRunner deviceLookups;  // run on the test's thread, asking the real server
    FakeUserDefaults userDefaults;
    FakeLoginItem loginItem;
    SettingsManager settings{userDefaults, loginItem};
    // One connection shared by the catalog and the engine factory.
    SharedPulseConnection soundServer;
    PulseAudioDeviceCatalog catalog{soundServer};
    AudioDeviceManager devices{catalog, mainQueue};
    PulseAudioEngineFactory engines{soundServer};
    SwrPcmConverterFactory converters;
    ScratchFolder scratch;
    PrivateTemporaryDirectory files{scratch.path() / "Tandrel"};
};

}  // namespace

TEST_F(PulseAudioCaptureTest, DevicesAreTheDefaultAndTheMicrophonesWithoutMonitors) {
    // Lets the device list the manager posted at construction arrive before it is read.
    mainQueue.runUntilIdle();
    std::vector<AudioDevice> expected{
        AudioDevice::systemDefault(),
        {"virtualmic", "Virtual Microphone", "virtualmic"},
    };
    EXPECT_EQ(devices.devices.get(), expected);
    EXPECT_FALSE(commandOutput("pactl list sources short | grep -c monitor").empty()) << "the desktop has monitors";
}

TEST_F(PulseAudioCaptureTest, ATonePlayedIntoTheMicrophoneIsRecordedAsA16kMonoChunk) {
    // Starts before the recorder, so the tone is already in the feed when recording begins.
    TonePlayer tone(scratch.path(), 440);
    auto recorder = makeRecorder(16000);
    std::vector<std::filesystem::path> completed;
    std::atomic<std::size_t> delivered{0};
    recorder.onRecordingComplete = [&](const std::filesystem::path& path) { completed.push_back(path); };
    // Counted atomically because the data callback may run off the test's thread.
    recorder.onPCM16Data = [&](std::span<const std::byte> bytes) { delivered += bytes.size(); };

    // With true as the second argument a chunk file is completed at stop; the 48000 test passes
    // false and leaves the folder empty.
    recorder.startRecording(false, true);
    pump(2000ms);
    recorder.stopRecording();

    ASSERT_EQ(completed.size(), 1u);
    auto chunk = completed[0];
    EXPECT_EQ(chunk.parent_path(), files.directory());
    struct stat status {};
    ASSERT_EQ(::stat(chunk.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "chunk files are private";

    auto wav = readWav(chunk);
    EXPECT_EQ(wav.sampleRate, 16000u);
    EXPECT_EQ(wav.channels, 1u);
    EXPECT_EQ(wav.bitsPerSample, 16u);
    // Two bytes per 16-bit sample: the header must agree with what the file really holds.
    EXPECT_EQ(wav.dataSize, wav.samples.size() * 2);
    EXPECT_EQ(delivered.load(), wav.dataSize) << "the owner got what the file holds";
    double seconds = static_cast<double>(wav.samples.size()) / 16000.0;
    // Two seconds of pumping at 16000 Hz give about 32000 samples, and ±0.2 s allows for start and
    // stop latency.
    EXPECT_NEAR(seconds, 2.0, 0.2);

    ASSERT_GT(wav.samples.size(), 16000u);
    // One second of samples centred in the chunk, away from the edges where the stream starts and
    // stops.
    std::span<const std::int16_t> middle(wav.samples.data() + wav.samples.size() / 2 - 8000, 16000);
    EXPECT_GT(rms(middle), 1000) << "the tone reached the microphone";
    EXPECT_NEAR(dominantFrequency(middle, 16000, 100, 4000, 1.0), 440, 5);
    EXPECT_GT(recorder.audioLevels.get()[0] + recorder.peakLevel.get(), -1.0f);  // reset at stop, no crash
}

TEST_F(PulseAudioCaptureTest, TheLiveRecorderDeliversAbout48000SamplesASecond) {
    TonePlayer tone(scratch.path(), 1000);
    auto recorder = makeRecorder(48000);
    std::mutex mutex;
    std::size_t samples = 0, samplesAfterFirst = 0;
    std::chrono::steady_clock::time_point first, last;
    // Guarded by the mutex because deliveries may come from another thread while the test later
    // reads the totals.
    recorder.onPCM16Data = [&](std::span<const std::byte> bytes) {
        std::lock_guard lock(mutex);
        auto now = std::chrono::steady_clock::now();
        // The first delivery only sets the starting time: its samples arrived before that instant,
        // so they are left out of the rate. For example, 120000 samples over 2.5 s give 48000 per
        // second.
        if (samples == 0) {
            first = now;
        } else {
            samplesAfterFirst += bytes.size() / 2;
        }
        samples += bytes.size() / 2;
        last = now;
    };
    recorder.startRecording(false, false);
    pump(3000ms);
    recorder.stopRecording();
    EXPECT_FALSE(std::filesystem::exists(files.directory()) && !std::filesystem::is_empty(files.directory()));

    std::lock_guard lock(mutex);
    double elapsed = std::chrono::duration<double>(last - first).count();
    ASSERT_GT(elapsed, 2.0);
    // 4800 allows a 10% deviation from 48000 samples per second.
    EXPECT_NEAR(static_cast<double>(samplesAfterFirst) / elapsed, 48000, 4800);
}

TEST_F(PulseAudioCaptureTest, AnUnknownDeviceIsNoLongerAvailable) {
    settings.setInputDeviceUID("alsa_input.unplugged-usb-microphone");
    auto recorder = makeRecorder(16000);
    try {
        // An unknown UID makes the start itself throw, before anything is recorded or written.
        recorder.startRecording(false, true);
        FAIL() << "the start went through";
    } catch (const AudioDeviceError& error) {
        EXPECT_STREQ(error.what(), "The selected microphone is no longer available.");
    }
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(!std::filesystem::exists(files.directory()) || std::filesystem::is_empty(files.directory()));
}

TEST_F(PulseAudioCaptureTest, UnloadingTheChosenSourceMidRecordingIsReportedAsAnError) {
    RemappedSource unplugged("tandrel_unplug_test", "Unplugged");
    ASSERT_TRUE(unplugged.loaded());

    // The new source shows up only after a refresh and the main queue run that delivers it.
    devices.updateDevices();
    mainQueue.runUntilIdle();
    // The default and virtualmic come first, so the remapped source is the third entry.
    ASSERT_EQ(devices.devices.get().size(), 3u);
    EXPECT_EQ(devices.devices.get()[2], (AudioDevice{"tandrel_unplug_test", "Unplugged", "tandrel_unplug_test"}));

    settings.setInputDeviceUID("tandrel_unplug_test");
    TonePlayer tone(scratch.path(), 440);
    auto recorder = makeRecorder(16000);
    std::vector<std::string> errors;
    std::atomic<int> deliveries{0};
    recorder.onError = [&](const Error& error) { errors.push_back(error.what()); };
    recorder.onPCM16Data = [&](std::span<const std::byte>) { ++deliveries; };
    recorder.startRecording(false, true);
    // Half a second confirms data flows from the chosen source before it is unplugged.
    pump(500ms);
    EXPECT_GT(deliveries.load(), 0);

    ASSERT_TRUE(unplugged.unload());
    // Waits up to 100 × 50 ms, about 5 s, for the error to come back through the main queue.
    for (int i = 0; i < 100 && errors.empty(); ++i) pump(50ms);

    EXPECT_EQ(errors, std::vector<std::string>{"The selected microphone is no longer available."});
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(std::filesystem::is_empty(files.directory())) << "the abandoned chunk is deleted";

    // The next start works again, on the default source.
    settings.setInputDeviceUID("System Default");
    // Switching back to the default device shows that the failure left the recorder able to start
    // again.
    recorder.startRecording(false, false);
    EXPECT_TRUE(recorder.isRecording());
    recorder.stopRecording();
}

// "System Default" is the device that is the default when a recording is chosen, asked
// of the real server: the recording then records that very source, also when the
// default moves on before it starts, and the next choice follows the new default.
TEST_F(PulseAudioCaptureTest, SystemDefaultRecordsTheSourceThatWasTheDefaultWhenChosen) {
    RemappedSource headset("tandrel_headset_test", "Headset");
    ASSERT_TRUE(headset.loaded());
    // Declared after the headset, so it is destroyed first and restores the default while the
    // headset is still loaded.
    struct DefaultBack {  // before the headset goes
        ~DefaultBack() { commandOutput("pactl set-default-source virtualmic"); }
    } defaultBack;

    auto recorder = makeRecorder(16000);
    // The headset is the default only while the device is chosen; moving the default back before
    // the start shows that the recording keeps the choice.
    ASSERT_EQ(commandOutput("pactl set-default-source tandrel_headset_test && echo ok"), "ok");
    auto chosen = chooseDevice(recorder);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->uid, "tandrel_headset_test");
    ASSERT_EQ(commandOutput("pactl set-default-source virtualmic && echo ok"), "ok");
    recorder.startRecording(false, false, *chosen);
    EXPECT_EQ(recorder.recordedDevice(), "tandrel_headset_test");
    EXPECT_EQ(recordedSources("tandrel_headset_test"), "tandrel_headset_test");
    recorder.stopRecording();

    // A fresh choice follows the default as it is now.
    chosen = chooseDevice(recorder);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->uid, "virtualmic");
    recorder.startRecording(false, false, *chosen);
    EXPECT_EQ(recordedSources("virtualmic"), "virtualmic");
    recorder.stopRecording();
}

// A dictation of "System Default" asks the real server for its device off the main
// thread, and every rollover asks again whether that device is still there: it stays on
// the headset when only the default moved on, and a restart after the headset was
// unplugged records the default the server fell back to. (Unplugging it mid-chunk ends
// the stream at once, as UnloadingTheChosenSourceMidRecordingIsReportedAsAnError shows,
// so here it comes between two recordings.)
TEST_F(PulseAudioCaptureTest, ARestartRecordsTheDefaultNowOnceTheDefaultHeadsetIsUnplugged) {
    RemappedSource headset("tandrel_headset_test", "Headset");
    ASSERT_TRUE(headset.loaded());
    struct DefaultBack {
        ~DefaultBack() { commandOutput("pactl set-default-source virtualmic"); }
    } defaultBack;
    ASSERT_EQ(commandOutput("pactl set-default-source tandrel_headset_test && echo ok"), "ok");
    // A 5 s maximum means that advancing the main queue by 5 s triggers an automatic rollover.
    userDefaults.setReal("maxRecordingDuration", 5.0);
    auto recorder = makeRecorder(16000);
    std::vector<std::string> errors;
    std::vector<bool> completedDuringRollover;
    recorder.onError = [&](const Error& error) { errors.push_back(error.what()); };
    recorder.onRecordingComplete = [&](const std::filesystem::path&) {
        completedDuringRollover.push_back(recorder.isAutomaticRollover());
    };

    auto chosen = chooseDevice(recorder);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->uid, "tandrel_headset_test");
    recorder.startRecording(true, true, *chosen);
    EXPECT_EQ(recordedSources("tandrel_headset_test"), "tandrel_headset_test");

    ASSERT_EQ(commandOutput("pactl set-default-source virtualmic && echo ok"), "ok");
    mainQueue.advance(std::chrono::seconds(5));
    // The rollover rechecks its device through a lookup, which has to run before the main queue
    // can finish the rollover.
    deviceLookups.runAll();
    mainQueue.runUntilIdle();
    // The chunk completed during the rollover reports isAutomaticRollover as true.
    EXPECT_EQ(completedDuringRollover, std::vector<bool>{true});
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recordedSources("tandrel_headset_test"), "tandrel_headset_test") << "rolled over onto the headset";
    recorder.stopRecording();
    // Once stopped, this process has no record stream left on the server.
    EXPECT_EQ(recordedSources(""), "");

    // The headset is made the default again, so unplugging it makes the server fall back to
    // another source.
    ASSERT_EQ(commandOutput("pactl set-default-source tandrel_headset_test && echo ok"), "ok");
    ASSERT_TRUE(headset.unload());
    auto fallback = commandOutput("pactl get-default-source");
    ASSERT_NE(fallback, "tandrel_headset_test");
    // Choosing again from the old "System Default" choice gives the source the server now names as
    // default.
    auto next = devices.chooseAgain(*chosen);
    EXPECT_EQ(next.uid, fallback);
    recorder.startRecording(true, true, next);
    EXPECT_EQ(recordedSources(fallback), fallback);
    recorder.stopRecording();
    EXPECT_TRUE(errors.empty());

    // A headset chosen by name stays chosen, and is gone.
    auto named = devices.chooseAgain({"tandrel_headset_test", "tandrel_headset_test", chosen->id});
    // The headset no longer exists, so starting on it throws instead of recording something else.
    EXPECT_THROW(recorder.startRecording(true, true, named), AudioDeviceError);
}
