// CPU figures are per second of audio: each iteration handles one second. The latency
// and drift figures are simulations in virtual time, reported as counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <numbers>
#include <vector>

#include "Linux/FFmpeg/FFmpegM4AFiles.h"
#include "Linux/FFmpeg/SwrPcmConverter.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "Linux/PulseAudio/FrameGatherer.h"
#include "LiveAudio/BacklogTrim.h"
#include "LiveAudio/PCM16LiveMixer.h"
#include "LiveAudio/SampleFIFO.h"
#include "LiveAudio/SystemAudioTap.h"
#include "Runtime/ThreadSerialQueue.h"

using namespace tandrel;

namespace {

// A serial queue run by hand on the benchmark's thread.
class HandQueue final : public SerialQueue {
public:
    // Only queues the work; nothing runs until runAll drains the deque in first-in, first-out
    // order.
    void async(std::function<void()> work) override { items_.push_back(std::move(work)); }
    void sync(const std::function<void()>& work) override {
        // Draining first means that work posted before this call runs before it, as it would on a
        // real serial queue.
        runAll();
        work();
    }
    // The interval is ignored and only the latest repeating work is kept; it runs only when the
    // benchmark calls tick. The handle is stored so that tick can see when the caller cancels it.
    ScheduledWork scheduleRepeating(Duration, std::function<void()> work) override {
        tick_ = std::move(work);
        handle_ = ScheduledWork::make();
        return handle_;
    }
    bool isCurrent() const override { return true; }
    // Work that posts more work while running is picked up in the same call, because the loop
    // checks for emptiness again after each item.
    void runAll() {
        while (!items_.empty()) {
            // The item is moved out and popped before it runs, so work it posts is appended behind
            // the rest and never replaces the running item.
            auto work = std::move(items_.front());
            items_.pop_front();
            work();
        }
    }
    void tick() {
        // Does nothing before scheduleRepeating has been called or once its handle is cancelled.
        if (tick_ && !handle_.isCancelled()) tick_();
    }

private:
    std::deque<std::function<void()>> items_;
    std::function<void()> tick_;
    ScheduledWork handle_;
};

class NoMainQueue final : public MainQueue {
public:
    // Posted work is discarded, postAfter returns an empty handle and now() stays at the epoch, so
    // no main-queue work happens during a benchmark.
    void post(std::function<void()>) override {}
    ScheduledWork postAfter(Duration, std::function<void()>) override { return {}; }
    bool isMainThread() const override { return true; }
    MonotonicTime now() const override { return {}; }
};

// A capture device whose buffers the benchmark hands in.
class HandDevice final : public SystemAudioCaptureDevice {
public:
    // Every setup step reports status 0, and readFormat reports 48 kHz stereo.
    int createTap(const SystemAudioTapDescription&) override { return 0; }
    int readTapIdentifier(std::string& identifier) override {
        identifier = "bench";
        return 0;
    }
    int createInput() override { return 0; }
    int readFormat(AudioStreamFormat& format) override {
        format = {.sampleRate = 48000, .channelCount = 2};
        return 0;
    }
    int createCallback(BufferHandler buffers, StreamEndHandler, FailureHandler) override {
        // Only the buffer handler is kept. Stream-end and failure handlers are dropped, so the
        // benchmark can drive buffers_ directly.
        buffers_ = std::move(buffers);
        return 0;
    }
    int start() override { return 0; }
    void stop() override {}
    void destroyInput() override {}
    void destroyTap() override {}

