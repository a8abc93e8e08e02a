#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Linux/PocketSphinx/PocketSphinxDecoder.h"
#include "Linux/PocketSphinx/PocketSphinxDecoderShelf.h"
#include "Linux/PocketSphinx/PocketSphinxModel.h"
#include "Platform/SpeechRecognition.h"

namespace tandrel::platform {

// The results of one pocketsphinx analysis, queued by the analyzer for its reader.
class PocketSphinxTranscriber final : public SpeechTranscriber {
public:
    PocketSphinxTranscriber(PocketSphinxModel model, TranscriberPreset preset, SpeechAudioSource source);

    std::optional<SpeechTranscriptionResult> nextResult(std::stop_token stop) override;

    const PocketSphinxModel& model() const { return model_; }
    bool reportsProvisionalResults() const { return preset_ == TranscriberPreset::progressiveTranscription; }
    void sourceChanged() override;
    const SpeechAudioSource& initialSource() const { return source_; }
    // The one source the stream came from; none once it changed.
    std::optional<SpeechAudioSource> heardSource() const;
    // How many samples the decoder is given at a time.
    std::size_t analysisStep() const;

    void publish(SpeechTranscriptionResult result);
    void finishResults();

private:
    PocketSphinxModel model_;
    TranscriberPreset preset_;
    const SpeechAudioSource source_;
    std::atomic<bool> sourceChanged_{false};
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<SpeechTranscriptionResult> results_;
    bool finished_ = false;
};

// One decoder over one stream: each change of its partial hypothesis is a provisional
// result, each utterance its voice detection ends is a final one. The decoder comes from
// the shelf and goes back to it when the analysis finished without error.
class PocketSphinxAnalyzer final : public SpeechAnalyzer {
public:
    PocketSphinxAnalyzer(std::shared_ptr<PocketSphinxTranscriber> transcriber,
                         std::shared_ptr<PocketSphinxDecoderShelf> shelf);
    ~PocketSphinxAnalyzer() override;
    PocketSphinxAnalyzer(const PocketSphinxAnalyzer&) = delete;
    PocketSphinxAnalyzer& operator=(const PocketSphinxAnalyzer&) = delete;

    void setContext(const AnalysisContext& context) override;
    void prepareToAnalyze(SpeechAudioFormat format) override;
    std::optional<double> analyzeSequence(SpeechAnalyzerInput& input) override;
    void finalizeAndFinish(double through) override;
    void cancelAndFinishNow() override;

private:
    void ensureDecoder();
    void analyze(std::span<const std::int16_t> samples);
    void reportProvisional();

    std::shared_ptr<PocketSphinxTranscriber> transcriber_;
    std::shared_ptr<PocketSphinxDecoderShelf> shelf_;
    std::vector<std::string> glossaryTerms_;
    std::unique_ptr<PocketSphinxDecoder> decoder_;
    bool analysisEnded_ = false;  // the input ended without an error
    bool decoderReusable_ = false;
    std::uint64_t samplesAnalysed_ = 0;
    bool speechStarted_ = false;
    std::string provisional_;
};

}  // namespace tandrel::platform
