// A live run as the live window sees it: one streaming session fed 48 kHz mono PCM16
// in 20 ms chunks, as the live capture delivers it.
//  1. Latency, paced in real time: from the end of each spoken sentence to its words in
//     the provisional text and in the committed text (p50/p95).
//  2. Cost of a long run, fed faster than real time: CPU time per hour of audio and the
//     resident memory at its start, its peak and its end.
// LIVE_BENCH_MINUTES (default 60) sets the length of the long run, LIVE_BENCH_SPEED
// (default 4; the decoder keeps up with about five) how many times faster than real time it is fed.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "OnDeviceSpeech.h"
#include "ProcessMeasures.h"
#include "Runtime/WorkerPool.h"
#include "SpeechTestMedia.h"
#include "Transcription/SpeechTranscriptionSession.h"

using namespace tandrel;
using namespace tandrel::testing;
using tandrel::bench::percentile;
using tandrel::bench::statusKilobytes;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
// 960 samples, 20 ms at 48 kHz.
constexpr std::size_t kChunk = kRate / 50;  // 20 ms

// lastWord is what the latency check looks for in the texts to decide that the sentence has
// arrived.
struct Sentence {
    std::vector<std::int16_t> samples;
    std::string lastWord;
};

std::vector<Sentence> sentences(const ScratchFolder& folder) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"Please send the report to my manager before noon.", "noon"},
        {"The weather is nice today so we will walk to the park.", "park"},
        {"I would like a cup of coffee with milk.", "milk"},
        {"Call me back when you have finished reading the document.", "document"},
    };
    std::vector<Sentence> result;
    // The index runs on across both voices, so the eight clips get distinct names, slt0 to slt3
    // and rms4 to rms7.
    int index = 0;
    for (const char* voice : {"slt", "rms"}) {
        for (auto& [text, last] : texts) {
            auto name = std::string(voice) + std::to_string(index++);
            auto wav = synthesizeSpeech(folder, name, voice, text);
            result.push_back({.samples = readSamples(folder, wav, kRate), .lastWord = last});
        }
    }
    return result;
}

// User plus system time of the whole process, so decoding on worker threads is included, not only
// the feeding thread.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One speech setup with its pool, shared by both measurements in main.
struct Environment : OnDeviceSpeech {
    WorkerPool pool;
};

// The texts of the newest update, as the live model would show them.
struct ObservedSession {
    // The update callback may run on another thread; every read of committed and provisional takes
    // this mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    std::string committed;
    std::string provisional;
    // Declared after the fields its callback touches, so those exist before the session is made
    // and are destroyed after it.
    std::unique_ptr<SpeechTranscriptionSession> session;

    explicit ObservedSession(Environment& environment) {
        SpeechTranscriptionCallbacks callbacks;
        callbacks.onUpdate = [this](const TranscriptionUpdate& update) {
            std::lock_guard lock(mutex);
            ready = true;
            committed = update.committedText;
            provisional = update.provisionalText;
            changed.notify_all();
        };
        callbacks.onFailure = [](const std::string& message) {
            std::fprintf(stderr, "failure: %s\n", message.c_str());
        };
        session = std::make_unique<SpeechTranscriptionSession>(
            environment.support, environment.pool,
            SpeechAudioSource{.kind = SpeechAudioSource::Kind::systemAudio, .microphoneDevice = {}}, callbacks);
        std::unique_lock lock(mutex);
        // Blocks, with no timeout, until the session has delivered its first update, so measuring
        // starts from a running session.
        changed.wait(lock, [this] { return ready; });
    }

    void append(const std::int16_t* samples, std::size_t count) {
        // The int16 samples are passed as raw bytes in native order, at 48 kHz.
        session->appendPCM16(std::as_bytes(std::span(samples, count)), kRate);
    }
};

// Non-overlapping count: after a match the search resumes past it, so "noon noon" holds "noon"
// twice; a longer word containing it counts as well.
std::size_t occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

