/*
 * Transcribes one audio or video file on the device. transcribe logs BEGIN and END to the
 * diagnostics log, then prepareAudioInput either uses the file directly or exports its audio track
 * to a temporary file. transcribePrepared feeds converted audio to the analyzer while a child task
 * gathers final results, and the text is normalised with the user's corrections before it is
 * returned. A stop token is threaded through every stage, and cancellation surfaces as
 * TranscriptionCancelled.
 */
#include "Transcription/TranscriptionService.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include "Runtime/ChildTask.h"
#include "Runtime/Uuid.h"
#include "Transcription/PCMAnalyzerInputConverter.h"
#include "Transcription/TranscriptText.h"
#include "Transcription/TranscriptionError.h"

namespace tandrel {

namespace {

// Runs its action when the scope ends, however it ends.
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (action_) action_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    std::function<void()> action_;
};

// The decoded file, brought to the analyzer's format, stopping when asked to.
class FileInput final : public SpeechAnalyzerInput {
public:
    FileInput(AudioFileReader& reader, PCMAnalyzerInputConverter& converter, const std::stop_token& stop)
        : reader_(reader), converter_(converter), stop_(stop) {}

    // Skips buffers the converter returns nothing for and keeps reading. It ends the sequence when
    // the reader is exhausted or a stop is requested.
    std::optional<SpeechAudioBuffer> next() override {
        while (!stop_.stop_requested()) {
            auto buffer = reader_.read();
            if (!buffer) return std::nullopt;
            if (auto input = converter_.convert(*buffer)) return input;
        }
        return std::nullopt;
    }

private:
    AudioFileReader& reader_;
    PCMAnalyzerInputConverter& converter_;
    const std::stop_token& stop_;
};

// Counts user-perceived characters: "e" followed by a combining accent counts as one. If the break
// iterator cannot be made, it counts code points instead.
std::size_t characterCount(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return static_cast<std::size_t>(unicode.countChar32());
    characters->setText(unicode);
    std::size_t count = 0;
    characters->first();
    while (characters->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

}  // namespace

TranscriptionService::TranscriptionService(SpeechTranscriptionSupport& support, MediaFiles& media,
                                           TemporaryFiles& temporaryFiles, TaskRunner& runner, const Clock& clock)
    : support_(support),
      media_(media),
      temporaryFiles_(temporaryFiles),
      runner_(runner),
      diagnostics_(temporaryFiles, clock) {}

// Fetches the corrections from support_ on each call, so edits to the rules take effect at the
// next call.
std::string TranscriptionService::applyingCorrections(std::string_view text) const {
    return support_.corrections()->apply(text);
}

std::string TranscriptionService::normalize(std::string_view text) const {
    return normalizeTranscript(text, *support_.corrections());
}

// "abc" gives "transcription-import-abc.m4a". isExportFileName accepts any name with that prefix
// and suffix.
std::string TranscriptionService::exportFileName(std::string_view uuid) {
    return "transcription-import-" + std::string(uuid) + ".m4a";
}

bool TranscriptionService::isExportFileName(std::string_view name) {
    return name.starts_with("transcription-import-") && name.ends_with(".m4a");
}

std::string TranscriptionService::transcribe(const std::filesystem::path& audioFile, std::stop_token stop) {
    auto runID = makeUuidString();
    diagnostics_.append(runID, "BEGIN file=" + TranscriptionDiagnostics::quoted(audioFile.string()));
    // Constructed before any step that can throw, so END is logged on success, error and
    // cancellation alike. Because it is declared first it is destroyed last, so END follows the
    // temporary file's cleanup.
    ScopeExit end([&] { diagnostics_.append(runID, "END"); });

    auto input = prepareAudioInput(audioFile, stop);
    // Runs the cleanup (removal of an exported temporary file, or nothing) however transcription
    // ends.
    ScopeExit cleanup(input.cleanup);

    auto text = normalize(transcribePrepared(input, stop));
    diagnostics_.append(runID, "result=" + TranscriptionDiagnostics::quoted(text));
    logger.info("On-device file transcription complete (" + std::to_string(characterCount(text)) + " characters)");
    return text;
}

std::string TranscriptionService::transcribePrepared(const PreparedAudioInput& input, const std::stop_token& stop) {
    auto reader = media_.openAudioFile(input.path);
    auto transcriber = support_.makeTranscriber(TranscriberPreset::transcription,
                                                {.kind = SpeechAudioSource::Kind::file, .microphoneDevice = {}});
    // Results are consumed concurrently by the child task so that analysis is not held up waiting
    // for a reader.
    auto& recognition = support_.recognition();
    // The platform analyses a file at the rate it is given, so it is converted here.
    auto format = recognition.bestAvailableAudioFormat(*transcriber);
    if (!format) throw TranscriptionError::noCompatibleAudioFormat();
    auto analyzer = recognition.makeAnalyzer(transcriber);
    analyzer->setContext(support_.analysisContext());

    // Started before analysis begins so that finalised results are read while the audio is still
    // being analysed.
    ChildTask<std::string> collector(runner_, [transcriber](std::stop_token collectorStop) {
        return collectFinalizedResults(*transcriber, collectorStop);
    });
    try {
        PCMAnalyzerInputConverter converter(*format, support_.converters());
        FileInput fileInput(*reader, converter, stop);
        auto lastSampleTime = analyzer->analyzeSequence(fileInput);
        if (stop.stop_requested()) throw TranscriptionCancelled();
        // With no samples at all, the analyzer is cancelled instead of finalised; the collector
        // still finishes and returns what it gathered.
        if (lastSampleTime) {
            analyzer->finalizeAndFinish(*lastSampleTime);
        } else {
            analyzer->cancelAndFinishNow();
        }
        return collector.wait();
    } catch (...) {
        collector.cancel();
        try {
            analyzer->cancelAndFinishNow();
        } catch (...) {
        }
        collector.waitQuietly();
        throw;
    }
}

TranscriptionService::PreparedAudioInput TranscriptionService::prepareAudioInput(const std::filesystem::path& audioFile,
                                                                                 const std::stop_token& stop) {
    try {
        // The opened reader is discarded at once; only whether opening throws matters. Exceptions
        // not derived from std::exception propagate instead of falling back to the export.
        media_.openAudioFile(audioFile);  // closed again at once
        return {audioFile, [] {}};
    } catch (const std::exception&) {
        // Not readable as it stands; why is of no interest once the export works.
    }
    logger.info("Extracting the audio track from imported media: " + audioFile.string());
    return exportAudioTrack(audioFile, stop);
}

TranscriptionService::PreparedAudioInput TranscriptionService::exportAudioTrack(const std::filesystem::path& audioFile,
                                                                                const std::stop_token& stop) {
    auto asset = media_.asset(audioFile);
    if (asset->loadAudioTrackCount() == 0) throw TranscriptionError::noAudioTrack();
    auto session = asset->makeExportSession();
    if (!session) throw TranscriptionError::audioLoadFailed();

    // A fresh UUID per export lets several transcriptions run at once without sharing a temporary
    // file.
    auto file = temporaryFiles_.create(exportFileName(makeUuidString()));
    auto path = file->path();
    try {
        session->exportAudio(*file, stop);
        // A stopped export is incomplete: it goes at once, not with the transcription.
        if (stop.stop_requested()) throw TranscriptionCancelled();
        file->close();
    } catch (...) {
        // The handle is released before removal so the file is no longer held open when it is
        // deleted.
        file.reset();
        temporaryFiles_.remove(path);
        throw;
    }
    // The cleanup captures `this`, so the service must outlive the returned input.
    return {path, [this, path] { temporaryFiles_.remove(path); }};
}

std::string TranscriptionService::collectFinalizedResults(SpeechTranscriber& transcriber, const std::stop_token& stop) {
    std::string text;
    while (auto result = transcriber.nextResult(stop)) {
        // Provisional results are ignored; only final phrases, trimmed and non-blank, are joined
        // into the text.
        if (!result->isFinal) continue;
        auto phrase = trimmingWhitespace(result->text);
        if (phrase.empty()) continue;
        text = appendingTranscript(text, phrase);
    }
    // A stop turns whatever was gathered into a cancellation instead of a partial result.
    if (stop.stop_requested()) throw TranscriptionCancelled();
    return text;
}

}  // namespace tandrel
