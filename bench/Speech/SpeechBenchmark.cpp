// Real-time factor, peak memory of one session and the delay from the end of speech to
// the final result, over Debian's pocketsphinx test recordings and flite's voices.
// SPEECH_BENCHMARK_VERBOSE=1 also prints each recording's finals and text.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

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
using Clock = std::chrono::steady_clock;

namespace {

// Root of Debian's pocketsphinx test recordings; every recording of the "testdata" set is read
// from beneath it.
const std::filesystem::path kTestData = "/usr/share/pocketsphinx/test/data";
// Every recording is read at this rate, and seconds(), the 10 ms level frames, the 20 ms feeding
// chunks and the silence lengths are all counted in samples of it.
constexpr int kRate = 16000;

struct Recording {
    std::string set;
    std::string name;
    std::vector<std::int16_t> samples;  // 16 kHz mono
    std::string reference;              // empty when unknown
    // Sample count over the rate, e.g. 32000 samples give 2.0 s.
    double seconds() const { return static_cast<double>(samples.size()) / kRate; }
};

// Takes the whole file as headerless 16-bit samples in the machine's byte order; a file that
// cannot be opened gives no bytes and so an empty recording.
std::vector<std::int16_t> readRaw(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Halving truncates, so an odd trailing byte is left out of the copy.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// "<s> words </s> (id)" lines by id.
std::map<std::string, std::string> readTranscription(const std::filesystem::path& path) {
    std::map<std::string, std::string> references;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The last parenthesis pair holds the id, e.g. "<s> go forward </s> (goforward)" gives id
        // "goforward" and words "go forward"; a line without both parentheses is skipped.
        auto open = line.rfind('(');
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        auto id = line.substr(open + 1, close - open - 1);
        std::string words;
        std::istringstream tokens(line.substr(0, open));
        for (std::string word; tokens >> word;) {
            if (word == "<s>" || word == "</s>") continue;
            words += (words.empty() ? "" : " ") + word;
        }
        // A repeated id keeps the words of its last line.
        references[id] = words;
    }
    return references;
}

// Librivox recordings come first, in the map's sorted id order, then the cards, then the three raw
// files; main measures memory on the first of them.
std::vector<Recording> testData(const ScratchFolder& folder) {
    std::vector<Recording> recordings;
    auto librivox = readTranscription(kTestData / "librivox/transcription");
    for (auto& [id, words] : librivox) {
        recordings.push_back(
            {"testdata", id, readSamples(folder, kTestData / "librivox" / (id + ".wav"), kRate), words});
    }
    auto cards = readTranscription(kTestData / "cards/cards.transcription");
    for (auto& [id, words] : cards) {
        recordings.push_back(
            {"testdata", "cards-" + id, readSamples(folder, kTestData / "cards" / (id + ".wav"), kRate), words});
    }
    recordings.push_back({"testdata", "goforward", readRaw(kTestData / "goforward.raw"), "go forward ten meters"});
    // An empty reference keeps the recording in the speed and latency figures but out of the word
    // error rate.
    recordings.push_back({"testdata", "numbers", readRaw(kTestData / "numbers.raw"), ""});
    recordings.push_back({"testdata", "something", readRaw(kTestData / "something.raw"), ""});
    return recordings;
}

std::vector<Recording> fliteSet(const ScratchFolder& folder) {
    const std::vector<std::string> sentences = {
        "Please send the report to my manager before noon.",
        "The weather is nice today so we will walk to the park.",
        "I would like a cup of coffee with milk.",
        "Call me back when you have finished reading the document.",
    };
    std::vector<Recording> recordings;
    // Three voices times four sentences give twelve recordings, named like "rms-2" for the third
    // sentence in the rms voice.
    for (const char* voice : {"slt", "rms", "awb"}) {
        for (std::size_t s = 0; s < sentences.size(); ++s) {
            auto name = std::string(voice) + "-" + std::to_string(s);
            auto wav = synthesizeSpeech(folder, name, voice, sentences[s]);
            recordings.push_back({"flite", name, readSamples(folder, wav, kRate), sentences[s]});
        }
    }
    return recordings;
}

// The samples of the last 10 ms stretch louder than a tenth of the loudest one.
std::size_t endOfSpeech(const std::vector<std::int16_t>& samples) {
    // 160 samples, i.e. 10 ms at 16 kHz; a trailing stretch shorter than that gets no level.
    constexpr std::size_t frame = kRate / 100;
    std::vector<double> levels;
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
        double sum = 0;
        // Summed in double, then the root of the mean gives the stretch's RMS level.
        for (std::size_t i = start; i < start + frame; ++i) sum += double(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / frame));
    }
    // Fewer than 160 samples leave no levels and a loudest level of 0.
    double loudest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    // Scans from the end; e.g. with a loudest level of 5000 and stretch 87 the last above 500, it
    // returns 88 * 160 = 14080.
    for (std::size_t i = levels.size(); i-- > 0;) {
        if (levels[i] > loudest / 10) return (i + 1) * frame;
    }
    // Reached when no stretch beats a tenth of the loudest, as for all-zero or too short input:
    // the whole recording then counts as speech.
    return samples.size();
}