// Each sentence followed by 1.5 s of silence, in real time; the words are looked for
// in every 20 ms step after the sentence's last sample went in.
void measureLatency(Environment& environment, const std::vector<Sentence>& spoken) {
    ObservedSession observed(environment);
    std::vector<double> toProvisional, toCommitted;
    int missed = 0;
    // 72 000 samples, 1.5 s, fed as 75 chunks after each sentence.
    std::vector<std::int16_t> silence(kRate * 3 / 2, 0);
    // One deadline advances 20 ms per chunk across the whole run, so sleep_until keeps the pace
    // without drift, and chunks that fall behind are sent at once to catch up.
    auto pace = SteadyClock::now();
    auto feed = [&](const std::vector<std::int16_t>& samples, auto&& afterEachChunk) {
        for (std::size_t offset = 0; offset < samples.size(); offset += kChunk) {
            std::this_thread::sleep_until(pace);
            observed.append(samples.data() + offset, std::min(kChunk, samples.size() - offset));
            pace += std::chrono::milliseconds(20);
            afterEachChunk();
        }
    };
    for (const auto& sentence : spoken) {
        // The last words repeat across the two voices; counting earlier occurrences means the
        // second "noon" sentence needs a count of two, not one.
        std::size_t seenBefore;
        {
            std::lock_guard lock(observed.mutex);
            seenBefore = occurrences(observed.committed, sentence.lastWord);
        }
        feed(sentence.samples, [] {});
        // The reference point is right after the sentence's last chunk went in.
        auto spokenEnd = SteadyClock::now();
        std::optional<double> provisional, committed;
        auto look = [&] {
            std::lock_guard lock(observed.mutex);
            auto elapsed = std::chrono::duration<double>(SteadyClock::now() - spokenEnd).count();
            // The provisional time is taken at the first look where the word is either in the
            // provisional text or newly committed, so it never exceeds the committed time.
            if (!provisional && (occurrences(observed.committed, sentence.lastWord) > seenBefore ||
                                 observed.provisional.find(sentence.lastWord) != std::string::npos)) {
                provisional = elapsed;
            }
            if (!committed && occurrences(observed.committed, sentence.lastWord) > seenBefore) committed = elapsed;
        };
        // look runs after each silence chunk, so latencies come in 20 ms steps and are capped at
        // 1.5 s.
        feed(silence, look);
        // A sentence never seen is left out of both lists; only a missing commit counts as missed.
        if (provisional) toProvisional.push_back(*provisional);
        if (committed) {
            toCommitted.push_back(*committed);
        } else {
            ++missed;
        }
    }
    observed.session->finishAndWait();
    std::printf("Latency over %zu sentences, from the end of speech:\n", spoken.size());
    std::printf("  to the words in the live text (provisional or committed): p50 %.2f s, p95 %.2f s\n",
                percentile(toProvisional, 0.5), percentile(toProvisional, 0.95));
    std::printf("  to the words committed: p50 %.2f s, p95 %.2f s (%d not committed within 1.5 s)\n\n",
                percentile(toCommitted, 0.5), percentile(toCommitted, 0.95), missed);
}

void measureLongRun(Environment& environment, const std::vector<Sentence>& spoken, double minutes, double speed) {
    std::vector<std::int16_t> loop;
    for (const auto& sentence : spoken) {
        loop.insert(loop.end(), sentence.samples.begin(), sentence.samples.end());
        // Each sentence is followed by one second of silence (kRate zeros) in the loop.
        loop.insert(loop.end(), kRate, 0);
    }
    // Memory and CPU are read before the session is built, so the figures include its setup.
    long startKB = statusKilobytes("VmRSS:");
    long peakKB = startKB;
    double cpuBefore = cpuSeconds();
    auto wallBefore = SteadyClock::now();
    ObservedSession observed(environment);
    // 50 chunks per second of audio: 60 minutes gives 180 000 chunks.
    auto totalChunks = static_cast<std::size_t>(minutes * 60 * 50);
    // At speed 4 a 20 ms chunk is fed every 5 ms.
    auto step = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(0.02 / speed));
    auto pace = SteadyClock::now();
    std::size_t position = 0;
    for (std::size_t chunk = 0; chunk < totalChunks; ++chunk) {
        std::this_thread::sleep_until(pace);
        pace += step;
        // The end of the loop may leave less than a chunk; the position then wraps to zero.
        auto count = std::min(kChunk, loop.size() - position);
        observed.append(loop.data() + position, count);
        position = (position + count) % loop.size();
        // Memory is sampled every 3000 chunks (one minute of audio) and again after finishing, so
        // a brief peak between readings is not seen.
        if (chunk % (50 * 60) == 0) peakKB = std::max(peakKB, statusKilobytes("VmRSS:"));
    }
    auto text = observed.session->finishAndWait();
    peakKB = std::max(peakKB, statusKilobytes("VmRSS:"));
    long endKB = statusKilobytes("VmRSS:");
    double cpu = cpuSeconds() - cpuBefore;
    double wall = std::chrono::duration<double>(SteadyClock::now() - wallBefore).count();
    double audioHours = minutes / 60;
    std::printf("Long run: %.0f minutes of audio fed %.0fx faster than real time, done in %.0f s\n", minutes, speed,
                wall);
    // For example 540 s of CPU over 60 minutes reports 540 s per hour and 100 × 540 / 3600 = 15 %
    // of a core.
    std::printf("  CPU: %.0f s per hour of audio (%.1f %% of one core at real time)\n", cpu / audioHours,
                100 * cpu / (minutes * 60));
    std::printf("  resident memory: %.1f MiB before, %.1f MiB peak, %.1f MiB at the end; transcript %zu characters\n",
                startKB / 1024.0, peakKB / 1024.0, endKB / 1024.0, text.size());
}

double environmentNumber(const char* name, double fallback) {
    const char* value = std::getenv(name);
    // An unset variable gives the fallback; atof gives 0 for text that is not a number.
    return value ? std::atof(value) : fallback;
}

}  // namespace

int main() {
    ScratchFolder folder;
    auto spoken = sentences(folder);
    Environment environment;
    // Latency runs first, in real time, then the long run on the same environment.
    measureLatency(environment, spoken);
    measureLongRun(environment, spoken, environmentNumber("LIVE_BENCH_MINUTES", 60),
                   environmentNumber("LIVE_BENCH_SPEED", 4));
    return 0;
}
