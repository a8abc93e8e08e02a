/*
 * Tests SpeechTranscriptionSession against scripted recognition and fake audio converters.
 * SessionTest builds settings, a support object that bundles recognition, converters and locale,
 * and a worker pool declared last. start makes a microphone session that reports to the shared
 * recorder. Tests feed PCM16 chunks, finish or cancel, then compare the recorded callback lines
 * with the analyzer calls the double observed. They cover update and phrase order, cleaning and
 * corrections, glossary context, resampling, failures reported both by callback and by a thrown
 * Error, cancellation silencing callbacks, and one analyzer preparing at a time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "Runtime/WorkerPool.h"
#include "SessionTestSupport.h"
#include "Transcription/SpeechTranscriptionSession.h"
#include "Transcription/TranscriptionError.h"
#include "doubles/App/FakeLoginItem.h"
#include "doubles/Settings/FakeUserDefaults.h"
#include "doubles/Transcription/FakeSpeechAudioConverterFactory.h"
#include "doubles/Transcription/FixedUserLocale.h"
#include "doubles/Transcription/ScriptedSpeechRecognition.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The second field marks a result as final: volatile results show as provisional text, final ones
// are committed.
SpeechTranscriptionResult volatileResult(std::string text) { return {std::move(text), false}; }
SpeechTranscriptionResult finalResult(std::string text) { return {std::move(text), true}; }

const SpeechAudioSource microphone{.kind = SpeechAudioSource::Kind::microphone, .microphoneDevice = "System Default"};

class SessionTest : public ::testing::Test {
protected:
    // Releasing any held step lets runs blocked in the double finish, so the pool can join them.
    ~SessionTest() override {  // never leave an analyzer paused
        recognition.resume();
        recognition.releasePrepare();
    }

    std::unique_ptr<SpeechTranscriptionSession> start() {
        return std::make_unique<SpeechTranscriptionSession>(support, pool, microphone, recorder.callbacks());
    }

    FakeUserDefaults defaults;
    FakeLoginItem loginItem;
    SettingsManager settings{defaults, loginItem};
    ScriptedSpeechRecognition recognition;
    FakeSpeechAudioConverterFactory converters;
    FixedUserLocale locale{"en_US"};
    SpeechTranscriptionSupport support{recognition, converters, locale, settings};
    CallbackRecorder recorder;
    WorkerPool pool;  // declared last: joins every run before the doubles go
};

TEST_F(SessionTest, ReportsProvisionalAndFinalResultsInOrderAndFinishes) {
    recognition.steps = {
        {1, volatileResult("hello")},
        {2, finalResult("hello world")},
        {3, volatileResult("how")},
    };
    // Final results are published when the input is finalized, after the scripted steps.
    recognition.finalResults = {finalResult("how are you")};
    auto session = start();
    for (int chunk = 0; chunk < 3; ++chunk) session->appendPCM16(pcm16(320), 16000);

    // finishAndWait returns all committed phrases joined with single spaces.
    EXPECT_EQ(session->finishAndWait(), "hello world how are you");

    // The first update is sent empty when the run starts. A final result moves its text from
    // provisional to committed and is followed by a phrase line with the new phrase and the whole
    // committed text. The last update is marked done before finished.
    EXPECT_THAT(recorder.events(), ElementsAre("update [] []",                                    //
                                               "update [] [hello]",                               //
                                               "update [hello world] []",                         //
                                               "phrase [hello world] [hello world]",              //
                                               "update [hello world] [how]",                      //
                                               "update [hello world how are you] []",             //
                                               "phrase [how are you] [hello world how are you]",  //
                                               "update [hello world how are you] [] done",        //
                                               "finished [hello world how are you]"));
    auto observed = recognition.observed();
    // finalize gets the audio length: 3 chunks × 320 frames / 16000 Hz = 0.060 s.
    EXPECT_THAT(observed.analyzerCalls, ElementsAre("prepare 16000", "analyze", "finalize 0.060"));
    EXPECT_THAT(observed.presets, ElementsAre(TranscriberPreset::progressiveTranscription));
    EXPECT_THAT(observed.sources, ElementsAre(microphone)) << "the recogniser hears where the audio comes from";
    EXPECT_EQ(observed.inputs.size(), 3u);  // appended before the analyzer was ready, none lost
}

// A live run whose capture switched sources tells the recogniser, whether the switch
// comes once its transcriber exists or before it does.
TEST_F(SessionTest, AChangeOfSourceReachesTheTranscriber) {
    // Holding preparation makes sourceChanged arrive while the analyzer is still building. The
    // change is delivered after prepare and before analysis.
    recognition.holdPrepare = true;
    auto session = start();
    ASSERT_TRUE(recognition.waitUntilPreparing(1));
    session->sourceChanged();
    recognition.releasePrepare();
    session->appendPCM16(pcm16(320), 16000);
    session->finishAndWait();
    // One chunk of 320 frames at 16000 Hz gives 0.020 s.
    EXPECT_THAT(recognition.observed().analyzerCalls,
                ElementsAre("prepare 16000", "source changed", "analyze", "finalize 0.020"));

    ScriptedSpeechRecognition early;
    // Here the transcriber itself is held, so sourceChanged comes before it exists; it must still
    // be delivered, and exactly once.
    early.holdTranscriber = true;
    SpeechTranscriptionSupport earlySupport(early, converters, locale, settings);
    SpeechTranscriptionSession before(earlySupport, pool, microphone, recorder.callbacks());
    before.sourceChanged();
    early.releaseTranscriber();
    before.finishAndWait();
    EXPECT_EQ(std::ranges::count(early.observed().analyzerCalls, "source changed"), 1);
}

TEST_F(SessionTest, CleansCorrectsAndJoinsPhrases) {
    // Corrections are read with either separator, as in the glossary editor.
    settings.setTranscriptionCorrections("teh -> the\nacme → ACME");
    recognition.steps = {
        {1, finalResult("  teh \t cat\n sat ")},
        {1, volatileResult("at  acme")},
        {1, volatileResult("")},
        {1, finalResult(" \n ")},  // empty after cleaning: no update, no phrase
        {1, finalResult(", then left")},
    };
    // Cleaning collapses runs of spaces, tabs and newlines into one space and trims the ends, and
    // then corrections apply. A volatile "" clears the provisional text.
    auto session = start();
    session->appendPCM16(pcm16(160), 16000);

    // A phrase that starts with a comma joins with no space before it.
    EXPECT_EQ(session->finishAndWait(), "the cat sat, then left");
    EXPECT_THAT(recorder.events(), ElementsAre("update [] []",                                   //
                                               "update [the cat sat] []",                        //
                                               "phrase [the cat sat] [the cat sat]",             //
                                               "update [the cat sat] [at ACME]",                 //
                                               "update [the cat sat] []",                        //
                                               "update [the cat sat, then left] []",             //
                                               "phrase [, then left] [the cat sat, then left]",  //
                                               "update [the cat sat, then left] [] done",        //
                                               "finished [the cat sat, then left]"));
}

// With no audio appended the analyzer is cancelled rather than finalized, so the scripted final
// result is never reported.
TEST_F(SessionTest, WithoutAnyAudioTheAnalyzerIsCancelledAndTheRunStillFinishes) {
    recognition.finalResults = {finalResult("never reported")};
    auto session = start();

    EXPECT_EQ(session->finishAndWait(), "");
    EXPECT_THAT(recorder.events(), ElementsAre("update [] []", "update [] [] done", "finished []"));
    EXPECT_THAT(recognition.observed().analyzerCalls, ElementsAre("prepare 16000", "analyze", "cancel"));
}

TEST_F(SessionTest, PassesTheGlossaryAsContextOnlyWhenItHasTerms) {
    // Glossary lines are trimmed, blank lines are dropped, and the remaining terms go to the
    // analysis context under the general tag.
    settings.setTranscriptionGlossary("Tandrel\r\n\r\n  Orvanta  \n");
    start()->finishAndWait();
    settings.setTranscriptionGlossary(" \n\n");
    start()->finishAndWait();

    // Each run records one context; the glossary with only blank lines gives an empty
    // contextualStrings map.
    auto contexts = recognition.observed().contexts;
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_THAT(contexts[0].contextualStrings[AnalysisContext::Tag::general], ElementsAre("Tandrel", "Orvanta"));
    EXPECT_THAT(contexts[1].contextualStrings, IsEmpty());
}

TEST_F(SessionTest, FinishInputEndsTheRunEvenWhenTheSessionIsDropped) {
    recognition.finalResults = {finalResult("last words")};
    std::promise<std::string> finished;
    auto callbacks = recorder.callbacks();
    // Overriding onFinished delivers the text through a promise. finished outlives the session, so
    // the callback can still fire after reset.
    callbacks.onFinished = [&](const std::string& text) { finished.set_value(text); };
    auto session = std::make_unique<SpeechTranscriptionSession>(support, pool, microphone, callbacks);
    session->appendPCM16(pcm16(320), 16000);
    // finishInput only starts the end of the run; resetting the session straight after must not
    // stop the run, which still calls onFinished.
    session->finishInput();
    session.reset();

    auto result = finished.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), "last words");
}

TEST(SpeechTranscriptionSessionBuffers, MakesLittleEndianFramesAndDropsTooShortData) {
    auto bytes = [](std::initializer_list<int> values) {
        std::vector<std::byte> out;
        for (int value : values) out.push_back(static_cast<std::byte>(value));
        return out;
    };
    // Data shorter than one frame, or a zero sample rate, gives no buffer.
    EXPECT_FALSE(SpeechTranscriptionSession::makePCMBuffer({}, 16000));
    EXPECT_FALSE(SpeechTranscriptionSession::makePCMBuffer(bytes({0x01}), 16000));
    EXPECT_FALSE(SpeechTranscriptionSession::makePCMBuffer(bytes({0x01, 0x02}), 0));

    // 0x34 then 0x12 reads as 0x1234; the odd trailing 0x7F is dropped.
    auto oneFrame = SpeechTranscriptionSession::makePCMBuffer(bytes({0x34, 0x12, 0x7F}), 48000);
    ASSERT_TRUE(oneFrame);
    EXPECT_EQ(oneFrame->sampleRate, 48000);
    EXPECT_THAT(oneFrame->samples, ElementsAre(0x1234));

    auto twoFrames = SpeechTranscriptionSession::makePCMBuffer(bytes({0xFF, 0xFF, 0x00, 0x80}), 16000);
    ASSERT_TRUE(twoFrames);
    // FF FF reads as -1, and 00 80 as -32768, the lowest int16.
    EXPECT_THAT(twoFrames->samples, ElementsAre(-1, -32768));
}

TEST_F(SessionTest, AudioInTheAnalyzerFormatPassesUnconverted) {
    auto session = start();
    // 16000 Hz is already the analyzer format, so pcm16(4, 7) reaches the analyzer as samples 7 to
    // 10 with no converter. The empty chunk adds no input.
    session->appendPCM16(pcm16(4, 7), 16000);
    session->appendPCM16({}, 16000);  // nothing to add
    session->finishAndWait();

    EXPECT_EQ(converters.convertersMade(), 0);
    auto inputs = recognition.observed().inputs;
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_THAT(inputs[0].samples, ElementsAre(7, 8, 9, 10));
}

TEST_F(SessionTest, OtherRatesGoThroughOneConverterPerRate) {
    auto session = start();
    // Converters are kept one per input rate, so 48000 and 44100 make two. Each capacity is one
    // frame above the expected output: 960 × 16000 / 48000 = 320, giving 321, and 441 × 16000 /
    // 44100 = 160, giving 161.
    for (int chunk = 0; chunk < 3; ++chunk) session->appendPCM16(pcm16(960), 48000);
    session->appendPCM16(pcm16(441), 44100);
    session->finishAndWait();

    EXPECT_EQ(converters.convertersMade(), 2);
    EXPECT_THAT(converters.capacities(), ElementsAre(321, 321, 321, 161));
    auto inputs = recognition.observed().inputs;
    ASSERT_EQ(inputs.size(), 4u);
    for (auto& input : inputs) EXPECT_EQ(input.sampleRate, 16000);
    EXPECT_EQ(inputs[0].frameLength(), 320u);
    EXPECT_EQ(inputs[3].frameLength(), 160u);
}

TEST_F(SessionTest, ConversionsWithoutFramesGiveTheAnalyzerNothing) {
    // A conversion that yields no frames is not passed on, so the analyzer gets no input and is
    // cancelled as in a run with no audio.
    converters.produceNoFrames = true;
    auto session = start();
    session->appendPCM16(pcm16(960), 48000);

    EXPECT_EQ(session->finishAndWait(), "");
    EXPECT_THAT(recognition.observed().inputs, IsEmpty());
    EXPECT_THAT(recognition.observed().analyzerCalls, ElementsAre("prepare 16000", "analyze", "cancel"));
}

// arrange breaks one double. The locale and rate decide where the run fails, and events is the
// full list of expected callback lines, ending with the failure.
struct FailureCase {
    std::string name;
    std::function<void(ScriptedSpeechRecognition&, FakeSpeechAudioConverterFactory&)> arrange;
    std::string localeIdentifier;
    int sampleRate;
    std::vector<std::string> events;
};

class SessionFailureTest : public SessionTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionFailureTest, ReportsOnlyTheFailureAfterWhatCameBefore) {
    auto& failure = GetParam();
    // One final step is scripted so that text would be committed if the run got that far; the
    // expected events show that none ever reaches the recorder.
    recognition.steps = {{1, finalResult("committed before the failure")}};
    failure.arrange(recognition, converters);
    FixedUserLocale currentLocale(failure.localeIdentifier);
    SpeechTranscriptionSupport localSupport(recognition, converters, currentLocale, settings);
    auto session = std::make_unique<SpeechTranscriptionSession>(localSupport, pool, microphone, recorder.callbacks());
    session->appendPCM16(pcm16(960), failure.sampleRate);
    session->appendPCM16(pcm16(960), failure.sampleRate);

    // finishAndWait must throw an Error whose message is the failure line without its "failure "
    // prefix.
    auto message = failure.events.back().substr(std::string("failure ").size());
    try {
        session->finishAndWait();
        ADD_FAILURE() << "the run should have failed";
    } catch (const Error& error) {
        EXPECT_EQ(error.what(), message);
    }
    EXPECT_EQ(recorder.events(), failure.events);
}

// Failures in availability, locale, assets, format or preparation arrive with no update at all.
// Conversion and analysis failures come after the start update. Each instance is named by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFailureTest,
    ::testing::Values(
        FailureCase{.name = "unavailable",
                    .arrange = [](auto& r, auto&) { r.available = false; },
                    .localeIdentifier = "en_US",
                    .sampleRate = 16000,
                    .events = {"failure On-device speech transcription is unavailable."}},
        FailureCase{.name = "unsupportedLocale",
                    .arrange = [](auto&, auto&) {},
                    .localeIdentifier = "de_DE",
                    .sampleRate = 16000,
                    .events = {"failure On-device speech transcription does not support de_DE."}},
        FailureCase{.name = "assetInstallation",
                    .arrange = [](auto& r, auto&) { r.installError = "The speech model is not installed."; },
                    .localeIdentifier = "en_US",
                    .sampleRate = 16000,
                    .events = {"failure The speech model is not installed."}},
        FailureCase{.name = "noCompatibleFormat",
                    .arrange = [](auto& r, auto&) { r.bestFormat.reset(); },
                    .localeIdentifier = "C",
                    .sampleRate = 16000,
                    .events = {"failure No compatible speech-recognition audio format is available."}},
        FailureCase{.name = "preparation",
                    .arrange = [](auto& r, auto&) { r.prepareError = "The model could not be loaded."; },
                    .localeIdentifier = "en_US",
                    .sampleRate = 16000,
                    .events = {"failure The model could not be loaded."}},
        FailureCase{.name = "noConverter",
                    .arrange = [](auto&, auto& c) { c.refuse = true; },
                    .localeIdentifier = "en_US",
                    .sampleRate = 48000,
                    .events = {"update [] []", "failure Audio could not be converted for speech recognition."}},
        FailureCase{.name = "conversion",
                    .arrange = [](auto&, auto& c) { c.convertError = "The resampler failed."; },
                    .localeIdentifier = "en_US",
                    .sampleRate = 48000,
                    .events = {"update [] []", "failure The resampler failed."}},
        FailureCase{.name = "analysis",
                    .arrange =
                        [](auto& r, auto&) {
                            r.steps.clear();
                            r.analyzeErrorAtEnd = "Decoding failed.";
                        },
                    .localeIdentifier = "en_US",
                    .sampleRate = 16000,
                    .events = {"update [] []", "failure Decoding failed."}}),
    [](const auto& info) { return info.param.name; });

// An unsupported locale throws a TranscriptionError that carries its kind and the locale
// identifier, not just a message.
TEST_F(SessionTest, UnsupportedLocaleIsATranscriptionError) {
    FixedUserLocale german("de_DE");
    SpeechTranscriptionSupport localSupport(recognition, converters, german, settings);
    SpeechTranscriptionSession session(localSupport, pool, microphone, recorder.callbacks());
    try {
        session.finishAndWait();
        ADD_FAILURE() << "the run should have failed";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::unsupportedLocale);
        EXPECT_EQ(error.localeIdentifier(), "de_DE");
    }
}

TEST_F(SessionTest, AfterCancelNoCallbackComesEvenWhenTheRecogniserFailsBecauseOfIt) {
    recognition.steps = {
        {1, volatileResult("one")},
        {2, finalResult("two")},
        {3, finalResult("three")},
    };
    // The analyzer pauses after two inputs, having reported "one"; once resumed it goes on to
    // report "two" and then fail.
    recognition.pauseAfterInputs = 2;
    recognition.analyzeErrorAtEnd = "Recognition was interrupted.";
    auto session = start();
    for (int chunk = 0; chunk < 3; ++chunk) session->appendPCM16(pcm16(320), 16000);
    ASSERT_TRUE(recognition.waitUntilPaused());
    // Waiting for two lines makes sure "update [] [one]" was recorded before cancel.
    ASSERT_TRUE(recorder.waitForCount(2));

    session->cancel();
    auto before = recorder.events();
    recognition.resume();  // the analyzer goes on to publish "two" and then fails
    // Appending after cancel produces no callback.
    session->appendPCM16(pcm16(320), 16000);

    // After cancel, neither the later result nor the failure reaches a callback, and finishAndWait
    // throws TranscriptionCancelled instead of the recogniser's error.
    EXPECT_THROW(session->finishAndWait(), TranscriptionCancelled);
    EXPECT_THAT(before, ElementsAre("update [] []", "update [] [one]"));
    EXPECT_EQ(recorder.events(), before);
}

TEST_F(SessionTest, CancellingBeforeAnyAudioEndsWithoutFinishedOrFailure) {
    auto session = start();
    session->cancel();

    EXPECT_THROW(session->finishAndWait(), TranscriptionCancelled);
    // Only start updates may appear; the loop also passes when none were recorded.
    for (auto& event : recorder.events()) EXPECT_EQ(event, "update [] []");
}

}  // namespace

namespace {

// A burst of dictations: each session's models take about 100 MB while they build.
TEST_F(SessionTest, SessionsBuildTheirAnalyzersOneAtATimeAndACancelledOneNeverBuildsIt) {
    // Holding preparation keeps the first session building its analyzer, so the other two must
    // wait their turn.
    recognition.holdPrepare = true;
    auto first = start();
    ASSERT_TRUE(recognition.waitUntilPreparing(1));
    CallbackRecorder secondRecorder, thirdRecorder;
    auto second = std::make_unique<SpeechTranscriptionSession>(support, pool, microphone, secondRecorder.callbacks());
    auto third = std::make_unique<SpeechTranscriptionSession>(support, pool, microphone, thirdRecorder.callbacks());
    // Both runs have their analyzers and wait for their turn to build.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 seconds until all three sessions have recorded an analysis context.
    while (recognition.observed().contexts.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(recognition.observed().contexts.size(), 3u);

    second->cancel();  // while it waits for its turn
    EXPECT_THROW(second->finishAndWait(), TranscriptionCancelled);
    recognition.releasePrepare();
    EXPECT_EQ(first->finishAndWait(), "");
    EXPECT_EQ(third->finishAndWait(), "");

    auto observed = recognition.observed();
    // At most one preparation ran at a time, and the cancelled second session never prepared, so
    // only two prepare calls were made.
    EXPECT_EQ(observed.mostPreparingAtOnce, 1);
    EXPECT_EQ(std::count(observed.analyzerCalls.begin(), observed.analyzerCalls.end(), "prepare 16000"), 2);
}

// A session cancelled during preparation drops its analyzer once prepare returns. There are no
// analyze, finalize or cancel calls, and the appended audio is never analysed.
TEST_F(SessionTest, ASessionCancelledWhileItsAnalyzerBuildsDropsItUnused) {
    recognition.holdPrepare = true;
    auto session = start();
    ASSERT_TRUE(recognition.waitUntilPreparing(1));
    session->appendPCM16(pcm16(320), 16000);
    session->cancel();
    recognition.releasePrepare();

    EXPECT_THROW(session->finishAndWait(), TranscriptionCancelled);
    EXPECT_THAT(recognition.observed().analyzerCalls, ElementsAre("prepare 16000"));
}

}  // namespace
