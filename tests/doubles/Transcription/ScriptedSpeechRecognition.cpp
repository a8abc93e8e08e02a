/*
 * Plays a scripted recogniser. The analyzer reads input buffers, records each call in the owner's
 * Observed, and publishes scripted results into a transcriber queue that nextResult drains.
 * finalizeAndFinish and cancelAndFinishNow close that queue. One mutex and condition variable in
 * the owner guard the script's gates (paused, resumed, prepare and transcriber releases) and the
 * observations, and the test's wait and release methods meet the logic's threads there. Each
 * transcriber has its own lock and queue. The owner must outlive every analyzer and transcriber,
 * since they refer back to it.
 */
#include "doubles/Transcription/ScriptedSpeechRecognition.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Runtime/Error.h"

namespace tandrel::testing {

namespace {

// A queue of results fed by the analyzer. nextResult blocks until there is a result, the queue is
// finished, or a stop is requested.
class ScriptedTranscriber final : public SpeechTranscriber {
public:
    explicit ScriptedTranscriber(std::function<void()> onSourceChanged)
        : onSourceChanged_(std::move(onSourceChanged)) {}

    void sourceChanged() override { onSourceChanged_(); }
    std::optional<SpeechTranscriptionResult> nextResult(std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        // The stop_token overload of wait also returns when a stop is requested, so a stopped
        // reader is not left blocked.
        changed_.wait(lock, stop, [this] { return finished_ || !results_.empty(); });
        // After finish, results already queued are still delivered one by one, and nullopt comes
        // only once the queue is empty.
        if (stop.stop_requested() || results_.empty()) return std::nullopt;
        auto result = results_.front();
        results_.pop_front();
        return result;
    }

    void publish(SpeechTranscriptionResult result) {
        {
            std::lock_guard lock(mutex_);
            // Results published after finish are dropped, so nothing appears after the final
            // results.
            if (finished_) return;
            results_.push_back(std::move(result));
        }
        changed_.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

private:
    std::function<void()> onSourceChanged_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<SpeechTranscriptionResult> results_;
    bool finished_ = false;
};

}  // namespace

class ScriptedAnalyzer final : public SpeechAnalyzer {
public:
    ScriptedAnalyzer(ScriptedSpeechRecognition& owner, std::shared_ptr<ScriptedTranscriber> transcriber)
        : owner_(owner), transcriber_(std::move(transcriber)) {}

    void setContext(const AnalysisContext& context) override {
        std::lock_guard lock(owner_.mutex_);
        owner_.observed_.contexts.push_back(context);
    }

    void prepareToAnalyze(SpeechAudioFormat format) override {
        // The call is recorded before the hold and the error is thrown after it. So a failing
        // prepare still counts in preparing while it waits.
        owner_.record("prepare " + std::to_string(format.sampleRate));
        owner_.holdWhilePreparing();
        if (!owner_.prepareError.empty()) throw Error(owner_.prepareError);
    }

    std::optional<double> analyzeSequence(SpeechAnalyzerInput& input) override {
        owner_.record("analyze");
        std::size_t count = 0;
        double seconds = 0;
        while (auto buffer = input.next()) {
            ++count;
            // Duration adds up frames divided by rate, for example 8000 frames at 16000 Hz add 0.5
            // s.
            seconds += static_cast<double>(buffer->frameLength()) / buffer->sampleRate;
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.observed_.inputs.push_back(*buffer);
            }
            owner_.changed_.notify_all();
            // count starts at 1, so pauseAfterInputs = 0 never matches and analysis never pauses.
            if (count == owner_.pauseAfterInputs) pause();
            for (auto& step : owner_.steps) {
                // A step fires only when its afterInputs equals the count exactly. A step set
                // beyond the last input never fires, and steps with the same count fire in script
                // order.
                if (step.afterInputs == count) transcriber_->publish(step.result);
            }
        }
        // The end error is checked before the empty case, so it is thrown even when there was no
        // input.
        if (!owner_.analyzeErrorAtEnd.empty()) throw Error(owner_.analyzeErrorAtEnd);
        if (count == 0) return std::nullopt;
        return seconds;
    }