    // Public so the benchmark can call the tap's own handler, as a capture thread would.
    BufferHandler buffers_;
};

class HandDevices final : public SystemAudioCaptureDeviceFactory {
public:
    std::unique_ptr<SystemAudioCaptureDevice> makeDevice(int& status) override {
        status = 0;
        auto device = std::make_unique<HandDevice>();
        // The factory keeps a raw pointer while the caller owns the device, so newest is only
        // valid while that device lives.
        newest = device.get();
        return device;
    }
    HandDevice* newest = nullptr;
};

class TwoStreams final : public PlaybackStreamDirectory {
public:
    std::optional<std::vector<PlaybackStream>> playbackStreams() override {
        // Both streams share one application ID and are playing and not own. Their ids 1 and 2 are
        // the numbers the benchmark passes as the first argument to buffers_.
        auto stream = [](std::uint32_t id) {
            return PlaybackStream{.objectID = id,
                                  .pid = 1,
                                  .applicationID = "org.example.Player",
                                  .processBinary = "",
                                  .applicationName = "Player",
                                  .isPlaying = true,
                                  .isOwn = false};
        };
        return std::vector<PlaybackStream>{stream(1), stream(2)};
    }
};

// The per-application tap: two streams of one application arriving as the server's
// interleaved stereo float fragments (20 ms), gathered into 10 ms buffers as the
// adapter does, then converted, summed and delivered.
void BM_PerApplicationTapPerAudioSecond(benchmark::State& state) {
    NoMainQueue mainQueue;
    HandDevices devices;
    platform::SwrPcmConverterFactory converters;
    TwoStreams streams;
    SystemAudioProcessDiscovery discovery{streams};
    SystemAudioTap tap{{mainQueue, devices, converters, discovery}};
    std::size_t delivered = 0;
    // Counts 16-bit samples: each sample is two bytes.
    tap.onPCM16Data = [&](std::span<const std::byte> bytes) { delivered += bytes.size() / 2; };
    tap.start("org.example.Player");
    AudioStreamFormat format{.sampleRate = 48000, .channelCount = 2};
    // 960 interleaved stereo frames, 1920 floats, which is 20 ms at 48 kHz.
    std::vector<float> fragment(960 * 2);
    for (std::size_t i = 0; i < fragment.size(); ++i) fragment[i] = static_cast<float>(0.3 * std::sin(0.05 * i));
    auto bytes = std::as_bytes(std::span<const float>(fragment));
    // 480 frames is 10 ms at 48 kHz, so each 20 ms fragment appended can complete two buffers per
    // gatherer.
    platform::FrameGatherer first(format, 480), second(format, 480);
    // Read after tap.start, because newest is only set once the tap asks the factory for a device.
    auto* device = devices.newest;
    for (auto _ : state) {
        // 50 fragments of 20 ms make one second of audio for each stream per iteration.
        for (int block = 0; block < 50; ++block) {
            first.append(bytes.data(), bytes.size(),
                         [&](const AudioPCMBuffer& buffer) { device->buffers_(1, buffer); });
            second.append(bytes.data(), bytes.size(),
                          [&](const AudioPCMBuffer& buffer) { device->buffers_(2, buffer); });
        }
    }
    // Keeps the delivered count observable, so the delivery path cannot be optimised away.
    benchmark::DoNotOptimize(delivered);
    tap.stop();
}
BENCHMARK(BM_PerApplicationTapPerAudioSecond)->Unit(benchmark::kMillisecond);

// Builds signed 16-bit little-endian samples of a sine with amplitude 8000, low byte first.
std::vector<std::byte> pcmBlock(std::size_t samples) {
    std::vector<std::byte> bytes(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        // Casting through int16_t to uint16_t keeps the two's-complement bits, so the shift yields
        // the high byte of negative values too.
        auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(0.07 * i)));
        bytes[2 * i] = static_cast<std::byte>(value & 0xff);
        bytes[2 * i + 1] = static_cast<std::byte>(value >> 8);
    }
    return bytes;
}

// The mixer: 50 ticks with both sources appending, as the two capture threads do
// (the microphone in 4096-sample buffers, system audio in 480-sample ones).
void BM_MixerPerAudioSecond(benchmark::State& state) {
    HandQueue queue;
    PCM16LiveMixer mixer{queue};
    std::size_t emitted = 0;
    mixer.onPCM16Data = [&](std::span<const std::byte> bytes) { emitted += bytes.size(); };
    mixer.start();
    auto microphone = pcmBlock(4096);
    auto systemAudio = pcmBlock(480);
    for (auto _ : state) {
        std::size_t microphoneSamples = 0;
        for (int tick = 0; tick < 50; ++tick) {
            // Appends 4096-sample blocks until 960 samples (20 ms) per tick so far are covered.
            // Tick 0 needs 960 and gets one block; ticks 1 to 3 (1920 to 3840) need none; tick 4
            // needs 4800 and gets the second.
            while (microphoneSamples < static_cast<std::size_t>(tick + 1) * 960) {
                mixer.appendMicrophone(microphone);
                microphoneSamples += 4096;
            }
            // Two 480-sample buffers make 960 samples per tick, matching the 20 ms tick.
            mixer.appendSystemAudio(systemAudio);
            mixer.appendSystemAudio(systemAudio);
            // Runs anything the appends queued before the repeating work fires, in the order a
            // serial queue would keep.
            queue.runAll();
            queue.tick();
        }
    }
    benchmark::DoNotOptimize(emitted);
    mixer.stop();
}
BENCHMARK(BM_MixerPerAudioSecond)->Unit(benchmark::kMillisecond);

