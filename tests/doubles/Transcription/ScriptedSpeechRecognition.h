#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/SpeechRecognition.h"

namespace tandrel::testing {

// A recogniser that plays a script: each result appears once the analyzer has taken a
// given number of input buffers, and failures can be set at every step. Records what
// the logic asked of it. One analyzer at a time.
class ScriptedSpeechRecognition final : public SpeechRecognition {
public:
    struct Step {
        std::size_t afterInputs;  // published when this many inputs have been analysed
        SpeechTranscriptionResult result;
    };

    // The script (set before the logic starts).
    bool available = true;
    std::set<std::string> supportedIdentifiers{"en_US", "C"};
    std::string installError;  // non-empty: installAssets throws it
    std::optional<SpeechAudioFormat> bestFormat = SpeechAudioFormat{16000};
    std::string prepareError;
    std::vector<Step> steps;
    std::vector<SpeechTranscriptionResult> finalResults;  // published by finalizeAndFinish
    std::string analyzeErrorAtEnd;                        // non-empty: analyzeSequence throws it once its input ends
    std::size_t pauseAfterInputs = 0;                     // > 0: analysis waits after that input until resume()
    bool holdPrepare = false;                             // prepareToAnalyze waits until releasePrepare()
    bool holdTranscriber = false;                         // makeTranscriber waits until releaseTranscriber()

    struct Observed {
        std::vector<SpeechAudioBuffer> inputs;
        std::vector<TranscriberPreset> presets;
        std::vector<SpeechAudioSource> sources;
        std::vector<AnalysisContext> contexts;
        // "prepare 16000", "analyze", "finalize 0.5", "cancel", and the transcriber's "source changed"
        std::vector<std::string> analyzerCalls;
        int preparing = 0;  // prepareToAnalyze calls in progress
        int mostPreparingAtOnce = 0;
    };
    Observed observed() const;

    // Blocks until analysis is paused (pauseAfterInputs); false after the timeout.
    bool waitUntilPaused(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void resume();
    // Blocks until `count` prepareToAnalyze calls are in progress; false after the timeout.
    bool waitUntilPreparing(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void releasePrepare();
    void releaseTranscriber();

    bool isAvailable() override { return available; }
    std::optional<std::string> supportedLocale(std::string_view localeIdentifier) override;
    std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale, TranscriberPreset preset,
                                                       const SpeechAudioSource& source) override;
    void installAssets(SpeechTranscriber& transcriber) override;
    std::optional<SpeechAudioFormat> bestAvailableAudioFormat(SpeechTranscriber& transcriber) override;
    std::unique_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> transcriber) override;

private:
    friend class ScriptedAnalyzer;
    void record(const std::string& call);
    void holdWhilePreparing();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Observed observed_;
    bool paused_ = false;
    bool resumed_ = false;
    bool prepareReleased_ = false;
    bool transcriberReleased_ = false;
};

}  // namespace tandrel::testing
