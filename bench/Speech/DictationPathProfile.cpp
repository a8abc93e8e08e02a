// One dictation's audio through the path the program gives the microphone's buffers:
// the recorder (level meter, conversion to 16 kHz, chunk file) and a dictation's
// transcription session over the device's recogniser, as fast as it goes unless
// --paced. A focused program to run under a profiler (valgrind --tool=callgrind) beside
// the recogniser's own tool on the same audio:
//
//   dictation_path_profile FILE.wav [--recogniser-log] [--paced] [--after-silence]
//
// FILE is read as the microphone would give it (48 kHz mono floats, in the capture
// engine's 4096-frame buffers). --recogniser-log lets the recogniser write its own
// statistics (frames searched, senones and channels per frame) to standard error once
// the session's decoder is ready. --paced delivers the buffers at the pace a microphone
// does, so that the CPU time of the same work done in small bursts can be set beside it
// done at once. --after-silence first dictates 20 s of silence, so that the decoder
// comes from the shelf as in a program that has dictated before. The CPU seconds from
// the ready decoder to the final text are printed.

#include <sphinxbase/err.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioRecorder.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "OnDeviceSpeech.h"
#include "Runtime/WorkerPool.h"
#include "SpeechTestMedia.h"
#include "Transcription/SpeechTranscriptionSession.h"
#include "doubles/Audio/FakeAudioCapture.h"
#include "doubles/Audio/FakeAudioDeviceCatalog.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/Runtime/VirtualClock.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

constexpr int kMicrophoneRate = 48000;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of each of this process's threads, by thread id.
std::map<std::string, double> threadCpuSeconds() {
    std::map<std::string, double> seconds;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto fields = std::istringstream(text.substr(text.rfind(')') + 2));
        std::string field;
        double cpu = 0;
        for (int index = 3; fields >> field && index <= 15; ++index) {
            if (index >= 14) cpu += std::stod(field) / ticks;  // utime, stime
        }
        seconds[task.path().filename().string()] = cpu;
    }
    return seconds;
}

bool hasOption(int argc, char** argv, const char* option) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

struct Finals {
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    int count = 0;
};

struct Outcome {
    double cpuSeconds = 0;
    std::vector<double> busiestThreads;  // CPU seconds, most first
    int finals = 0;
    std::string text;
};

// One dictation of `pcm` (48 kHz) from the first buffer to its final text, as the
// recorder and the session of a dictation pass it on.
Outcome dictate(OnDeviceSpeech& speech, WorkerPool& pool, const std::vector<std::int16_t>& pcm, bool paced,
                bool recogniserLog) {
    Finals finals;
    SpeechTranscriptionCallbacks callbacks;
    callbacks.onUpdate = [&finals](const TranscriptionUpdate&) {
        std::lock_guard lock(finals.mutex);
        finals.ready = true;
        finals.changed.notify_all();
    };
    callbacks.onPhraseFinalized = [&finals](const std::string&, const std::string&) {
        std::lock_guard lock(finals.mutex);
        ++finals.count;
    };
    callbacks.onFailure = [](const std::string& message) { std::fprintf(stderr, "failure: %s\n", message.c_str()); };
    auto session = std::make_shared<SpeechTranscriptionSession>(
        speech.support, pool, SpeechAudioSource{.kind = SpeechAudioSource::Kind::microphone, .microphoneDevice = {}}, callbacks);
    {
        std::unique_lock lock(finals.mutex);
        finals.changed.wait(lock, [&finals] { return finals.ready; });
    }
    err_set_logfp(recogniserLog ? stderr : nullptr);

    VirtualClock clock;
    ManualMainQueue mainQueue{clock};
    FakeAudioDeviceCatalog catalog;
    AudioDeviceManager devices{catalog, mainQueue};
    FakeAudioCaptureEngineFactory engines;
    engines.behaviour.inputFormat = AudioStreamFormat{.sampleRate = kMicrophoneRate, .channelCount = 1};
    platform::SwrPcmConverterFactory converters;
    InMemoryTemporaryFiles files;
    AudioRecorder recorder(16000, {mainQueue, engines, converters, devices, speech.settings, files, clock});
    recorder.onPCM16Data = [&session](std::span<const std::byte> data) { session->appendPCM16(data, 16000); };
    recorder.startRecording(false, true);
    const double cpuAtStart = processCpuSeconds();
    const auto threadsAtStart = threadCpuSeconds();
    auto due = std::chrono::steady_clock::now();

    const AudioStreamFormat format{.sampleRate = kMicrophoneRate, .channelCount = 1};
    const std::size_t step = AudioRecorder::tapBufferSize;
    for (std::size_t start = 0; start < pcm.size(); start += step) {
        auto frames = std::min(step, pcm.size() - start);
        if (paced) std::this_thread::sleep_until(due);
        due += std::chrono::microseconds(frames * 1'000'000 / kMicrophoneRate);
        auto buffer = makeBuffer(format, frames, [&](std::size_t i) { return pcm[start + i] / 32768.0f; });
        engines.deliver(buffer);
        // The indicator's level updates and smoothing ticks, in the buffer's span of time.
        mainQueue.advance(std::chrono::microseconds(frames * 1'000'000 / kMicrophoneRate));
    }
    recorder.stopRecording();
    auto text = session->finishAndWait();
    mainQueue.runUntilIdle();
    std::vector<double> busiest;
    for (auto& [thread, seconds] : threadCpuSeconds()) {
        auto before = threadsAtStart.find(thread);
        busiest.push_back(seconds - (before == threadsAtStart.end() ? 0.0 : before->second));
    }
    std::sort(busiest.rbegin(), busiest.rend());
    std::lock_guard lock(finals.mutex);
    return {.cpuSeconds = processCpuSeconds() - cpuAtStart,
            .busiestThreads = busiest,
            .finals = finals.count,
            .text = text};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.wav [--recogniser-log] [--paced] [--after-silence]\n", argv[0]);
        return 2;
    }
    const bool recogniserLog = hasOption(argc, argv, "--recogniser-log");
    const bool paced = hasOption(argc, argv, "--paced");
    ScratchFolder folder;
    auto pcm = readSamples(folder, argv[1], kMicrophoneRate);

    OnDeviceSpeech speech;
    WorkerPool pool;
    if (hasOption(argc, argv, "--after-silence")) {
        // The decoder then comes from the shelf, as in a program that has dictated before.
        auto silence = dictate(speech, pool, std::vector<std::int16_t>(kMicrophoneRate * 20, 0), false, false);
        std::printf("20 s of silence first: %.2f CPU-s\n", silence.cpuSeconds);
    }
    auto outcome = dictate(speech, pool, pcm, paced, recogniserLog);
    std::printf("%.2f CPU-s (busiest threads:", outcome.cpuSeconds);
    for (std::size_t i = 0; i < std::min<std::size_t>(4, outcome.busiestThreads.size()); ++i) {
        std::printf(" %.2f", outcome.busiestThreads[i]);
    }
    std::printf("), %d finals: %s\n", outcome.finals, outcome.text.c_str());
    return 0;
}