// The M4A encoder: one second in the recorder's 100 ms blocks, to a private file.
void BM_M4AEncoderPerAudioSecond(benchmark::State& state) {
    // The process id in the name keeps concurrent runs from sharing a folder.
    auto folder = std::filesystem::temp_directory_path() / ("tandrel-bench-" + std::to_string(::getpid()));
    platform::PrivateTemporaryDirectory directory{folder};
    platform::FFmpegM4AFiles files{directory};
    auto file = files.create("bench.m4a", {.sampleRate = 48000, .channelCount = 1, .bitRate = 96000});
    // 4800 samples is 100 ms at 48 kHz, so ten writes are one second.
    std::vector<std::int16_t> block(4800);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(8000 * std::sin(0.13 * i));
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) file->write(block);
    }
    // Finishing after the loop leaves finalisation out of the timed iterations, and the folder is
    // then removed.
    file->finish();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_M4AEncoderPerAudioSecond)->Unit(benchmark::kMillisecond);

// Virtual time in seconds: the capture threads deliver at their device's rate
// (microphone 4096-sample buffers, system audio 10 ms ones) and the mixer ticks every
// 20 ms as the mixer's queue schedules them, each source trimmed as the mixer does;
// with `lateEvery`, every such tick runs 30 ms late (a busy machine). Reports the delay
// from a sample's arrival to its emission, and the zero-padding and drops over the run.
struct DriftResult {
    double meanLatencyMs = 0, maxLatencyMs = 0;
    // All four are counts of samples summed over the whole run.
    std::size_t microphonePadded = 0, microphoneDropped = 0, systemPadded = 0, systemDropped = 0;
};

DriftResult simulate(double seconds, double microphonePpm, double systemPpm, int lateEvery = 0) {
    SampleFIFO microphone, systemAudio;
    BacklogTrim microphoneTrim, systemTrim;
    std::deque<std::pair<double, std::size_t>> microphoneArrivals, systemArrivals;  // time, samples
    DriftResult result;
    double latencySum = 0;
    std::size_t latencyCount = 0;
    // A buffer period at the device's rate. At 0 ppm it is 4096/48000 ≈ 85.333 ms; at +100 ppm the
    // rate is 48004.8 Hz and the period shortens to ≈ 85.325 ms.
    const double microphonePeriod = 4096.0 / (48000.0 * (1 + microphonePpm * 1e-6));
    const double systemPeriod = 480.0 / (48000.0 * (1 + systemPpm * 1e-6));
    // Each source's first arrival comes one period in. tickDue tracks the 20 ms schedule apart
    // from nextTick, which lateness can push back.
    double nextMicrophone = microphonePeriod, nextSystem = systemPeriod, nextTick = 0.020, tickDue = 0.020;
    // Counts as dropped whatever would lift the unread count above capacity. For example, at
    // capacity − 100 a 480-sample append counts 380. The bytes are zeros because only counts
    // matter.
    auto append = [&](SampleFIFO& fifo, std::size_t count, std::size_t& dropped) {
        std::size_t unread = fifo.unreadCount() + count;
        if (unread > SampleFIFO::capacity) dropped += unread - SampleFIFO::capacity;
        fifo.append(std::vector<std::byte>(count * 2));
    };
    auto take = [&](SampleFIFO& fifo, BacklogTrim& trim, std::size_t& padded,
                    std::deque<std::pair<double, std::size_t>>& arrivals, double now) {
        std::size_t unread = fifo.unreadCount();
        // The shortfall below one chunk counts as zero-padding.
        if (unread < PCM16LiveMixer::samplesPerChunk) padded += PCM16LiveMixer::samplesPerChunk - unread;
        std::size_t count = trim.samplesToTake(PCM16LiveMixer::samplesPerChunk, unread);
        fifo.take(count);
        // The age of the oldest sample taken stands for the chunk's added latency.
        std::size_t need = std::min(unread, count);
        // Each arrival record the chunk reaches adds one latency sample, its age at now. A record
        // only partly consumed stays at the front and is counted again with the next chunk.
        while (need > 0 && !arrivals.empty()) {
            double age = now - arrivals.front().first;
            latencySum += age;
            ++latencyCount;
            result.maxLatencyMs = std::max(result.maxLatencyMs, age * 1000);
            auto used = std::min(need, arrivals.front().second);
            arrivals.front().second -= used;
            need -= used;
            if (arrivals.front().second == 0) arrivals.pop_front();
        }
        // Dropped samples leave the arrival log in step.
        std::size_t logged = 0;
        for (auto& arrival : arrivals) logged += arrival.second;
        // The excess is cut from the oldest records first, so the log treats the oldest samples as
        // the ones gone.
        while (logged > fifo.unreadCount() && !arrivals.empty()) {
            auto extra = std::min(logged - fifo.unreadCount(), arrivals.front().second);
            arrivals.front().second -= extra;
            logged -= extra;
            if (arrivals.front().second == 0) arrivals.pop_front();
        }
    };
    // Set by each source's first arrival and never reset.
    bool hasMicrophone = false, hasSystem = false;
    int ticks = 0;
    while (nextTick <= seconds) {
        double next = std::min({nextMicrophone, nextSystem, nextTick});
        // On equal times the microphone goes first, then system audio, then the tick, by the order
        // of these branches.
        if (next == nextMicrophone) {
            append(microphone, 4096, result.microphoneDropped);
            microphoneArrivals.emplace_back(next, 4096);
            hasMicrophone = true;
            nextMicrophone += microphonePeriod;
        } else if (next == nextSystem) {
            append(systemAudio, 480, result.systemDropped);
            systemArrivals.emplace_back(next, 480);
            hasSystem = true;
            nextSystem += systemPeriod;
        } else {
            ++ticks;
            // Chunks are taken once both sources have delivered, or, after startupGateTicks ticks,
            // once either has.
            if ((hasMicrophone && hasSystem) ||
                (ticks >= PCM16LiveMixer::startupGateTicks && (hasMicrophone || hasSystem))) {
                take(microphone, microphoneTrim, result.microphonePadded, microphoneArrivals, next);
                take(systemAudio, systemTrim, result.systemPadded, systemArrivals, next);
            }
            auto toDuration = [](double time) {
                return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(time));
            };
            // nextDue gets the next due time from the previous one, the 20 ms interval and the
            // current time; the result becomes the new schedule in tickDue.
            auto due = ThreadSerialQueue::nextDue(MonotonicTime{} + toDuration(tickDue), toDuration(0.020),
                                                  MonotonicTime{} + toDuration(next));
            tickDue = std::chrono::duration<double>(due - MonotonicTime{}).count();
            // A tick is never scheduled before the current time.
            nextTick = std::max(tickDue, next);
            // With lateEvery 5, after the fourth tick (4 + 1 is divisible by 5) the fifth tick is
            // pushed 30 ms late.
            if (lateEvery > 0 && (ticks + 1) % lateEvery == 0) nextTick += 0.030;
        }
    }
    // Converts the mean age to milliseconds, or 0 when no sample was ever emitted.
    result.meanLatencyMs = latencyCount ? latencySum / static_cast<double>(latencyCount) * 1000 : 0;
    return result;
}

