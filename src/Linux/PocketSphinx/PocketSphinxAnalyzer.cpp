#include "Linux/PocketSphinx/PocketSphinxAnalyzer.h"

#include <algorithm>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// The decoder is fed in steps of a fixed size, so that utterances end where its voice
// detection says whatever the size of the buffers it is given: 20 ms live, for quick
// finals; for a file, the 2048 samples pocketsphinx's own command-line tool reads at a
// time, so that a file gives the words that tool gives for it.
constexpr std::size_t kLiveStep = PocketSphinxDecoder::sampleRate / 50;
constexpr std::size_t kFileStep = 2048;

}  // namespace

std::size_t PocketSphinxTranscriber::analysisStep() const {
    return preset_ == TranscriberPreset::transcription ? kFileStep : kLiveStep;
}

PocketSphinxTranscriber::PocketSphinxTranscriber(PocketSphinxModel model, TranscriberPreset preset,
                                                 SpeechAudioSource source)
    : model_(std::move(model)), preset_(preset), source_(std::move(source)) {}

void PocketSphinxTranscriber::sourceChanged() { sourceChanged_ = true; }

std::optional<SpeechAudioSource> PocketSphinxTranscriber::heardSource() const {
    if (sourceChanged_) return std::nullopt;
    return source_;
}

std::optional<SpeechTranscriptionResult> PocketSphinxTranscriber::nextResult(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, stop, [this] { return finished_ || !results_.empty(); });
    if (stop.stop_requested() || results_.empty()) return std::nullopt;
    auto result = std::move(results_.front());
    results_.pop_front();
    return result;
}

void PocketSphinxTranscriber::publish(SpeechTranscriptionResult result) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        results_.push_back(std::move(result));
    }
    changed_.notify_all();
}

void PocketSphinxTranscriber::finishResults() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

PocketSphinxAnalyzer::PocketSphinxAnalyzer(std::shared_ptr<PocketSphinxTranscriber> transcriber,
                                           std::shared_ptr<PocketSphinxDecoderShelf> shelf)
    : transcriber_(std::move(transcriber)), shelf_(std::move(shelf)) {}

PocketSphinxAnalyzer::~PocketSphinxAnalyzer() {
    if (decoderReusable_) shelf_->put(std::move(decoder_), transcriber_->heardSource());
}

void PocketSphinxAnalyzer::setContext(const AnalysisContext& context) {
    auto found = context.contextualStrings.find(AnalysisContext::Tag::general);
    glossaryTerms_ = found == context.contextualStrings.end() ? std::vector<std::string>{} : found->second;
}

void PocketSphinxAnalyzer::prepareToAnalyze(SpeechAudioFormat format) {
    if (format.sampleRate != PocketSphinxDecoder::sampleRate) {
        throw Error("The speech recognizer takes 16 kHz audio only.");
    }
    ensureDecoder();
}

void PocketSphinxAnalyzer::ensureDecoder() {
    if (!decoder_) decoder_ = shelf_->take(transcriber_->model(), glossaryTerms_, transcriber_->initialSource());
}

std::optional<double> PocketSphinxAnalyzer::analyzeSequence(SpeechAnalyzerInput& input) {
    ensureDecoder();
    decoderReusable_ = false;
    const std::size_t step = transcriber_->analysisStep();
    std::vector<std::int16_t> partial;  // the start of a step the next buffer completes
    partial.reserve(step);
    while (auto buffer = input.next()) {
        if (buffer->sampleRate != PocketSphinxDecoder::sampleRate) {
            throw Error("The speech recognizer takes 16 kHz audio only.");
        }
        std::span<const std::int16_t> samples(buffer->samples);
        if (!partial.empty()) {
            auto taken = samples.first(std::min(step - partial.size(), samples.size()));
            partial.insert(partial.end(), taken.begin(), taken.end());
            samples = samples.subspan(taken.size());
            if (partial.size() < step) continue;
            analyze(partial);
            partial.clear();
        }
        for (; samples.size() >= step; samples = samples.subspan(step)) analyze(samples.first(step));
        partial.assign(samples.begin(), samples.end());
        reportProvisional();
    }
    if (!partial.empty()) analyze(partial);
    analysisEnded_ = true;
    if (samplesAnalysed_ == 0) return std::nullopt;
    return static_cast<double>(samplesAnalysed_) / PocketSphinxDecoder::sampleRate;
}

void PocketSphinxAnalyzer::analyze(std::span<const std::int16_t> samples) {
    decoder_->startUtterance();
    decoder_->process(samples);
    samplesAnalysed_ += samples.size();
    if (decoder_->inSpeech()) {
        speechStarted_ = true;
    } else if (speechStarted_) {
        speechStarted_ = false;
        provisional_.clear();
        transcriber_->publish({decoder_->endUtterance(), true});
    }
}

// Once per buffer rather than per step: each guess traces back through the whole
// utterance so far, and no newer guess could be had before the next buffer anyway.
void PocketSphinxAnalyzer::reportProvisional() {
    if (!speechStarted_ || !transcriber_->reportsProvisionalResults()) return;
    auto guess = decoder_->hypothesis();
    if (guess == provisional_) return;
    provisional_ = guess;
    transcriber_->publish({guess, false});
}

void PocketSphinxAnalyzer::finalizeAndFinish(double) {
    if (decoder_ && decoder_->inUtterance()) {
        auto text = decoder_->endUtterance();
        if (speechStarted_) transcriber_->publish({text, true});
    }
    speechStarted_ = false;
    decoderReusable_ = analysisEnded_;
    transcriber_->finishResults();
}

void PocketSphinxAnalyzer::cancelAndFinishNow() {
    bool ended = true;
    if (decoder_ && decoder_->inUtterance()) {
        try {
            decoder_->endUtterance();
        } catch (const Error&) {
            // what it would have said is dropped anyway; the decoder is not used again
            ended = false;
        }
    }
    speechStarted_ = false;
    decoderReusable_ = ended && analysisEnded_;
    transcriber_->finishResults();
}

}  // namespace tandrel::platform