// One instance serves every session of the run: each session is built on its `support` and shares
// its worker pool.
struct Environment : OnDeviceSpeech {
    WorkerPool pool;
};

// A session whose first update (the analyzer is ready) and finals are time-stamped.
struct TimedSession {
    std::mutex mutex;
    std::condition_variable changed;
    // Set once, by the first update; waitUntilReady blocks until it is.
    std::optional<Clock::time_point> ready;
    // One time per finalized phrase, in the order they arrived.
    std::vector<Clock::time_point> finals;
    std::unique_ptr<SpeechTranscriptionSession> session;

    explicit TimedSession(Environment& environment) {
        SpeechTranscriptionCallbacks callbacks;
        callbacks.onUpdate = [this](const TranscriptionUpdate&) {
            std::lock_guard lock(mutex);
            // Later updates keep the first time, which marks the end of model loading.
            if (!ready) ready = Clock::now();
            changed.notify_all();
        };
        callbacks.onPhraseFinalized = [this](const std::string&, const std::string&) {
            std::lock_guard lock(mutex);
            finals.push_back(Clock::now());
        };
        callbacks.onFailure = [](const std::string& message) { std::cerr << "failure: " << message << "\n"; };
        session = std::make_unique<SpeechTranscriptionSession>(
            environment.support, environment.pool,
            SpeechAudioSource{.kind = SpeechAudioSource::Kind::microphone, .microphoneDevice = "System Default"},
            callbacks);
    }

    // The predicate also returns at once when the first update came before the wait began.
    Clock::time_point waitUntilReady() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return ready.has_value(); });
        return *ready;
    }

    void append(const std::int16_t* samples, std::size_t count) {
        session->appendPCM16(std::as_bytes(std::span(samples, count)), kRate);
    }
};

void measureMemory(Environment& environment, const Recording& recording) {
    // Current resident size before the session, against the process high-water mark after it; the
    // difference is the session's own peak only if the process had not been higher before.
    long before = statusKilobytes("VmRSS:");
    TimedSession timed(environment);
    // Fed at once, without waiting for readiness, then finished so that decoding of the whole
    // recording is inside the peak.
    timed.append(recording.samples.data(), recording.samples.size());
    timed.session->finishAndWait();
    long peak = statusKilobytes("VmHWM:");
    std::printf(
        "Peak resident memory of one session: %.1f MiB above the %.1f MiB before it (process peak %.1f MiB)\n\n",
        (peak - before) / 1024.0, before / 1024.0, peak / 1024.0);
}

void measureSpeed(Environment& environment, const std::vector<Recording>& recordings, const std::string& set) {
    double audio = 0;
    double decoding = 0;
    double loading = 0;
    int sessions = 0;
    WordErrors errors;
    // Half a second of zeros, 8000 samples, fed after each recording; it adds to the decoding time
    // but not to the audio seconds.
    std::vector<std::int16_t> silence(kRate / 2, 0);
    for (auto& recording : recordings) {
        // Sets run one after another, and within a set each session is built, fed and finished
        // before the next starts.
        if (recording.set != set) continue;
        auto start = Clock::now();
        TimedSession timed(environment);
        auto ready = timed.waitUntilReady();
        timed.append(recording.samples.data(), recording.samples.size());
        timed.append(silence.data(), silence.size());
        auto text = timed.session->finishAndWait();
        auto end = Clock::now();
        // Loading runs from building the session to its first update; decoding from there to
        // finishAndWait returning.
        loading += std::chrono::duration<double>(ready - start).count();
        decoding += std::chrono::duration<double>(end - ready).count();
        // Real-time factor is decoding time over audio time, e.g. 12.5 s spent on 50 s of audio
        // gives 0.250.
        audio += recording.seconds();
        ++sessions;
        if (!recording.reference.empty()) errors += wordErrors(recording.reference, text);
    }
    std::printf(
        "%-9s %3d recordings, %6.1f s of audio: real-time factor %.3f, model loading %.2f s per session, "
        "word error rate %.3f (%zu/%zu)\n",
        set.c_str(), sessions, audio, decoding / audio, loading / sessions, errors.rate(), errors.edits, errors.words);
}