void BM_MixerAddedLatency(benchmark::State& state) {
    DriftResult result;
    // Sixty seconds without drift; with one iteration, the counters come from that single run.
    for (auto _ : state) result = simulate(60, 0, 0);
    state.counters["mean_ms"] = result.meanLatencyMs;
    state.counters["max_ms"] = result.maxLatencyMs;
}
BENCHMARK(BM_MixerAddedLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

// Arguments: the microphone's and the system audio's clock error in ppm against the
// mixer's timer.
void BM_MixerTwoHoursDrift(benchmark::State& state) {
    DriftResult result;
    for (auto _ : state) {
        // range(0) is the microphone's error in ppm and range(1) the system audio's.
        result = simulate(7200, static_cast<double>(state.range(0)), static_cast<double>(state.range(1)));
    }
    state.counters["mic_padded"] = static_cast<double>(result.microphonePadded);
    state.counters["mic_dropped"] = static_cast<double>(result.microphoneDropped);
    state.counters["sys_padded"] = static_cast<double>(result.systemPadded);
    state.counters["sys_dropped"] = static_cast<double>(result.systemDropped);
    state.counters["max_latency_ms"] = result.maxLatencyMs;
}
BENCHMARK(BM_MixerTwoHoursDrift)
    ->Args({100, 0})
    ->Args({-100, 0})
    ->Args({100, -100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Two hours with no drift, every tick in `range(0)` running 30 ms late.
void BM_MixerTwoHoursLateTicks(benchmark::State& state) {
    DriftResult result;
    // lateEvery 50 makes one tick in fifty late, once a second at 20 ms ticks; 5 makes one late
    // every 100 ms.
    for (auto _ : state) result = simulate(7200, 0, 0, static_cast<int>(state.range(0)));
    state.counters["mic_dropped"] = static_cast<double>(result.microphoneDropped);
    state.counters["sys_dropped"] = static_cast<double>(result.systemDropped);
    state.counters["max_latency_ms"] = result.maxLatencyMs;
}
BENCHMARK(BM_MixerTwoHoursLateTicks)->Arg(50)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
