#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Logging/Logger.h"
#include "Platform/MediaFiles.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/Clock.h"
#include "Runtime/TaskRunner.h"
#include "Transcription/SpeechTranscriptionSupport.h"
#include "Transcription/TranscriptionDiagnostics.h"

namespace tandrel {

// File transcription: a whole audio or video file into one corrected text, on the
// device, recorded in the diagnostics log. Also the correction rules every streaming
// session applies.
class TranscriptionService {
public:
    TranscriptionService(SpeechTranscriptionSupport& support, MediaFiles& media, TemporaryFiles& temporaryFiles,
                         TaskRunner& runner, const Clock& clock = SystemClock::instance());

    // Blocks the calling worker thread until the file is transcribed: the normalised,
    // corrected transcript, or the error (TranscriptionError, the platform's loading,
    // export or decoding error, TranscriptionCancelled when `stop` was requested).
    // Several files may be transcribed at once.
    std::string transcribe(const std::filesystem::path& audioFile, std::stop_token stop = {});

    // The user's correction rules applied to `text` (read afresh at every call).
    std::string applyingCorrections(std::string_view text) const;
    // Whitespace runs to one space, trimmed, then corrected.
    std::string normalize(std::string_view text) const;

    static std::string exportFileName(std::string_view uuid);
    static bool isExportFileName(std::string_view name);

private:
    struct PreparedAudioInput {
        std::filesystem::path path;
        std::function<void()> cleanup;
    };

    std::string transcribePrepared(const PreparedAudioInput& input, const std::stop_token& stop);
    PreparedAudioInput prepareAudioInput(const std::filesystem::path& audioFile, const std::stop_token& stop);
    PreparedAudioInput exportAudioTrack(const std::filesystem::path& audioFile, const std::stop_token& stop);
    static std::string collectFinalizedResults(SpeechTranscriber& transcriber, const std::stop_token& stop);

    SpeechTranscriptionSupport& support_;
    MediaFiles& media_;
    TemporaryFiles& temporaryFiles_;
    TaskRunner& runner_;
    TranscriptionDiagnostics diagnostics_;
    Logger logger{LogCategory::transcription};
};

}  // namespace tandrel
