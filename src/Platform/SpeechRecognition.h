#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SpeechAudio.h"

namespace tandrel {

enum class TranscriberPreset {
    progressiveTranscription,  // provisional results while speech goes on, then finals
    transcription,             // final results only
};

// Where a stream's audio comes from. A recogniser may carry what it learned of one
// stream's sound (level, colour, background noise) into the next stream from the same
// source, and only there: another microphone, an application's audio or the mix sounds
// different. A file is a source of its own every time.
struct SpeechAudioSource {
    enum class Kind { file, microphone, systemAudio, microphoneAndSystemAudio };
    Kind kind = Kind::file;
    std::string microphoneDevice;  // the selected input device's identifier, where a microphone is heard

    bool operator==(const SpeechAudioSource&) const = default;
};

// One recognised stretch of audio. A final result follows the previous final one; a
// provisional (volatile) one is the current guess for everything after it.
struct SpeechTranscriptionResult {
    std::string text;
    bool isFinal = false;
};

// What biases recognition, by tag.
struct AnalysisContext {
    enum class Tag { general };
    std::map<Tag, std::vector<std::string>> contextualStrings;
};

// Where an analyzer takes its audio from. `next` blocks until a buffer is there and
// gives none once the input has ended; it may throw, which ends the analysis.
class SpeechAnalyzerInput {
public:
    virtual ~SpeechAnalyzerInput() = default;
    virtual std::optional<SpeechAudioBuffer> next() = 0;
};

// A transcriber module: the results of the analyzer it belongs to, in audio order.
class SpeechTranscriber {
public:
    virtual ~SpeechTranscriber() = default;
    // Blocks for the next result. None when the results have ended (after the analyzer
    // finished) or when `stop` is requested. Throws the analysis error, if any.
    virtual std::optional<SpeechTranscriptionResult> nextResult(std::stop_token stop) = 0;
    // From now on the audio comes from another source than the one it was made for:
    // what the analysis learns of this stream mixes sources and is carried nowhere. Any thread.
    virtual void sourceChanged() = 0;
};

// Runs one transcriber over one stream of audio. Not used from two threads at once;
// the transcriber's results are read on another thread meanwhile.
class SpeechAnalyzer {
public:
    virtual ~SpeechAnalyzer() = default;
    virtual void setContext(const AnalysisContext& context) = 0;
    // Loads what analysis needs for audio of this format; analysis otherwise does it
    // on its first audio.
    virtual void prepareToAnalyze(SpeechAudioFormat format) = 0;
    // Analyses the input until it ends (buffers in the analyzer's format); returns the
    // time in seconds of the last sample analysed, none when there was no audio.
    virtual std::optional<double> analyzeSequence(SpeechAnalyzerInput& input) = 0;
    // Finishes the recognition of everything up to `through`, reports it and ends the
    // results.
    virtual void finalizeAndFinish(double through) = 0;
    // Drops what is not yet final and ends the results.
    virtual void cancelAndFinishNow() = 0;
};

// The platform's on-device speech recognition. Errors are tandrel::Error with a
// description the caller can show.
class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;
    virtual bool isAvailable() = 0;
    // The locale the recogniser offers for this one, none when there is none.
    virtual std::optional<std::string> supportedLocale(std::string_view localeIdentifier) = 0;
    virtual std::shared_ptr<SpeechTranscriber> makeTranscriber(const std::string& locale, TranscriberPreset preset,
                                                               const SpeechAudioSource& source) = 0;
    // Makes sure the assets the transcriber needs are installed; throws when not.
    virtual void installAssets(SpeechTranscriber& transcriber) = 0;
    virtual std::optional<SpeechAudioFormat> bestAvailableAudioFormat(SpeechTranscriber& transcriber) = 0;
    virtual std::unique_ptr<SpeechAnalyzer> makeAnalyzer(std::shared_ptr<SpeechTranscriber> transcriber) = 0;
};

}  // namespace tandrel