    void finalizeAndFinish(double through) override {
        char text[48];
        // The time is formatted with three decimals, for example through = 0.5 records "finalize
        // 0.500".
        std::snprintf(text, sizeof text, "finalize %.3f", through);
        owner_.record(text);
        // Final results are published before finish, because publish drops anything that arrives
        // after it.
        for (auto& result : owner_.finalResults) transcriber_->publish(result);
        transcriber_->finish();
    }

    void cancelAndFinishNow() override {
        owner_.record("cancel");
        transcriber_->finish();
    }

private:
    void pause() {
        std::unique_lock lock(owner_.mutex_);
        owner_.paused_ = true;
        owner_.changed_.notify_all();
        // resumed_ is never reset, so after one resume() any later pause, including one in a later
        // analyzer, passes at once.
        owner_.changed_.wait(lock, [this] { return owner_.resumed_; });
    }

    ScriptedSpeechRecognition& owner_;
    std::shared_ptr<ScriptedTranscriber> transcriber_;
};

ScriptedSpeechRecognition::Observed ScriptedSpeechRecognition::observed() const {
    std::lock_guard lock(mutex_);
    return observed_;
}

bool ScriptedSpeechRecognition::waitUntilPaused(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns the predicate's value, so a timeout gives false unless the
    // pause was reached.
    return changed_.wait_for(lock, timeout, [this] { return paused_; });
}

void ScriptedSpeechRecognition::resume() {
    {
        std::lock_guard lock(mutex_);
        resumed_ = true;
    }
    changed_.notify_all();
}

bool ScriptedSpeechRecognition::waitUntilPreparing(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return observed_.preparing >= count; });
}

void ScriptedSpeechRecognition::releaseTranscriber() {
    {
        std::lock_guard lock(mutex_);
        transcriberReleased_ = true;
    }
    changed_.notify_all();
}

void ScriptedSpeechRecognition::releasePrepare() {
    {
        std::lock_guard lock(mutex_);
        prepareReleased_ = true;
    }
    changed_.notify_all();
}

void ScriptedSpeechRecognition::holdWhilePreparing() {
    std::unique_lock lock(mutex_);
    // The count rises before the hold and falls after it, so mostPreparingAtOnce shows how many
    // prepares overlapped. Two concurrent prepares with holdPrepare set give 2.
    ++observed_.preparing;
    observed_.mostPreparingAtOnce = std::max(observed_.mostPreparingAtOnce, observed_.preparing);
    changed_.notify_all();
    // prepareReleased_ is never reset, so once releasePrepare() has been called, no later prepare
    // waits.
    if (holdPrepare) changed_.wait(lock, [this] { return prepareReleased_; });
    --observed_.preparing;
}

void ScriptedSpeechRecognition::record(const std::string& call) {
    std::lock_guard lock(mutex_);
    observed_.analyzerCalls.push_back(call);
}

std::optional<std::string> ScriptedSpeechRecognition::supportedLocale(std::string_view localeIdentifier) {
    // Every supported identifier maps to "en_US", whatever was asked.
    if (supportedIdentifiers.count(std::string(localeIdentifier)) == 0) return std::nullopt;
    return "en_US";
}

std::shared_ptr<SpeechTranscriber> ScriptedSpeechRecognition::makeTranscriber(const std::string&,
                                                                              TranscriberPreset preset,
                                                                              const SpeechAudioSource& source) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex while blocked, so the test can still call releaseTranscriber and
    // read observed().
    if (holdTranscriber) changed_.wait(lock, [this] { return transcriberReleased_; });
    observed_.presets.push_back(preset);
    observed_.sources.push_back(source);
    return std::make_shared<ScriptedTranscriber>([this] { record("source changed"); });
}

void ScriptedSpeechRecognition::installAssets(SpeechTranscriber&) {
    if (!installError.empty()) throw Error(installError);
}

std::optional<SpeechAudioFormat> ScriptedSpeechRecognition::bestAvailableAudioFormat(SpeechTranscriber&) {
    return bestFormat;
}

std::unique_ptr<SpeechAnalyzer> ScriptedSpeechRecognition::makeAnalyzer(
    std::shared_ptr<SpeechTranscriber> transcriber) {
    // The cast assumes the transcriber was made by this object's makeTranscriber.
    return std::make_unique<ScriptedAnalyzer>(*this, std::static_pointer_cast<ScriptedTranscriber>(transcriber));
}

}  // namespace tandrel::testing
