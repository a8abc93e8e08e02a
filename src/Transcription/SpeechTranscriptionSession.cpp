/*
 * Runs one on-device streaming transcription on worker threads. The constructor builds a shared
 * Run and starts Run::body on the TaskRunner. Callers push PCM16 buffers into Run::buffers and
 * then end or cancel the run, and they wait for the result through a shared future. Inside
 * transcribe, three paths work at once: a feeder child converts buffers into a second stream, the
 * analyzer consumes that stream, and a reader child turns transcriber results into committed text
 * and updates. The session's stop token reaches both children, and body settles the promise once,
 * calling onFinished or onFailure when that outcome applies.
 */
#include "Transcription/SpeechTranscriptionSession.h"

#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>

#include "Runtime/AsyncStream.h"
#include "Runtime/ChildTask.h"
#include "Transcription/PCMAnalyzerInputConverter.h"
#include "Transcription/TranscriptText.h"
#include "Transcription/TranscriptionError.h"

namespace tandrel {

namespace {

// Turns a stop request into an exception, so each step that checks it unwinds the whole run rather
// than returning early.
void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw TranscriptionCancelled();
}

// Rethrows to read the message; an exception not derived from std::exception gets a fixed text, so
// onFailure always receives a description.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "On-device speech transcription failed.";
    }
}

// True only for TranscriptionCancelled or a type derived from it; other errors the recogniser
// raises while being cancelled are caught by body's stop_requested check instead.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The committed and provisional text of one run.
class TranscriptState {
public:
    // Clears the provisional text because the final phrase replaces it, and returns a copy so the
    // caller can report it without holding the lock.
    std::string commit(const std::string& phrase) {
        std::lock_guard lock(mutex_);
        committed_ = appendingTranscript(committed_, phrase);
        provisional_.clear();
        return committed_;
    }
    void setProvisional(std::string text) {
        std::lock_guard lock(mutex_);
        provisional_ = std::move(text);
    }
    std::string committed() const {
        std::lock_guard lock(mutex_);
        return committed_;
    }

private:
    mutable std::mutex mutex_;
    std::string committed_;
    std::string provisional_;
};

// Adapts the converted-input stream to the analyzer's pull interface: a nullopt from next ends
// analyzeSequence. It keeps a reference, so the stream must outlive it, as the locals in
// transcribe do.
class StreamInput final : public SpeechAnalyzerInput {
public:
    explicit StreamInput(AsyncStream<SpeechAudioBuffer>& stream) : stream_(stream) {}
    std::optional<SpeechAudioBuffer> next() override { return stream_.next(); }

private:
    AsyncStream<SpeechAudioBuffer>& stream_;
};

}  // namespace

struct SpeechTranscriptionSession::Run {
    // result is made from promise in the initializer list, which works only because promise is
    // declared before result.
    Run(SpeechTranscriptionSupport& support, TaskRunner& runner, SpeechAudioSource source,
        SpeechTranscriptionCallbacks callbacks)
        : support(support),
          runner(runner),
          source(std::move(source)),
          callbacks(std::move(callbacks)),
          result(promise.get_future().share()) {}

    void body(std::stop_token stop);
    std::string transcribe(const std::stop_token& stop);
    void feed(const std::stop_token& stop, AsyncStream<SpeechAudioBuffer>& inputs,
              PCMAnalyzerInputConverter& converter);
    void read(const std::stop_token& stop, SpeechTranscriber& transcriber, TranscriptState& transcript);
    void report(const TranscriptionUpdate& update, const std::stop_token& stop);

    SpeechTranscriptionSupport& support;
    TaskRunner& runner;
    const SpeechAudioSource source;
    const SpeechTranscriptionCallbacks callbacks;
    // Raw audio from appendPCM16. finishInput, finishAndWait and cancel each finish it, which ends
    // the feeder's loop.
    AsyncStream<SpeechAudioBuffer> buffers;
    std::promise<std::string> promise;
    std::shared_future<std::string> result;

    // Told once it exists, or as soon as it does when the source changed before.
    std::mutex transcriberMutex;
    std::shared_ptr<SpeechTranscriber> transcriber;
    bool sourceChanged = false;
};

