/*
 * Tests for TranscriptionService wired to in-memory and scripted collaborators: media files that
 * are read directly or exported first, a scripted recognizer, temporary files holding the
 * diagnostics log, and a fixed clock. Each test arranges a media file and the recognizer's
 * results, then calls transcribe. It checks the returned text, the log lines with stamp and run
 * identifier stripped, and that no temporary file other than the log remains. A parameterised
 * suite covers failures, each of which must throw a given message while still logging BEGIN and
 * END. Further tests cover locale support, stop requests before and during export, and how
 * corrections are read from settings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/WorkerPool.h"
#include "Transcription/TranscriptText.h"
#include "Transcription/TranscriptionError.h"
#include "Transcription/TranscriptionService.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/VirtualClock.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "doubles/Transcription/FakeMediaFiles.h"
#include "doubles/Transcription/FakeSpeechAudioConverterFactory.h"
#include "doubles/Transcription/FixedUserLocale.h"
#include "doubles/Transcription/ScriptedSpeechRecognition.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using File = FakeMediaFiles::File;

namespace {

const std::filesystem::path kLog = std::filesystem::path("/private-tmp") / TranscriptionDiagnostics::fileName;

// Builds a buffer of the given rate and frame count, with every sample set to 100.
SpeechAudioBuffer audio(int sampleRate, std::size_t frames) {
    return {sampleRate, std::vector<std::int16_t>(frames, 100)};
}

class TranscriptionServiceTest : public ::testing::Test {
protected:
    // The log's lines with the time and run identifier taken off, after checking that
    // every line of one call carries the same identifier.
    std::vector<std::string> logMessages() {
        auto bytes = files.contents(kLog);
        std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::vector<std::string> messages;
        std::string runID;
        std::size_t start = 0;
        for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            auto line = text.substr(start, end - start);
            start = end + 1;
            EXPECT_THAT(line, ::testing::MatchesRegex(R"(\[2027-01-15T08:00:00Z\] \[[0-9A-F-]{36}\] .*)"));
            // The message starts at 62. The bracketed 20-character stamp takes 22 characters,
            // followed by a space. The bracket opening the 36-character identifier sits at 23, so
            // the identifier starts at 24, its closing bracket is at 60 and a space is at 61.
            // Shorter lines only fail the regex above.
            if (line.size() < 62) continue;
            if (runID.empty()) runID = line.substr(24, 36);
            EXPECT_EQ(line.substr(24, 36), runID);
            messages.push_back(line.substr(62));
        }
        return messages;
    }

    std::vector<std::filesystem::path> filesOtherThanTheLog() {
        std::vector<std::filesystem::path> others;
        for (auto& path : files.files()) {
            if (path != kLog) others.push_back(path);
        }
        return others;
    }

    ScopedLogCapture logs;
    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    ScriptedSpeechRecognition recognition;
    FakeSpeechAudioConverterFactory converters;
    FixedUserLocale locale{"en_US"};
    // Settings, recognizer, converters and locale feed SpeechTranscriptionSupport, on which the
    // service below is built together with the media, files, pool and clock.
    SpeechTranscriptionSupport support{recognition, converters, locale, settings};
    FakeMediaFiles media;
    InMemoryTemporaryFiles files;
    VirtualClock clock;  // 2027-01-15T08:00:00Z
    WorkerPool pool;
    TranscriptionService service{support, media, files, pool, clock};
};

TEST_F(TranscriptionServiceTest, TranscribesAReadableFileWhereItIsAndJoinsOnlyFinalResults) {
    media.add("/home/me/talk.wav", File::readable({audio(16000, 800), audio(16000, 800)}));
    settings.setTranscriptionCorrections("teh -> the");
    // Only steps marked final are gathered. The guess is dropped, the trimmed phrases join as
    // hello \n there, friend, and the blank phrase is ignored. The final result then adds teh
    // end. Normalising collapses the whitespace, and the teh -> the rule gives the 27-character
    // transcript logged below.
    recognition.steps = {
        {1, {"a guess", false}},
        {1, {" hello \n there ", true}},
        {2, {", friend", true}},
        {2, {"   ", true}},
    };
    recognition.finalResults = {{"teh  end", true}};

    EXPECT_EQ(service.transcribe("/home/me/talk.wav"), "hello there, friend the end");

    EXPECT_THAT(logMessages(),
                ElementsAre(R"(BEGIN file="/home/me/talk.wav")", R"(result="hello there, friend the end")", "END"));
    // A readable file is opened twice at its own path, and nothing is copied to a temporary file.
    EXPECT_THAT(media.openedPaths(), ElementsAre("/home/me/talk.wav", "/home/me/talk.wav"));
    EXPECT_THAT(filesOtherThanTheLog(), ::testing::IsEmpty());
    auto observed = recognition.observed();
    EXPECT_THAT(observed.presets, ElementsAre(TranscriberPreset::transcription));
    EXPECT_THAT(observed.sources,
                ElementsAre(SpeechAudioSource{.kind = SpeechAudioSource::Kind::file, .microphoneDevice = {}}));
    // The two 800-frame buffers at 16000 Hz last 0.100 seconds, the time passed to finalize.
    EXPECT_THAT(observed.analyzerCalls, ElementsAre("analyze", "finalize 0.100"));
    EXPECT_TRUE(logs.contains("On-device file transcription complete (27 characters)"));
}

TEST_F(TranscriptionServiceTest, ExportsTheAudioTrackOfOtherFilesToATemporaryFileRemovedAfterwards) {
    settings.setTranscriptionGlossary("Tandrel");
    media.add("/home/me/clip.mp4", File::throughExport({audio(48000, 4800)}));
    recognition.steps = {{1, {"from the export", true}}};
    std::vector<std::string> whileOpen;
    // Records, at the moment the export is opened, whether the temporary file exists, which shows
    // the exported copy is read before it is removed.
    media.onOpen = [&](const std::filesystem::path& path) {
        whileOpen.push_back(path.filename().string() + (files.exists(path) ? " exists" : " missing"));
    };

    EXPECT_EQ(service.transcribe("/home/me/clip.mp4"), "from the export");

    ASSERT_EQ(whileOpen.size(), 1u);
    EXPECT_THAT(whileOpen[0], ::testing::MatchesRegex(R"(transcription-import-[0-9A-F-]{36}\.m4a exists)"));
    EXPECT_THAT(filesOtherThanTheLog(), ::testing::IsEmpty());
    EXPECT_TRUE(logs.contains("Extracting the audio track from imported media: /home/me/clip.mp4"));
    // The glossary reaches the recognizer as general contextual strings, and the 48000 Hz export
    // arrives converted to 16000 Hz.
    auto contexts = recognition.observed().contexts;
    ASSERT_EQ(contexts.size(), 1u);
    EXPECT_THAT(contexts[0].contextualStrings[AnalysisContext::Tag::general], ElementsAre("Tandrel"));
    auto inputs = recognition.observed().inputs;
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].sampleRate, 16000);
}

TEST_F(TranscriptionServiceTest, NothingRecognisedIsAnEmptyTranscript) {
    media.add("/m/silence.wav", File::readable({audio(16000, 1600)}));
    EXPECT_EQ(service.transcribe("/m/silence.wav"), "");
    // Silence with no scripted results still logs an empty quoted result.
    EXPECT_THAT(logMessages(), ElementsAre(R"(BEGIN file="/m/silence.wav")", R"(result="")", "END"));
}

TEST_F(TranscriptionServiceTest, LogsThePathAsAQuotedLiteral) {
    std::string path = "/m/a \"quoted\" 'name'\\\n.wav";
    media.add(path, File::readable());
    service.transcribe(path);
    // Quotes, apostrophes, backslashes and the newline in the path are escaped as in the
    // diagnostics quoting, which keeps the entry on one line.
    EXPECT_EQ(logMessages().front(), R"(BEGIN file="/m/a \"quoted\" \'name\'\\\n.wav")");
}

TEST_F(TranscriptionServiceTest, ALogThatCannotBeWrittenChangesNothing) {
    media.add("/m/a.wav", File::readable({audio(16000, 160)}));
    recognition.steps = {{1, {"still fine", true}}};
    files.failures.create = true;
    EXPECT_EQ(service.transcribe("/m/a.wav"), "still fine");
}

// One failure row. Its name labels the instantiated test, file is the media to add, and message is
// the expected what() text. arrange optionally adjusts the recognizer and may be null.
struct FailureCase {
    std::string name;
    FakeMediaFiles::File file;
    std::function<void(ScriptedSpeechRecognition&)> arrange;
    std::string message;
};

class TranscriptionServiceFailureTest : public TranscriptionServiceTest,
                                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TranscriptionServiceFailureTest, ThrowsLogsBeginAndEndAndLeavesNoTemporaryFile) {
    auto& failure = GetParam();
    media.add("/m/input", failure.file);
    if (failure.arrange) failure.arrange(recognition);

    try {
        service.transcribe("/m/input");
        // Reached only if transcribe returns normally, which every row forbids.
        ADD_FAILURE() << "the transcription should have failed";
    } catch (const std::exception& error) {
        EXPECT_EQ(error.what(), failure.message);
    }
    EXPECT_THAT(logMessages(), ElementsAre(R"(BEGIN file="/m/input")", "END"));
    // Neither a failing export nor a failed read may leave its temporary file behind, and no
    // result line is logged.
    EXPECT_THAT(filesOtherThanTheLog(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptionServiceFailureTest,
    ::testing::Values(
        FailureCase{"noAudioTrack", File::throughExport().with([](File& f) { f.audioTracks = 0; }), nullptr,
                    "This file does not contain an audio track."},
        FailureCase{"notExportable", File::throughExport().with([](File& f) { f.exportable = false; }), nullptr,
                    "Failed to prepare audio for transcription."},
        FailureCase{"loading", File::throughExport().with([](File& f) { f.loadError = "The file is not media."; }),
                    nullptr, "The file is not media."},
        FailureCase{"export", File::throughExport().with([](File& f) { f.exportError = "The encoder failed."; }),
                    nullptr, "The encoder failed."},
        FailureCase{"decodingTheExport", File::throughExport({audio(16000, 160)}).with([](File& f) {
                        f.readError = "The audio could not be decoded.";
                    }),
                    nullptr, "The audio could not be decoded."},
        FailureCase{"decodingTheFile",
                    File::readable({audio(16000, 160)}).with([](File& f) { f.readError = "Corrupt audio."; }),
                    [](auto& r) {
                        // A final result is scripted, yet the read error still wins and nothing is
                        // returned.
                        r.steps = {{1, {"lost", true}}};
                    },
                    "Corrupt audio."},
        FailureCase{"unavailable", File::readable(), [](auto& r) { r.available = false; },
                    "On-device speech transcription is unavailable."},
        FailureCase{"unavailableAfterExport", File::throughExport(), [](auto& r) { r.available = false; },
                    "On-device speech transcription is unavailable."},
        FailureCase{"noFormat", File::readable(), [](auto& r) { r.bestFormat.reset(); },
                    "No compatible speech-recognition audio format is available."}),
    [](const auto& info) { return info.param.name; });

TEST_F(TranscriptionServiceTest, AnUnsupportedLocaleFailsWithItsName) {
    FixedUserLocale french("fr_FR");
    SpeechTranscriptionSupport frenchSupport(recognition, converters, french, settings);
    TranscriptionService frenchService(frenchSupport, media, files, pool, clock);
    media.add("/m/a.wav", File::readable());
    // The catch checks the message and rethrows, so EXPECT_THROW also sees the TranscriptionError
    // type.
    EXPECT_THROW(
        {
            try {
                frenchService.transcribe("/m/a.wav");
            } catch (const TranscriptionError& error) {
                EXPECT_STREQ(error.what(), "On-device speech transcription does not support fr_FR.");
                throw;
            }
        },
        TranscriptionError);
}

TEST_F(TranscriptionServiceTest, AStopRequestEndsTheTranscriptionAsCancelled) {
    media.add("/m/long.wav", File::readable({audio(16000, 160), audio(16000, 160)}));
    std::stop_source stop;
    // Stopping before the call still produces the BEGIN and END pair.
    stop.request_stop();
    EXPECT_THROW(service.transcribe("/m/long.wav", stop.get_token()), TranscriptionCancelled);
    EXPECT_THAT(logMessages(), ElementsAre(R"(BEGIN file="/m/long.wav")", "END"));
}

TEST_F(TranscriptionServiceTest, AStopDuringTheExportEndsItAsCancelledAndRemovesThePartialFileAtOnce) {
    media.add("/m/film.mkv", File::throughExport({audio(48000, 4800)}));
    std::stop_source stop;
    std::vector<std::filesystem::path> duringExport;
    // Runs mid-export: it captures the one partial file and then requests the stop. Afterwards
    // that file must be gone, and only the source may have been opened.
    media.duringExport = [&] {
        duringExport = filesOtherThanTheLog();
        stop.request_stop();  // the window is closed while its audio is exported
    };
    EXPECT_THROW(service.transcribe("/m/film.mkv", stop.get_token()), TranscriptionCancelled);
    EXPECT_EQ(duringExport.size(), 1u);
    EXPECT_THAT(filesOtherThanTheLog(), ::testing::IsEmpty());
    EXPECT_THAT(media.openedPaths(), ElementsAre("/m/film.mkv")) << "the partial export is never transcribed";
}

// Both calls read the corrections from settings each time, so a rule set between them applies at
// once. applyingCorrections changes words but leaves the spacing as it is.
TEST_F(TranscriptionServiceTest, CorrectionsAndNormalisationReadTheSettingsAtEveryCall) {
    EXPECT_EQ(service.normalize("  a\t\tb \n c "), "a b c");
    settings.setTranscriptionCorrections("b -> B");
    EXPECT_EQ(service.normalize("  a\t\tb \n c "), "a B c");
    EXPECT_EQ(service.applyingCorrections("a  b"), "a  B");
}

// Every provisional result of a session applies the rules: they are compiled once per
// corrections text, not once per result.
TEST_F(TranscriptionServiceTest, TheRulesAreCompiledOncePerCorrectionsText) {
    settings.setTranscriptionCorrections("b -> B");
    // Repeated calls with unchanged text return the same set, even after the service has applied
    // it. Changing the text yields a new set, while the old one keeps its own rules.
    auto first = support.corrections();
    EXPECT_EQ(support.corrections(), first);
    EXPECT_EQ(service.applyingCorrections("a b"), "a B");
    EXPECT_EQ(support.corrections(), first);

    settings.setTranscriptionCorrections("b -> C");
    auto second = support.corrections();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->apply("a b"), "a C");
    EXPECT_EQ(first->apply("a b"), "a B");  // a set in use stays valid
}

}  // namespace