// Feeds each recording at the pace of a microphone and measures from the moment its
// last speech was fed to its final result.
void measureLatency(Environment& environment, const std::vector<Recording>& recordings, const std::string& set) {
    // Guards the queue position, the delays, the missing count and the printing shared by the four
    // workers.
    std::mutex mutex;
    std::vector<double> delays;
    int missing = 0;
    // Pointers into `recordings`, which outlives every worker since all are joined before
    // returning.
    std::vector<const Recording*> queue;
    for (auto& recording : recordings) {
        if (recording.set == set) queue.push_back(&recording);
    }
    std::size_t next = 0;
    auto worker = [&] {
        for (;;) {
            const Recording* recording = nullptr;
            {
                std::lock_guard lock(mutex);
                // Each worker takes the next recording under the lock and ends once the queue is
                // used up.
                if (next == queue.size()) return;
                recording = queue[next++];
            }
            // 0.3 s of leading silence (4800 samples), so the end of speech in stream samples is
            // shifted by that, e.g. 14080 becomes 18880.
            std::vector<std::int16_t> stream(kRate * 3 / 10, 0);
            auto speechEnd = stream.size() + endOfSpeech(recording->samples);
            stream.insert(stream.end(), recording->samples.begin(), recording->samples.end());
            // Two seconds of trailing silence (32000 samples) let the session finalize on its own
            // before the input ends; since speechEnd never lies inside it, spokenEnd is always set
            // by the loop.
            stream.insert(stream.end(), kRate * 2, 0);

            TimedSession timed(environment);
            timed.waitUntilReady();
            // 320 samples, i.e. 20 ms, matched by the 20 ms step of `pace`.
            constexpr std::size_t chunk = kRate / 50;
            auto pace = Clock::now();
            std::optional<Clock::time_point> spokenEnd;
            for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
                // Sleeping to an absolute time point keeps slow appends from adding up into drift.
                std::this_thread::sleep_until(pace);
                auto count = std::min(chunk, stream.size() - offset);
                timed.append(stream.data() + offset, count);
                // Stamped once the chunk that reaches the end of speech has been appended.
                if (!spokenEnd && offset + count >= speechEnd) spokenEnd = Clock::now();
                pace += std::chrono::milliseconds(20);
            }
            auto text = timed.session->finishAndWait();
            std::lock_guard lock(mutex);
            // Prints each final's time relative to the end of speech, negative for phrases
            // finalized before it.
            if (std::getenv("SPEECH_BENCHMARK_VERBOSE")) {
                std::printf("  %s: %zu finals at", recording->name.c_str(), timed.finals.size());
                for (auto time : timed.finals)
                    std::printf(" %+.3f", std::chrono::duration<double>(time - *spokenEnd).count());
                std::printf(" \"%s\"\n", text.c_str());
            }
            // Finals before the end of speech belong to earlier phrases; the delay is to the first
            // one at or after it.
            auto after =
                std::find_if(timed.finals.begin(), timed.finals.end(), [&](auto time) { return time >= *spokenEnd; });
            if (after == timed.finals.end()) {
                // A recording with no such final gives no delay and is counted here instead.
                ++missing;
            } else {
                delays.push_back(std::chrono::duration<double>(*after - *spokenEnd).count());
            }
        }
    };
    std::vector<std::thread> threads;
    // All workers share the one environment and its pool.
    for (int i = 0; i < 4; ++i) threads.emplace_back(worker);  // four sessions at a time
    for (auto& thread : threads) thread.join();
    std::printf(
        "%-9s end of speech to final result, fed in real time: p50 %.3f s, p95 %.3f s, max %.3f s "
        "(%zu utterances, %d ended only by the end of input)\n",
        set.c_str(), percentile(delays, 0.5), percentile(delays, 0.95), percentile(delays, 1.0), delays.size(),
        missing);
}

}  // namespace

int main() {
    ScratchFolder folder;
    auto recordings = testData(folder);
    auto flite = fliteSet(folder);
    // The flite recordings follow the test data in one list; each measurement then picks its set
    // by name.
    recordings.insert(recordings.end(), flite.begin(), flite.end());

    Environment environment;
    // Memory is measured first, on the first librivox recording, before any other session has run.
    measureMemory(environment, recordings.front());
    for (const char* set : {"testdata", "flite"}) measureSpeed(environment, recordings, set);
    std::printf("\n");
    // Latency comes after speed, so its sessions run with the models the speed runs already loaded
    // into the process.
    for (const char* set : {"testdata", "flite"}) measureLatency(environment, recordings, set);
    return 0;
}