SpeechTranscriptionSession::SpeechTranscriptionSession(SpeechTranscriptionSupport& support, TaskRunner& runner,
                                                       SpeechAudioSource source,
                                                       SpeechTranscriptionCallbacks callbacks) {
    // body calls onFailure without checking it, so a missing handler is rejected before the run
    // starts.
    if (!callbacks.onFailure) throw std::invalid_argument("a speech transcription session needs onFailure");
    run_ = std::make_shared<Run>(support, runner, std::move(source), std::move(callbacks));
    // Last: the worker may call back at once, and everything it uses exists by now.
    task_ = runner.start([run = run_](std::stop_token stop) { run->body(stop); });
}

std::optional<SpeechAudioBuffer> SpeechTranscriptionSession::makePCMBuffer(std::span<const std::byte> data,
                                                                           int sampleRate) {
    if (data.size() < 2 || sampleRate <= 0) return std::nullopt;
    SpeechAudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.samples.resize(data.size() / 2);
    for (std::size_t frame = 0; frame < buffer.samples.size(); ++frame) {
        auto low = static_cast<unsigned>(data[2 * frame]);
        auto high = static_cast<unsigned>(data[2 * frame + 1]);
        // Casting to uint16 first and then to int16 keeps the sign: bytes 0x34,0x12 give 0x1234 =
        // 4660, and bytes 0xFF,0xFF give 0xFFFF = -1.
        buffer.samples[frame] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    return buffer;
}

void SpeechTranscriptionSession::appendPCM16(std::span<const std::byte> data, int sampleRate) {
    if (auto buffer = makePCMBuffer(data, sampleRate)) run_->buffers.yield(std::move(*buffer));
}

void SpeechTranscriptionSession::finishInput() { run_->buffers.finish(); }

std::string SpeechTranscriptionSession::finishAndWait() {
    run_->buffers.finish();
    return run_->result.get();
}

std::optional<std::string> SpeechTranscriptionSession::finishAndWaitFor(Duration bound) {
    run_->buffers.finish();
    if (run_->result.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return run_->result.get();
}

void SpeechTranscriptionSession::cancel() {
    run_->buffers.finish();
    // The input is ended before the stop is requested, so feed sees the stop and treats the run as
    // cancelled, not as a normal end.
    task_.cancel();
}

// The pointer is copied under the lock and called outside it. If the transcriber does not exist
// yet, the flag makes transcribe pass the change on once it creates the transcriber.
void SpeechTranscriptionSession::sourceChanged() {
    std::shared_ptr<SpeechTranscriber> transcriber;
    {
        std::lock_guard lock(run_->transcriberMutex);
        run_->sourceChanged = true;
        transcriber = run_->transcriber;
    }
    if (transcriber) transcriber->sourceChanged();
}

void SpeechTranscriptionSession::Run::body(std::stop_token stop) {
    std::exception_ptr error;
    std::string text;
    try {
        text = transcribe(stop);
        // A cancel that races with a successful end still counts as a cancellation, so onFinished
        // is not called after cancel().
        throwIfCancelled(stop);
    } catch (...) {
        error = std::current_exception();
    }

    if (!error) {
        // onFinished runs before set_value, so finishAndWait returns only after onFinished has
        // returned; onFailure is ordered the same way below.
        if (callbacks.onFinished) callbacks.onFinished(text);
        promise.set_value(text);
    } else if (stop.stop_requested() || isCancellation(error)) {
        // Whatever the recogniser made of the cancellation, it is no failure.
        promise.set_exception(std::make_exception_ptr(TranscriptionCancelled()));
    } else {
        callbacks.onFailure(describe(error));
        promise.set_exception(error);
    }
}

std::string SpeechTranscriptionSession::Run::transcribe(const std::stop_token& stop) {
    auto& recognition = support.recognition();
    auto transcriber = support.makeTranscriber(TranscriberPreset::progressiveTranscription, source);
    {
        std::lock_guard lock(transcriberMutex);
        // Publishing the pointer and reading the flag under the lock that sourceChanged takes
        // means a change cannot be missed, whichever side runs first.
        this->transcriber = transcriber;
        if (sourceChanged) transcriber->sourceChanged();
    }
    auto format = recognition.bestAvailableAudioFormat(*transcriber);
    if (!format) throw TranscriptionError::noCompatibleAudioFormat();
    auto analyzer = recognition.makeAnalyzer(transcriber);
    analyzer->setContext(support.analysisContext());
    // Waits for its turn among all sessions and throws TranscriptionCancelled when stopped before
    // or during the build.
    support.prepareAnalyzer(*analyzer, *format, stop);

    TranscriptState transcript;
    // The flag is true here and in the reader's reports, and false only in the final report of the
    // run.
    report({"", "", true}, stop);

    AsyncStream<SpeechAudioBuffer> inputs;
    PCMAnalyzerInputConverter converter(*format, support.converters());
    // Both children capture locals by reference. Each path below waits for both of them before
    // those locals go out of scope.
    ChildTask<void> feeder(runner, [&](std::stop_token feederStop) { feed(feederStop, inputs, converter); });
    ChildTask<void> reader(runner, [&](std::stop_token readerStop) { read(readerStop, *transcriber, transcript); });
    // Forwards the session's stop to the children. It is declared after them and so destroyed
    // first, which means it never touches a destroyed child.
    std::stop_callback cancelChildren(stop, [&] {
        feeder.cancel();
        reader.cancel();
    });

    try {
        StreamInput input(inputs);
        auto lastSampleTime = analyzer->analyzeSequence(input);
        feeder.wait();
        // With no sample analysed there is nothing to finalize, so the analyzer is finished at
        // once, and the reader's loop then ends.
        if (lastSampleTime) {
            analyzer->finalizeAndFinish(*lastSampleTime);
        } else {
            analyzer->cancelAndFinishNow();
        }
        // The reader is waited for last because final results can still arrive during
        // finalizeAndFinish.
        reader.wait();
    } catch (...) {
        // Cancelling the children and the input stream wakes whichever is blocked. The analyzer's
        // own error on stopping is swallowed so that the original error is the one rethrown.
        feeder.cancel();
        reader.cancel();
        inputs.cancel();
        try {
            analyzer->cancelAndFinishNow();
        } catch (...) {
        }
        // No callback of this run may follow its failure.
        feeder.waitQuietly();
        reader.waitQuietly();
        throw;
    }

    // The last report carries only the committed text; a provisional text still pending is
    // dropped.
    auto committed = transcript.committed();
    report({committed, "", false}, stop);
    return committed;
}

void SpeechTranscriptionSession::Run::feed(const std::stop_token& stop, AsyncStream<SpeechAudioBuffer>& inputs,
                                           PCMAnalyzerInputConverter& converter) {
    for (;;) {
        auto buffer = buffers.next(stop);
        // Checked before the end-of-input case, because cancel() both finishes buffers and
        // requests the stop. Cancelling inputs also wakes the analyzer.
        if (stop.stop_requested()) {
            inputs.cancel();
            throw TranscriptionCancelled();
        }
        if (!buffer) break;
        std::optional<SpeechAudioBuffer> input;
        try {
            input = converter.convert(*buffer);
        } catch (...) {
            // Ending inputs on a conversion error lets analyzeSequence return instead of waiting
            // for input that will never come.
            inputs.finish();
            throw;
        }
        if (input) inputs.yield(std::move(*input));
    }
    inputs.finish();
}

void SpeechTranscriptionSession::Run::read(const std::stop_token& stop, SpeechTranscriber& transcriber,
                                           TranscriptState& transcript) {
    while (auto result = transcriber.nextResult(stop)) {
        // corrections recompiles only when the settings text has changed since the last compile.
        auto text = normalizeTranscript(result->text, *support.corrections(stop));
        if (result->isFinal) {
            // Final phrases that normalise to nothing are skipped, so onPhraseFinalized never
            // receives an empty phrase.
            if (text.empty()) continue;
            auto committed = transcript.commit(text);
            report({committed, "", true}, stop);
            // Rechecked between the update and the phrase callback, so after a stop no further
            // callback starts.
            throwIfCancelled(stop);
            if (callbacks.onPhraseFinalized) callbacks.onPhraseFinalized(text, committed);
        } else {
            transcript.setProvisional(text);
            report({transcript.committed(), text, true}, stop);
        }
    }
    // The loop also ends when nextResult sees the stop; this turns that ending into a
    // cancellation.
    throwIfCancelled(stop);
}

void SpeechTranscriptionSession::Run::report(const TranscriptionUpdate& update, const std::stop_token& stop) {
    // Checking first means no onUpdate starts once a stop is requested.
    throwIfCancelled(stop);
    if (callbacks.onUpdate) callbacks.onUpdate(update);
}

}  // namespace tandrel
