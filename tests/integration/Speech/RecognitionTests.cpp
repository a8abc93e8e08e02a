/*
 * Integration tests of the on-device speech stack: recordings are synthesised once per suite into
 * a scratch folder, turned into 16-bit PCM streams with silence around each sentence, and fed in
 * small chunks to transcription sessions running on a worker pool. Session callbacks write into a
 * locked log, which the tests then read to check the order of provisional and final results, word
 * error rates, glossary effects and cancellation. Other tests drive the decoder shelf and decoders
 * directly, checking which normalisation a source carries to its next stream and when a kept
 * decoder is reused, freed or rebuilt. Locale mapping, the model asset check, environment locale
 * parsing and the glossary's language model are checked on their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "Linux/PocketSphinx/EnvironmentUserLocale.h"
#include "Linux/PocketSphinx/FliteLetterToSound.h"
#include "Linux/PocketSphinx/GlossaryLanguageModel.h"
#include "Linux/PocketSphinx/PocketSphinxDecoder.h"
#include "Linux/PocketSphinx/PocketSphinxDecoderShelf.h"
#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "OnDeviceSpeech.h"
#include "Runtime/WorkerPool.h"
#include "SpeechTestMedia.h"
#include "Transcription/SpeechTranscriptionSession.h"
#include "Transcription/TranscriptionError.h"

using namespace tandrel;
using namespace tandrel::testing;
using platform::GlossaryLanguageModel;

namespace {

// Word error rate over every stream of the streaming test, measured once with Debian 12's
// model, flite 2.2 and the sentences below: 0.067 (8 edits in 120 words).
constexpr double kWordErrorRateThreshold = 0.10;

// Recordings are named "<voice>-<index>" after these sentences. The streaming test gives voice v
// the pair v and (v+1)%3, so the voices speak 0 and 1, 1 and 2, and 2 and 0.
const std::vector<std::string> kSentences = {
    "Please send the report to my manager before noon.",
    "The weather is nice today so we will walk to the park.",
    "I would like a cup of coffee with milk.",
};
// Contains "Tandrel", the term the glossary tests expect to be missed without a glossary and heard
// with one.
const char* const kGlossarySentence = "Please open Tandrel and start a new dictation.";
const char* const kAfterQuietSentence = "Please keep your questions short so that we can finish on time.";
// Each voice records the three sentences, the glossary sentence and the after-quiet sentence, so
// the suite synthesises 3 × 5 = 15 recordings.
const std::vector<std::string> kVoices = {"slt", "rms", "awb"};

using Source = SpeechAudioSource::Kind;
// The default source for start(). The other sources let the shelf tests tell a microphone's stream
// apart from another device, system audio, the mix or a file.
const SpeechAudioSource kMicrophone{.kind = Source::microphone, .microphoneDevice = "System Default"};
const SpeechAudioSource kHeadset{.kind = Source::microphone, .microphoneDevice = "alsa_input.usb-headset"};
const SpeechAudioSource kSystemAudio{.kind = Source::systemAudio, .microphoneDevice = {}};
const SpeechAudioSource kMix{.kind = Source::microphoneAndSystemAudio, .microphoneDevice = "System Default"};
// A file source starts from a fresh normalisation, whatever the shelf kept from live streams.
const SpeechAudioSource kFile{.kind = Source::file, .microphoneDevice = {}};

// Everything a session said, in order.
struct SessionLog {
    // Callbacks can run on a session's worker while the test reads the log, so every access to
    // updates and events takes this lock.
    std::mutex mutex;
    // Kept in arrival order; tests read back() as the session's last word on processing and
    // committed text.
    std::vector<TranscriptionUpdate> updates;
    std::vector<std::string> events;  // "provisional", "final:<phrase>", "finished", "failure:<message>"

    // The four callbacks are, in order: update, final, finished and failure. Each one captures
    // this, so the log must stay at one address for as long as its session can call it.
    SpeechTranscriptionCallbacks callbacks() {
        return {
            [this](const TranscriptionUpdate& update) {
                std::lock_guard lock(mutex);
                updates.push_back(update);
                // Only updates that carry provisional text record an event, so an update with
                // nothing provisional leaves the event list unchanged.
                if (!update.provisionalText.empty()) events.push_back("provisional");
            },
            [this](const std::string& phrase, const std::string&) {
                std::lock_guard lock(mutex);
                events.push_back("final:" + phrase);
            },
            [this](const std::string&) {
                std::lock_guard lock(mutex);
                events.push_back("finished");
            },
            [this](const std::string& message) {
                std::lock_guard lock(mutex);
                events.push_back("failure:" + message);
            },
        };
    }
};

// Inheriting OnDeviceSpeech gives each test its own settings, recogniser, converters, en_US locale
// and support, composed as the program composes them; the pool is per test too.
class RecognitionTest : public ::testing::Test, protected OnDeviceSpeech {
protected:
    // Runs once before the suite's first test. The recordings persist across tests through the
    // static pointers, under names such as "slt-0", "rms-glossary" and "awb-after-quiet".
    static void SetUpTestSuite() {
        folder_ = new ScratchFolder;
        speech_ = new std::map<std::string, std::filesystem::path>;
        for (std::size_t v = 0; v < kVoices.size(); ++v) {
            for (std::size_t s = 0; s < kSentences.size(); ++s) {
                // For example, voice "rms" and sentence 2 give the name "rms-2".
                auto name = kVoices[v] + "-" + std::to_string(s);
                (*speech_)[name] = synthesizeSpeech(*folder_, name, kVoices[v], kSentences[s]);
            }
            auto name = kVoices[v] + "-glossary";
            (*speech_)[name] = synthesizeSpeech(*folder_, name, kVoices[v], kGlossarySentence);
            name = kVoices[v] + "-after-quiet";
            (*speech_)[name] = synthesizeSpeech(*folder_, name, kVoices[v], kAfterQuietSentence);
        }
    }
    // The map is deleted before the folder that holds the files it names.
    static void TearDownTestSuite() {
        delete speech_;
        delete folder_;
    }

    // Half a second of silence, the sentences with a second of silence after each.
    static std::vector<std::int16_t> stream(const std::vector<std::string>& names, int sampleRate) {
        // The lead-in is sampleRate/2 zeros: 8000 samples at 16 kHz, 24000 at 48 kHz.
        std::vector<std::int16_t> samples(static_cast<std::size_t>(sampleRate / 2), 0);
        for (auto& name : names) {
            // std::map::at throws for a name that was never synthesised or registered.
            auto sentence = readSamples(*folder_, speech_->at(name), sampleRate);
            samples.insert(samples.end(), sentence.begin(), sentence.end());
            // One second of zeros after every sentence. For two sentences at 16 kHz the stream is
            // 8000 + first + 16000 + second + 16000 samples.
            samples.insert(samples.end(), static_cast<std::size_t>(sampleRate), 0);
        }
        return samples;
    }

    static void feedInChunks(SpeechTranscriptionSession& session, const std::vector<std::int16_t>& samples,
                             int sampleRate) {
        // 320 samples at 16 kHz, 960 at 48 kHz.
        auto chunk = static_cast<std::size_t>(sampleRate / 50);  // 20 ms
        for (std::size_t offset = 0; offset < samples.size(); offset += chunk) {
            // The last chunk can be short: for 33000 samples in 320-sample chunks it holds 33000 −
            // 32960 = 40 samples.
            auto count = std::min(chunk, samples.size() - offset);
            // The samples are passed as their raw bytes in host byte order, along with their rate.
            session.appendPCM16(std::as_bytes(std::span(samples.data() + offset, count)), sampleRate);
        }
    }

    // Sessions use the fixture's support and pool, and record into the given log, which must
    // outlive the session.
    std::unique_ptr<SpeechTranscriptionSession> start(SessionLog& log, const SpeechAudioSource& source = kMicrophone) {
        return std::make_unique<SpeechTranscriptionSession>(support, pool, source, log.callbacks());
    }

    // The final texts of one 16 kHz session per recording, decoded side by side.
    // Each recording from a microphone of its own, so that each is heard from a fresh
    // start whatever order the workers take them in (a microphone's normalisation is
    // carried to its next stream).
    std::vector<std::string> recogniseAll(SpeechTranscriptionSupport& with, const std::vector<std::string>& names) {
        // Sized once and never grown, so each log keeps the address its callbacks captured (a
        // SessionLog holds a mutex and cannot be moved).
        std::vector<SessionLog> logs(names.size());
        std::vector<std::unique_ptr<SpeechTranscriptionSession>> sessions;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const SpeechAudioSource ownMicrophone{.kind = Source::microphone,
                                                  .microphoneDevice = "Microphone " + std::to_string(i)};
            // Each recording gets a microphone name of its own ("Microphone 0", "Microphone 1",
            // …), so no session goes on from another's normalisation.
            sessions.push_back(
                std::make_unique<SpeechTranscriptionSession>(with, pool, ownMicrophone, logs[i].callbacks()));
            // Every session is fed before any is finished, so the decoding overlaps.
            feedInChunks(*sessions.back(), stream({names[i]}, 16000), 16000);
        }
        std::vector<std::string> texts;
        // Finished in creation order, so texts[i] belongs to names[i].
        for (auto& session : sessions) texts.push_back(session->finishAndWait());
        return texts;
    }

    // Set in SetUpTestSuite and shared by every test of the fixture.
    static ScratchFolder* folder_;
    static std::map<std::string, std::filesystem::path>* speech_;

    WorkerPool pool;
};

ScratchFolder* RecognitionTest::folder_ = nullptr;
std::map<std::string, std::filesystem::path>* RecognitionTest::speech_ = nullptr;

// Each of the three voices is streamed at both rates, six sessions at once. Every final must
// follow a provisional result, and the total word error rate must stay under the threshold.
TEST_F(RecognitionTest, StreamsSpeechAtSixteenAndFortyEightKilohertzWithProvisionalResultsFirst) {
    // A Run is held by unique_ptr so its log keeps its address while the runs vector grows.
    struct Run {
        std::string voice;
        int sampleRate;
        std::vector<std::string> names;
        std::string reference;
        SessionLog log;
        std::unique_ptr<SpeechTranscriptionSession> session;
    };
    std::vector<std::unique_ptr<Run>> runs;
    // 3 voices × 2 rates = 6 runs.
    for (std::size_t v = 0; v < kVoices.size(); ++v) {
        for (int sampleRate : {16000, 48000}) {
            auto run = std::make_unique<Run>();
            run->voice = kVoices[v];
            run->sampleRate = sampleRate;
            // Each voice speaks two of the sentences, a different pair per voice.
            for (std::size_t s : {v, (v + 1) % kSentences.size()}) {
                run->names.push_back(kVoices[v] + "-" + std::to_string(s));
                // References end in a space; wordErrors compares them by words.
                run->reference += kSentences[s] + " ";
            }
            runs.push_back(std::move(run));
        }
    }
    // All six sessions are created and fed before the first finishAndWait.
    for (auto& run : runs) {  // the sessions decode side by side
        run->session = start(run->log);
        feedInChunks(*run->session, stream(run->names, run->sampleRate), run->sampleRate);
    }

    // Edits and words are summed over all runs, so the rate is total edits over total words, e.g.
    // 8/120 ≈ 0.067.
    WordErrors total;
    for (auto& run : runs) {
        auto text = run->session->finishAndWait();
        auto errors = wordErrors(run->reference, text);
        total += errors;
        std::cout << run->voice << " @" << run->sampleRate << ": \"" << text << "\" (" << errors.edits << "/"
                  << errors.words << ")\n";

        // Finishing has returned, but the log is still read under its lock as the callbacks
        // require.
        std::lock_guard lock(run->log.mutex);
        auto& events = run->log.events;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "finished");
        int finals = 0;
        bool provisionalSinceFinal = false;
        // Walks the events and requires at least one "provisional" between consecutive finals, and
        // before the first.
        for (auto& event : events) {
            if (event == "provisional") provisionalSinceFinal = true;
            if (event.rfind("final:", 0) == 0) {
                ++finals;
                EXPECT_TRUE(provisionalSinceFinal) << run->voice << " @" << run->sampleRate << " " << event;
                provisionalSinceFinal = false;
            }
        }
        // Two sentences, split by a second of silence, must give exactly two finals.
        EXPECT_EQ(finals, 2) << "one final per sentence: " << run->voice << " @" << run->sampleRate;
        // The last update must no longer be processing, and its committed text must equal what
        // finishAndWait returned.
        EXPECT_FALSE(run->log.updates.back().isProcessing);
        EXPECT_EQ(run->log.updates.back().committedText, text);
    }
    std::cout << "word error rate " << total.rate() << " (" << total.edits << "/" << total.words << ")\n";
    EXPECT_LT(total.rate(), kWordErrorRateThreshold);
}

// Nine seconds of the +-1-bit dither that sound files and idle devices carry (what sox
// writes for silence), then a sentence: the recogniser's voice detection takes the start
// of the noise for speech before its noise estimate settles, and that stretch must not
// drag the normalisation of the sentence after it.
TEST_F(RecognitionTest, ASentenceAfterLongNearSilenceIsHeardAsAfterTrueSilence) {
    struct Case {
        std::string label;
        int sampleRate;
        bool dither;
    };
    const std::vector<Case> cases = {
        {.label = "dither @16000", .sampleRate = 16000, .dither = true},
        {.label = "dither @48000", .sampleRate = 48000, .dither = true},
        {.label = "zeros @16000", .sampleRate = 16000, .dither = false},
    };
    std::vector<std::unique_ptr<SessionLog>> logs;
    std::vector<std::unique_ptr<SpeechTranscriptionSession>> sessions;
    for (auto& testCase : cases) {
        // A fixed seed, so the dither is the same on every run.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> bit(0, 1);
        // Nine seconds of lead-in: 144000 samples at 16 kHz, 432000 at 48 kHz.
        std::vector<std::int16_t> samples(static_cast<std::size_t>(testCase.sampleRate) * 9, 0);
        if (testCase.dither) {
            // The difference of two random bits is −1, 0 or +1, with probabilities 1/4, 1/2 and
            // 1/4.
            for (auto& sample : samples) sample = static_cast<std::int16_t>(bit(random) - bit(random));
        }
        // stream adds its own half second of zeros before the sentence and a second after it.
        auto sentence = stream({"slt-after-quiet"}, testCase.sampleRate);
        samples.insert(samples.end(), sentence.begin(), sentence.end());
        logs.push_back(std::make_unique<SessionLog>());
        sessions.push_back(start(*logs.back()));
        // Each case gets its own session, fed in 20 ms chunks. All are fed before any finishes.
        feedInChunks(*sessions.back(), samples, testCase.sampleRate);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto text = sessions[i]->finishAndWait();
        auto errors = wordErrors(kAfterQuietSentence, text);
        std::cout << cases[i].label << ": \"" << text << "\" (" << errors.edits << "/" << errors.words << ")\n";
        // Measured once: one word of twelve wrong ("short" as "sure") after either lead-in.
        EXPECT_LE(errors.rate(), 0.25) << cases[i].label << ": " << text;
    }
}

// The same recognition and converters are used with and without the glossary; only the settings
// differ.
TEST_F(RecognitionTest, TheGlossaryMakesAnOutOfVocabularyTermRecognisable) {
    FakeUserDefaults glossaryDefaults;
    // Own defaults, so the fixture's settings keep no glossary and support still decodes without
    // one.
    SettingsManager glossarySettings(glossaryDefaults, loginItem);
    // One term, followed by a newline.
    glossarySettings.setTranscriptionGlossary("Tandrel\n");
    SpeechTranscriptionSupport glossarySupport(recognition, converters, locale, glossarySettings);

    std::vector<std::string> names;
    for (auto& voice : kVoices) names.push_back(voice + "-glossary");
    // Both passes decode the same three recordings, each on its own microphone name.
    auto without = recogniseAll(support, names);
    auto with = recogniseAll(glossarySupport, names);
    for (std::size_t v = 0; v < kVoices.size(); ++v) {
        std::cout << kVoices[v] << ": without \"" << without[v] << "\", with \"" << with[v] << "\"\n";
        // Without the glossary, no word of the normalised transcript may be the term.
        EXPECT_THAT(normalizedWords(without[v]), ::testing::Not(::testing::Contains("tandrel"))) << kVoices[v];
        EXPECT_THAT(with[v], ::testing::HasSubstr("Tandrel")) << kVoices[v];
    }
}

// Three terms absent from every sentence must neither appear in the transcripts nor raise the
// summed edit count.
TEST_F(RecognitionTest, AGlossaryDoesNotDisturbOtherSpeech) {
    FakeUserDefaults glossaryDefaults;
    SettingsManager glossarySettings(glossaryDefaults, loginItem);
    // Three terms, one per line.
    glossarySettings.setTranscriptionGlossary("Tandrel\nOrvanta\nKubernetes");
    SpeechTranscriptionSupport glossarySupport(recognition, converters, locale, glossarySettings);

    std::vector<std::string> names;
    std::vector<std::string> references;
    for (auto& voice : kVoices) {
        for (std::size_t s = 0; s < kSentences.size(); ++s) {
            names.push_back(voice + "-" + std::to_string(s));
            references.push_back(kSentences[s]);
        }
    }
    // Nine recordings: three voices × three sentences.
    auto without = recogniseAll(support, names);
    auto with = recogniseAll(glossarySupport, names);
    WordErrors errorsWithout;
    WordErrors errorsWith;
    for (std::size_t i = 0; i < names.size(); ++i) {
        errorsWithout += wordErrors(references[i], without[i]);
        errorsWith += wordErrors(references[i], with[i]);
        // The glossary term is spoken in none of these recordings.
        EXPECT_THAT(with[i], ::testing::Not(::testing::HasSubstr("Tandrel"))) << names[i];
        if (with[i] != without[i]) std::cout << names[i] << ": \"" << without[i] << "\" -> \"" << with[i] << "\"\n";
    }
    std::cout << "word errors without a glossary " << errorsWithout.edits << ", with " << errorsWith.edits << " of "
              << errorsWith.words << "\n";
    // Compared as summed edit counts over all nine recordings, not recording by recording.
    EXPECT_LE(errorsWith.edits, errorsWithout.edits);
}

// Cancelling after half of a sentence has been fed must add no events, report no failure, and make
// finishAndWait throw.
TEST_F(RecognitionTest, CancellingMidSpeechEndsSilently) {
    SessionLog log;
    auto session = start(log);
    auto samples = stream({"slt-1"}, 48000);
    // Only the first half of the stream's samples is fed, so the cancel falls mid-speech.
    feedInChunks(*session, std::vector<std::int16_t>(samples.begin(), samples.begin() + samples.size() / 2), 48000);
    session->cancel();
    // The count is taken right after cancel(); any later event would raise it.
    std::size_t eventsAtCancel = 0;
    {
        std::lock_guard lock(log.mutex);
        eventsAtCancel = log.events.size();
    }
    EXPECT_THROW(session->finishAndWait(), TranscriptionCancelled);
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.events.size(), eventsAtCancel);
    // rfind with position 0 tests whether the event starts with "failure".
    for (auto& event : log.events) EXPECT_EQ(event.rfind("failure", 0), std::string::npos) << event;
}

// The finals a decoder hears in `samples`, fed 20 ms at a time as live audio is.
std::vector<std::string> hear(platform::PocketSphinxDecoder& decoder, const std::vector<std::int16_t>& samples) {
    std::vector<std::string> heard;
    bool inSpeech = false;
    // 320 samples is one 20 ms step at 16 kHz.
    for (std::size_t offset = 0; offset < samples.size(); offset += 320) {
        decoder.startUtterance();
        decoder.process(std::span(samples).subspan(offset, std::min<std::size_t>(320, samples.size() - offset)));
        // A final is taken at the first step where the decoder leaves speech after being in it.
        if (decoder.inSpeech()) {
            inSpeech = true;
        } else if (inSpeech) {
            inSpeech = false;
            heard.push_back(decoder.endUtterance());
        }
    }
    // A stream that ends while still in speech gives one last final.
    if (inSpeech) heard.push_back(decoder.endUtterance());
    decoder.endUtterance();
    return heard;
}

// A dictation's session, given the microphone's buffers (4096 frames at 48 kHz are 1365
// or 1366 samples at 16 kHz, so steps straddle buffers), gives the finals of a decoder
// that searches every 20 ms step as it comes.
TEST_F(RecognitionTest, ALiveSessionGivesTheWordsOfADecoderSearchingEachStep) {
    // Three voices one after another, at 16 kHz, each sentence followed by a second of silence.
    const auto samples = stream({"rms-2", "slt-1", "awb-0"}, 16000);
    // A decoder built directly, with an empty glossary, is the reference.
    platform::PocketSphinxDecoder decoder(platform::PocketSphinxModel::englishUS(), {});
    const auto eachStep = hear(decoder, samples);
    // One final per sentence is needed before the session is compared.
    ASSERT_EQ(eachStep.size(), 3u);

    SessionLog log;
    auto session = start(log);
    // Buffer lengths cycle 1365, 1365, 1366: three 4096-frame buffers at 48 kHz are 12288 frames,
    // which is 4096 samples at 16 kHz.
    for (std::size_t offset = 0, buffer = 0; offset < samples.size(); ++buffer) {
        auto count = std::min<std::size_t>(buffer % 3 == 2 ? 1366 : 1365, samples.size() - offset);
        session->appendPCM16(std::as_bytes(std::span(samples.data() + offset, count)), 16000);
        offset += count;
    }
    session->finishAndWait();
    std::vector<std::vector<std::string>> finals;
    {
        std::lock_guard lock(log.mutex);
        for (auto& event : log.events) {
            // substr(6) drops the "final:" prefix.
            if (event.rfind("final:", 0) == 0) finals.push_back(normalizedWords(event.substr(6)));
        }
    }
    std::vector<std::vector<std::string>> expected;
    for (auto& text : eachStep) expected.push_back(normalizedWords(text));
    // Compared as normalised word lists, final by final and in order.
    EXPECT_EQ(finals, expected);
}

// A German locale fails at finish without any audio, and the log shows exactly one event: the
// failure message.
TEST_F(RecognitionTest, OtherLanguagesAreNotSupported) {
    FixedUserLocale german("de_DE");
    SpeechTranscriptionSupport germanSupport(recognition, converters, german, settings);
    SessionLog log;
    SpeechTranscriptionSession session(germanSupport, pool, kMicrophone, log.callbacks());
    EXPECT_THROW(session.finishAndWait(), TranscriptionError);
    EXPECT_THAT(log.events, ::testing::ElementsAre("failure:On-device speech transcription does not support de_DE."));
}

// The second session takes the decoder the first one left, and goes on from what it
// learned of this voice: it hears what a decoder built afresh from that normalisation hears.
TEST_F(RecognitionTest, ALaterSessionReusesTheDecoderAndHearsTheSame) {
    // A keep time of zero seconds, so this recogniser's shelf frees a returned decoder at once and
    // each session builds its own.
    platform::PocketSphinxRecognition forgetful(platform::PocketSphinxModel::englishUS(), std::chrono::seconds(0));
    SpeechTranscriptionSupport forgetfulSupport(forgetful, converters, locale, settings);
    auto samples = stream({"rms-0"}, 16000);
    // Its decoder is back on the shelf once finishAndWait returns; the forgetful shelf's
    // thread frees it a moment later.
    auto twice = [&](SpeechTranscriptionSupport& with, const platform::PocketSphinxDecoderShelf& shelf, bool freed) {
        std::vector<std::string> texts;
        for (int run = 0; run < 2; ++run) {
            SessionLog log;
            SpeechTranscriptionSession session(with, pool, kMicrophone, log.callbacks());
            feedInChunks(session, samples, 16000);
            texts.push_back(session.finishAndWait());
            // Only when freed is true, polls every 10 ms, up to 500 times (5 s), until the shelf
            // holds no decoder.
            for (int wait = 0; freed && wait < 500 && shelf.holdsDecoder(); ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return texts;
    };
    // The fixture's recogniser keeps its decoder, so both sessions share one build.
    auto kept = twice(support, recognition.decoderShelf(), false);
    EXPECT_EQ(recognition.decoderShelf().decodersBuilt(), 1u) << "the later session built a decoder of its own";
    auto rebuilt = twice(forgetfulSupport, forgetful.decoderShelf(), true);
    // The forgetful recogniser builds one decoder per session.
    EXPECT_EQ(forgetful.decoderShelf().decodersBuilt(), 2u);
    std::cout << "kept: \"" << kept[1] << "\", rebuilt: \"" << rebuilt[1] << "\"\n";
    // The first sessions both start fresh and must agree.
    EXPECT_EQ(kept[0], rebuilt[0]);
    // The second sessions must also agree: one continues on the kept decoder, the other starts on
    // a rebuilt decoder that begins from the carried normalisation.
    EXPECT_EQ(kept[1], rebuilt[1]) << "the kept decoder hears otherwise than a new one";
    // Measured once: one word of nine wrong ("the" as "a").
    EXPECT_LE(wordErrors(kSentences[0], kept[1]).rate(), 0.25) << kept[1];
}

// Checks the shelf's reuse rules through its build count: what it keeps, what it drops, and when
// the keep time frees a decoder.
TEST(PocketSphinxDecoderShelf, KeepsOneDecoderPerGlossaryForAWhile) {
    auto model = platform::PocketSphinxModel::englishUS();
    // Kept decoders are freed after 300 ms.
    platform::PocketSphinxDecoderShelf shelf(std::chrono::milliseconds(300));
    auto first = shelf.take(model, {}, kFile);
    first->startUtterance();
    // Put back while its utterance is still open.
    shelf.put(std::move(first), kFile);
    EXPECT_FALSE(shelf.holdsDecoder()) << "a decoder within an utterance is not kept";

    // The count of builds is an identity a rebuilt decoder cannot share, as an address can.
    auto second = shelf.take(model, {}, kFile);
    // Nothing was kept, so this take builds the second decoder.
    EXPECT_EQ(shelf.decodersBuilt(), 2u);
    shelf.put(std::move(second), kFile);
    // Same model and empty glossary, but another source: no new build.
    auto again = shelf.take(model, {}, kMicrophone);
    EXPECT_EQ(shelf.decodersBuilt(), 2u) << "the same glossary takes the kept decoder, whatever the source";
    shelf.put(std::move(again), kMicrophone);

    // A new glossary builds a third decoder, and the kept one is dropped.
    auto withGlossary = shelf.take(model, {"Tandrel"}, kFile);
    EXPECT_EQ(shelf.decodersBuilt(), 3u);
    EXPECT_EQ(withGlossary->glossaryTerms(), std::vector<std::string>{"Tandrel"});
    EXPECT_FALSE(shelf.holdsDecoder()) << "a decoder of another glossary is freed";

    shelf.put(std::move(withGlossary), kFile);
    // Polls every 20 ms, up to 10 s, for the 300 ms keep time to pass.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shelf.holdsDecoder() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(shelf.holdsDecoder()) << "the kept decoder is freed once its time is up";
    // The decoder returned here is discarded; only the build count matters.
    shelf.take(model, {"Tandrel"}, kFile);
    EXPECT_EQ(shelf.decodersBuilt(), 4u) << "a freed decoder is built again";
}

// A live stream goes on with the normalisation the last stream from its source left, as
// one long stream would, also on a decoder built after the kept one was freed; a file
// starts from a new decoder's normalisation whatever was heard before. Read from the
// recogniser itself, not from what the shelf handed over.
TEST_F(RecognitionTest, LiveStreamsGoOnFromTheLastLiveNormalisationAndFilesStartAfresh) {
    // Live normalisation is carried by source, apart from the decoder itself, and is read through
    // liveMean().
    auto model = platform::PocketSphinxModel::englishUS();
    platform::PocketSphinxDecoderShelf shelf(std::chrono::milliseconds(300));

    auto decoder = shelf.take(model, {}, kMicrophone);
    const auto fresh = decoder->liveMean();
    // Two sentences of one voice move the live mean away from a fresh decoder's.
    ASSERT_EQ(hear(*decoder, stream({"rms-0", "rms-1"}, 16000)).size(), 2u);
    const auto learned = decoder->liveMean();
    ASSERT_NE(learned, fresh) << "the speech moved the normalisation";
    shelf.put(std::move(decoder), kMicrophone);

    // The file takes the kept decoder (builds stay at 1) but starts from the fresh mean.
    auto file = shelf.take(model, {}, kFile);
    EXPECT_EQ(file->liveMean(), fresh) << "a file after a live stream";
    shelf.put(std::move(file), kFile);
    auto live = shelf.take(model, {}, kMicrophone);
    // After the file, the microphone gets back what its own last stream learned.
    EXPECT_EQ(live->liveMean(), learned) << "a live stream after a file, on the kept decoder";
    shelf.put(std::move(live), kMicrophone);
    EXPECT_EQ(shelf.decodersBuilt(), 1u);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shelf.holdsDecoder() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(shelf.holdsDecoder());
    // After the kept decoder has been freed, a rebuilt decoder still starts from the microphone's
    // learned mean.
    EXPECT_EQ(shelf.take(model, {}, kMicrophone)->liveMean(), learned) << "on a decoder built afresh";
    EXPECT_EQ(shelf.decodersBuilt(), 2u);
}

// After a microphone's stream, a stream from any other source starts as on a new
// decoder, and what the microphone left is gone: the next stream from it starts afresh
// too, even when the other stream never came back to the shelf.
TEST_F(RecognitionTest, AnotherSourceStartsAfreshAndDropsWhatTheLastOneLeft) {
    struct Case {
        const char* label;
        SpeechAudioSource other;
    };
    const Case cases[] = {
        {.label = "another microphone", .other = kHeadset},
        {.label = "system audio", .other = kSystemAudio},
        {.label = "the mix", .other = kMix},
    };
    auto model = platform::PocketSphinxModel::englishUS();
    // One decoder goes from shelf to shelf, the microphone's normalisation set back on it
    // each time, so each case builds one decoder only.
    auto decoder = std::make_unique<platform::PocketSphinxDecoder>(model, std::vector<std::string>{});
    const auto fresh = decoder->liveMean();
    ASSERT_EQ(hear(*decoder, stream({"rms-0"}, 16000)).size(), 1u);
    const auto learned = decoder->liveMean();
    ASSERT_NE(learned, fresh);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // A new shelf per case, so no case sees what an earlier one kept.
        platform::PocketSphinxDecoderShelf shelf;
        // Sets the learned normalisation back before each case.
        decoder->startFrom(learned);
        shelf.put(std::move(decoder), kMicrophone);

        // Reassigned here, so the next case puts this same decoder on its shelf.
        decoder = shelf.take(model, {}, test.other);
        EXPECT_EQ(decoder->liveMean(), fresh);
        // That session failed: nothing comes back.
        EXPECT_EQ(shelf.take(model, {}, kMicrophone)->liveMean(), fresh) << "the microphone's normalisation stayed";
    }
}

// A live run whose capture switched sources heard a blend of them: what it learned is
// carried nowhere, and the microphone goes on from what its own last stream left.
TEST_F(RecognitionTest, AStreamThatChangedSourcesLeavesNothingToCarry) {
    auto model = platform::PocketSphinxModel::englishUS();
    platform::PocketSphinxDecoderShelf shelf;
    auto decoder = shelf.take(model, {}, kMicrophone);
    ASSERT_EQ(hear(*decoder, stream({"rms-0"}, 16000)).size(), 1u);
    const auto learned = decoder->liveMean();
    shelf.put(std::move(decoder), kMicrophone);

    auto switched = shelf.take(model, {}, kMicrophone);
    hear(*switched, stream({"awb-1", "awb-2"}, 16000));
    ASSERT_NE(switched->liveMean(), learned);
    // Put back with no source: what this stream learned is carried to no source.
    shelf.put(std::move(switched), std::nullopt);

    // The microphone goes on from its first stream, on the same decoder.
    EXPECT_EQ(shelf.take(model, {}, kMicrophone)->liveMean(), learned);
    EXPECT_EQ(shelf.decodersBuilt(), 1u);
}

// A kept decoder whose last stream was a file starts the next live stream's voice
// detection afresh: loud noise in the file must not make it deaf to the speech after.
TEST_F(RecognitionTest, AKeptDecoderHearsAfterAFileAsANewDecoderWould) {
    auto model = platform::PocketSphinxModel::englishUS();
    platform::PocketSphinxDecoderShelf shelf;
    auto decoder = shelf.take(model, {}, kMicrophone);
    hear(*decoder, stream({"awb-0"}, 16000));
    const auto learned = decoder->liveMean();
    shelf.put(std::move(decoder), kMicrophone);

    auto file = shelf.take(model, {}, kFile);
    std::mt19937 random(11);
    // Uniform noise in ±6000, far louder than the dither of the earlier test.
    std::uniform_int_distribution<int> noise(-6000, 6000);
    // 80000 samples: five seconds at 16 kHz.
    std::vector<std::int16_t> loud(16000 * 5);
    for (auto& sample : loud) sample = static_cast<std::int16_t>(noise(random));
    hear(*file, loud);
    shelf.put(std::move(file), kFile);

    // The microphone takes back the decoder that heard the noisy file (one build so far).
    auto kept = shelf.take(model, {}, kMicrophone);
    EXPECT_EQ(shelf.decodersBuilt(), 1u);
    // The comparison: a decoder built afresh and set to the microphone's learned mean.
    platform::PocketSphinxDecoder built(model, {});
    built.startFrom(learned);
    auto speech = stream({"awb-1", "awb-2"}, 16000);
    auto heardByKept = hear(*kept, speech);
    auto heardByBuilt = hear(built, speech);
    // Finals and the resulting live mean must both match those of the new decoder.
    EXPECT_EQ(heardByKept, heardByBuilt);
    EXPECT_EQ(kept->liveMean(), built.liveMean());
}

// What an application's audio or another voice taught the recogniser must not reach the
// next dictation: after a live transcript of another voice, band-limited as a call or a
// video is, the same dictations give the same words as after a fresh start.
TEST_F(RecognitionTest, DictationsAfterABandLimitedLiveStreamOfAnotherVoiceAreHeardAsAfterAFreshStart) {
    // The call is synthesised from all three sentences plus the after-quiet sentence in one
    // recording of the "awb" voice.
    auto call = *folder_ / "awb-call.wav";
    auto voice =
        synthesizeSpeech(*folder_, "awb-call-source", "awb",
                         kSentences[0] + " " + kSentences[1] + " " + kSentences[2] + " " + kAfterQuietSentence);
    // sox passes 300–3400 Hz with a windowed-sinc filter and lowers the level by 6 dB.
    ASSERT_TRUE(runProgram({"sox", voice.string(), call.string(), "sinc", "300-3400", "gain", "-6"}));
    (*speech_)["awb-call"] = call;

    const std::vector<std::string> dictations = {"slt-0", "slt-1", "slt-2", "slt-after-quiet", "slt-glossary"};
    // Dictations run one after another on the same support and microphone, so each can go on from
    // the last.
    auto dictate = [&](SpeechTranscriptionSupport& with) {
        std::vector<std::string> texts;
        for (auto& name : dictations) {
            SessionLog log;
            SpeechTranscriptionSession session(with, pool, kMicrophone, log.callbacks());
            feedInChunks(session, stream({name}, 16000), 16000);
            texts.push_back(session.finishAndWait());
        }
        return texts;
    };
    // A separate composition, so its shelf never heard the call.
    OnDeviceSpeech afresh;
    auto freshTexts = dictate(afresh.support);

    OnDeviceSpeech afterCall;
    {
        SessionLog log;
        // The call is transcribed as system audio at 48 kHz, and must yield some text.
        SpeechTranscriptionSession live(afterCall.support, pool, kSystemAudio, log.callbacks());
        feedInChunks(live, stream({"awb-call"}, 48000), 48000);
        EXPECT_FALSE(live.finishAndWait().empty());
    }
    auto afterTexts = dictate(afterCall.support);
    for (std::size_t i = 0; i < dictations.size(); ++i) {
        std::cout << dictations[i] << ": afresh \"" << freshTexts[i] << "\", after the call \"" << afterTexts[i]
                  << "\"\n";
    }
    // Every dictation must match word for word what the fresh composition heard.
    EXPECT_EQ(afterTexts, freshTexts);
}

// English in any region or case, and the C and POSIX locales, map to en_US.
TEST(PocketSphinxRecognition, OffersUSEnglishForEnglishAndPosixLocales) {
    platform::PocketSphinxRecognition recognition;
    for (const char* locale : {"en_US", "en_GB", "en", "en-AU", "EN_in", "C", "POSIX", "en_US_POSIX"}) {
        EXPECT_EQ(recognition.supportedLocale(locale), "en_US") << locale;
    }
    // Other languages, a three-letter code and the empty string are all rejected.
    for (const char* locale : {"de_DE", "fr", "eng", "", "es_US"}) {
        EXPECT_FALSE(recognition.supportedLocale(locale)) << locale;
    }
}

// With a missing model folder, the asset check throws an Error naming the first missing file it
// looked for.
TEST(PocketSphinxRecognition, MissingModelFilesFailTheAssetCheck) {
    platform::PocketSphinxRecognition recognition(platform::PocketSphinxModel::englishUS("/nonexistent/model"));
    auto transcriber = recognition.makeTranscriber("en_US", TranscriberPreset::transcription, kFile);
    try {
        recognition.installAssets(*transcriber);
        ADD_FAILURE() << "the check should fail";
    } catch (const Error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("/nonexistent/model/en-us/en-us/mdef"));
    }
    // The default model must pass the same check.
    platform::PocketSphinxRecognition installed;
    EXPECT_NO_THROW(
        installed.installAssets(*installed.makeTranscriber("en_US", TranscriberPreset::transcription, kFile)));
}

// LC_ALL wins over LC_MESSAGES, which wins over LANG. The codeset (".UTF-8") and modifier
// ("@euro") are dropped, and all-empty values give "C".
TEST(EnvironmentUserLocale, ReadsTheMessagesLocaleWithoutCodeset) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {.all = nullptr, .messages = nullptr, .lang = "de_DE.UTF-8", .expected = "de_DE"},
        {.all = nullptr, .messages = "fr_FR@euro", .lang = "de_DE.UTF-8", .expected = "fr_FR"},
        {.all = "en_GB.UTF-8", .messages = "fr_FR", .lang = "de_DE", .expected = "en_GB"},
        {.all = "", .messages = "", .lang = "", .expected = "C"},
        {.all = nullptr, .messages = nullptr, .lang = "C.UTF-8", .expected = "C"},
    };
    // A null value unsets the variable, so a lower-priority one decides.
    auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (auto& c : cases) {
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(platform::EnvironmentUserLocale().identifier(), c.expected);
    }
}

TEST(GlossaryLanguageModel, TurnsTermsIntoWordsWithPronunciations) {
    // Terms are split on whitespace, repeats are dropped, "foo(2)" loses its parentheses, and
    // "<sil>" is dropped.
    EXPECT_THAT(GlossaryLanguageModel::vocabulary({"Tandrel", " Visual  Studio\tCode ", "Tandrel", "foo(2)", "<sil>"}),
                ::testing::ElementsAre("Tandrel", "Visual", "Studio", "Code", "foo2"));
    // Keys are lower-cased and lose diacritics and dots, but keep apostrophes; digits alone leave
    // an empty key.
    EXPECT_EQ(GlossaryLanguageModel::pronunciationKey("Z\u00fcrich"), "zurich");
    EXPECT_EQ(GlossaryLanguageModel::pronunciationKey("Don't"), "don't");
    EXPECT_EQ(GlossaryLanguageModel::pronunciationKey("Node.js"), "nodejs");
    EXPECT_EQ(GlossaryLanguageModel::pronunciationKey("42"), "");
    EXPECT_EQ(platform::FliteLetterToSound::pronunciation("tandrel"), "T AE N D R AH L");
    // Four unigrams: <s>, </s> and the two terms. </s> and each term get log10(1/3) = −0.477121,
    // and <s> gets −99.
    EXPECT_EQ(GlossaryLanguageModel::unigramArpa({"Tandrel", "Orvanta"}),
              "\\data\\\nngram 1=4\n\n\\1-grams:\n-99.000000 <s> 0\n-0.477121 </s> 0\n-0.477121 Tandrel 0\n"
              "-0.477121 Orvanta 0\n\n\\end\\\n");
}

}  // namespace
