/*
 * Runs the file transcription service end to end with FFmpeg media, PocketSphinx recognition and a
 * private temporary folder. The fixture wraps the media layer to record each file opened for
 * reading, and one test wraps temporary files to stop an export at its first write. Results are
 * checked against expected words, against the files left in the private folder and against the
 * per-run lines of the diagnostics log. Audio files are read in place, while movies go through an
 * M4A export in the private folder that must be gone after every run, whether it succeeds, fails
 * or is stopped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "Linux/FFmpeg/FFmpegMediaFiles.h"
#include "Linux/PocketSphinx/PocketSphinxRecognition.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "OnDeviceSpeech.h"
#include "Runtime/WorkerPool.h"
#include "SpeechMediaFixture.h"
#include "SpeechTestMedia.h"
#include "Transcription/TranscriptionError.h"
#include "Transcription/TranscriptionService.h"
#include "support/CommandOutput.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

// A log line is a bracketed UTC timestamp of 22 characters, a space, a bracketed 36-character run
// id, a space, and then BEGIN, a result or END.
constexpr const char* kLogLine =
    R"(^\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\] \[[0-9A-F-]{36}\] (BEGIN file=".*"|result=".*"|END)$)";

// The real media files, noting every file opened for reading and whether it existed.
class ObservingMediaFiles final : public MediaFiles {
public:
    // Opens the file first, then records under the lock whether the path existed at that moment,
    // so a file removed later still reads as present.
    std::unique_ptr<AudioFileReader> openAudioFile(const std::filesystem::path& path) override {
        auto reader = media_.openAudioFile(path);
        std::lock_guard lock(mutex_);
        opened_.push_back(path.filename().string() + (std::filesystem::exists(path) ? " (present)" : " (missing)"));
        return reader;
    }
    std::unique_ptr<MediaAsset> asset(const std::filesystem::path& path) override { return media_.asset(path); }

    // Returns a copy under the lock, since runs on other threads may still append to the list.
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    platform::FFmpegMediaFiles media_;
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

class FileTranscriptionTest : public ::testing::Test, protected OnDeviceSpeech {
protected:
    // The private folder sits in the shared media folder under the test's suite and test name, so
    // tests never read each other's logs.
    FileTranscriptionTest() : privateFolder(SpeechMedia::shared().folder / ("private-" + uniqueName())) {}

    static std::string uniqueName() {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(info->test_suite_name()) + "-" + info->name();
    }

    std::filesystem::path logPath() const { return privateFolder / TranscriptionDiagnostics::fileName; }

    std::vector<std::string> logLines() const {
        std::ifstream in(logPath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The log's messages of each run, by run identifier.
    std::map<std::string, std::vector<std::string>> logRuns() const {
        std::map<std::string, std::vector<std::string>> runs;
        for (auto& line : logLines()) {
            EXPECT_THAT(line, MatchesRegex(kLogLine));
            if (line.size() > 62) runs[line.substr(24, 36)].push_back(line.substr(62));
        }
        return runs;
    }

    std::vector<std::string> privateFiles() const {
        std::vector<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(privateFolder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Turns any exception into 'error: ' plus its message, so expected failures compare as strings
    // and the parallel thread never throws.
    std::string transcribeOrDescribe(const std::filesystem::path& path) {
        try {
            return service.transcribe(path);
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }

    // Declared before temporaryFiles, which is built from it. The service comes last because it is
    // built from the members above and the base's support.
    std::filesystem::path privateFolder;
    ObservingMediaFiles media;
    platform::PrivateTemporaryDirectory temporaryFiles{privateFolder};
    WorkerPool pool;
    TranscriptionService service{support, media, temporaryFiles, pool};
};

TEST_F(FileTranscriptionTest, TranscribesAudioFilesInPlaceAndMoviesThroughAnExport) {
    auto& files = SpeechMedia::shared();
    struct Case {
        std::filesystem::path path;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {files.wav, {"speech.wav (present)", "speech.wav (present)"}},
        {files.mp3, {"speech.mp3 (present)", "speech.mp3 (present)"}},
        {files.quotedName,
         {files.quotedName.filename().string() + " (present)", files.quotedName.filename().string() + " (present)"}},
        {files.movie, {"transcription-import-[0-9A-F-]{36}\\.m4a \\(present\\)"}},
    };
    // The position in the cumulative opened list where the previous case ended, so each case sees
    // only its own opens.
    std::size_t openedBefore = 0;
    for (auto& c : cases) {
        auto text = service.transcribe(c.path);
        auto errors = wordErrors(SpeechMedia::sentence, text);
        std::cout << c.path.filename() << ": \"" << text << "\"\n";
        // Recognition may be up to two word edits away from the spoken sentence.
        EXPECT_LE(errors.edits, 2u) << c.path << ": " << text;

        auto opened = media.opened();
        std::vector<std::string> now(opened.begin() + static_cast<std::ptrdiff_t>(openedBefore), opened.end());
        openedBefore = opened.size();
        // Audio files are opened twice in place. A movie is opened once, as its export with a
        // generated name, so it is matched by a regex.
        if (c.path == files.movie) {
            ASSERT_EQ(now.size(), 1u);
            EXPECT_THAT(now[0], MatchesRegex(c.opened[0]));
        } else {
            EXPECT_EQ(now, c.opened);
        }
        EXPECT_TRUE(std::filesystem::exists(c.path)) << "the user's own file stays";
        // After each case the folder holds only the log, which shows the export was removed.
        EXPECT_THAT(privateFiles(), ElementsAre(TranscriptionDiagnostics::fileName)) << "no export is left";
    }

    auto runs = logRuns();
    // There is one run id per case, and each run logs exactly BEGIN, a result and END.
    ASSERT_EQ(runs.size(), cases.size());
    for (auto& [runID, messages] : runs) {
        ASSERT_EQ(messages.size(), 3u) << runID;
        EXPECT_THAT(messages[0], MatchesRegex("BEGIN file=\".*\""));
        EXPECT_THAT(messages[1], MatchesRegex("result=\"[a-z ]+\""));
        EXPECT_EQ(messages[2], "END");
    }
    auto lines = logLines();
    // The log writes the file name with its quotes escaped by backslashes.
    EXPECT_THAT(lines, ::testing::Contains(::testing::HasSubstr(R"(BEGIN file=")" + files.folder.path().string() +
                                                                R"(/it\'s a \"quoted\" name.wav")")));
    struct stat info {};
    ASSERT_EQ(::stat(logPath().c_str(), &info), 0);
    // The log must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A movie's AAC track goes into the export as it is: decoding it gives exactly what
// decoding the movie's own packets gives (a second encoding would change the samples and
// cost more than the recognition of a short file).
TEST_F(FileTranscriptionTest, AnAACTrackIsExportedWithoutEncodingItAgain) {
    auto& files = SpeechMedia::shared();
    // ffmpeg's own stream copy of the movie's audio serves as the reference.
    auto copied = files.folder.path() / "aac-copied-by-ffmpeg.m4a";
    ASSERT_TRUE(runProgram({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", files.movie.string(), "-vn", "-c:a",
                            "copy", copied.string()}));
    auto file = temporaryFiles.create("exported.m4a");
    auto exported = file->path();
    platform::FFmpegMediaFiles ffmpeg;
    // The export runs with empty options.
    ffmpeg.asset(files.movie)->makeExportSession()->exportAudio(*file, {});
    file->close();

    auto samples = [&](const std::filesystem::path& path) {
        auto reader = ffmpeg.openAudioFile(path);
        std::vector<std::int16_t> all;
        while (auto buffer = reader->read()) all.insert(all.end(), buffer->samples.begin(), buffer->samples.end());
        return all;
    };
    auto expected = samples(copied);
    ASSERT_FALSE(expected.empty());
    auto actual = samples(exported);
    // Sample-for-sample equality shows the AAC packets were not encoded again.
    EXPECT_TRUE(actual == expected);
}

// An AAC track whose timestamps go back (two recordings joined into one transport
// stream) is refused by the M4A muxer as it is: the export decodes and encodes it instead,
// into a file that holds both parts and nothing of the refused copy.
TEST_F(FileTranscriptionTest, AnAACTrackTheM4AMuxerRefusesIsExportedByEncodingItAgain) {
    auto& files = SpeechMedia::shared();
    // Each part is the WAV encoded to AAC in an MPEG transport stream, with timestamps offset by
    // the given seconds; its bytes are returned so the parts can be joined.
    auto part = [&](const char* name, const char* offset) {
        auto path = files.folder.path() / name;
        EXPECT_TRUE(runProgram({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", files.wav.string(),
                                "-output_ts_offset", offset, "-c:a", "aac", "-f", "mpegts", path.string()}));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto joined = files.folder.path() / "joined-recordings.ts";
    // The part offset by 60 s is written first, so timestamps jump backwards at the join.
    std::ofstream(joined, std::ios::binary) << part("later.ts", "60") << part("earlier.ts", "0");

    platform::FFmpegMediaFiles ffmpeg;
    auto samples = [&](const std::filesystem::path& path) {
        auto reader = ffmpeg.openAudioFile(path);
        std::size_t count = 0;
        while (auto buffer = reader->read()) count += buffer->samples.size();
        return count;
    };
    auto file = temporaryFiles.create("exported.m4a");
    auto exported = file->path();
    ASSERT_NO_THROW(ffmpeg.asset(joined)->makeExportSession()->exportAudio(*file, {}));
    file->close();

    const auto once = samples(files.wav);
    ASSERT_GT(once, 0u);
    const auto both = samples(exported);
    // Both parts together give about twice the samples of one: if once is 100000, the count must
    // lie strictly between 190000 and 210000.
    EXPECT_GT(both, once * 19 / 10) << "both recordings are in the export";
    EXPECT_LT(both, once * 21 / 10) << "and nothing else";
}

// A file gives the words pocketsphinx's own tool gives for the same samples with the
// program's settings, from a new decoder and from one kept from the file before: sentences
// with pauses, so that where utterances end and how the cepstral mean carries between
// them both count.
TEST_F(FileTranscriptionTest, AFileGivesTheRecognisersOwnWordsFromANewAndFromAKeptDecoder) {
    const std::vector<std::string> sentences = {
        "please call me back after lunch",     "the meeting moved to thursday morning",
        "send the report to the whole team",   "we need more coffee in the kitchen",
        "the train leaves at seven tonight",   "open the window and let some air in",
        "my sister lives near the old bridge",
    };
    ScratchFolder folder;
    std::vector<std::string> join = {"sox"};
    // Each sentence is synthesized, resampled to 16 kHz and padded with 0.8 s of trailing silence,
    // which leaves a pause between utterances.
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        auto spoken = synthesizeSpeech(folder, "s" + std::to_string(i), "slt", sentences[i]);
        auto paused = folder / ("p" + std::to_string(i) + ".wav");
        ASSERT_TRUE(runProgram({"sox", spoken.string(), "-r", "16000", paused.string(), "pad", "0", "0.8"}));
        join.push_back(paused.string());
    }
    auto speech = folder / "speech.wav";  // sox's plain header: the tool reads no header bytes as samples
    // sox joins the padded files into speech.wav and keeps only its first 20 seconds.
    join.insert(join.end(), {speech.string(), "trim", "0", "20"});
    ASSERT_TRUE(runProgram(join));
    // The tool prints one line per utterance, and the newlines become spaces below so its output
    // compares with the service's single string.
    auto toolWords = commandOutput("pocketsphinx_continuous -fwdflat no -vad_postspeech 25 -infile " + speech.string());
    ASSERT_FALSE(toolWords.empty());
    std::replace(toolWords.begin(), toolWords.end(), '\n', ' ');

    EXPECT_EQ(service.transcribe(speech), toolWords) << "a new decoder";
    EXPECT_EQ(service.transcribe(speech), toolWords) << "the decoder kept from the file before";
}

TEST_F(FileTranscriptionTest, FilesWithoutReadableAudioFailWithTheirReason) {
    auto& files = SpeechMedia::shared();
    // The decoder's own reason for garbage AAC depends on where the machine's encoder put the packets
    // (seen: "Invalid data found when processing input" here, "Not yet implemented in FFmpeg, patches
    // welcome" on another CPU), so that case checks the sentence around it.
    constexpr const char* kDecoderReason = "<the decoder's reason>";
    struct Case {
        std::filesystem::path path;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {files.videoOnly, "error: This file does not contain an audio track."},
        {files.textAsM4a,
         "error: The file \u201Cnotes.m4a\u201D could not be read as audio or video: Invalid data found when "
         "processing input."},
        {files.emptyM4a,
         "error: The file \u201C"
         "empty.m4a\u201D could not be read as audio or video: it is empty."},
        {files.brokenM4a,
         "error: The audio of \u201C"
         "broken.m4a\u201D could not be decoded: " +
             std::string(kDecoderReason) + "."},
        {files.hlsPlaylist,
         "error: The file \u201Clist.m3u8\u201D is a playlist or refers to other media; only audio and video files "
         "can be transcribed."},
        {files.concatAsMp3,
         "error: The file \u201Cjoined.mp3\u201D is a playlist or refers to other media; only audio and video files "
         "can be transcribed."},
        {files.folder / "missing.wav",
         "error: The file \u201Cmissing.wav\u201D could not be read as audio or video: No such file or directory."},
    };
    for (auto& c : cases) {
        auto outcome = transcribeOrDescribe(c.path);
        // The text before the placeholder must match exactly, and the rest must be ': ' followed
        // by a capitalised reason ending in a period.
        if (auto reason = c.outcome.find(kDecoderReason); reason != std::string::npos) {
            EXPECT_THAT(outcome, ::testing::StartsWith(c.outcome.substr(0, reason)));
            EXPECT_THAT(outcome, MatchesRegex(".*: [A-Z][^\n]+\\."));
        } else {
            EXPECT_EQ(outcome, c.outcome);
        }
        // A failing file leaves nothing in the folder but the log.
        EXPECT_THAT(privateFiles(), ElementsAre(TranscriptionDiagnostics::fileName)) << c.path;
    }
    auto runs = logRuns();
    ASSERT_EQ(runs.size(), cases.size());
    for (auto& [runID, messages] : runs) {
        // Failed runs log BEGIN and END with no result line between them.
        ASSERT_EQ(messages.size(), 2u) << runID;
        EXPECT_THAT(messages[0], MatchesRegex("BEGIN file=\".*\""));
        EXPECT_EQ(messages[1], "END");
    }
}

TEST_F(FileTranscriptionTest, TheExportIsRemovedWhenTheTranscriptionFailsAfterIt) {
    // A service built with a locale the recognition refuses. It fails only after the movie's
    // export has been made and opened.
    FixedUserLocale german("de_DE");
    SpeechTranscriptionSupport germanSupport(recognition, converters, german, settings);
    TranscriptionService germanService(germanSupport, media, temporaryFiles, pool);
    try {
        germanService.transcribe(SpeechMedia::shared().movie);
        ADD_FAILURE() << "the transcription should have failed";
    } catch (const TranscriptionError& error) {
        EXPECT_STREQ(error.what(), "On-device speech transcription does not support de_DE.");
    }
    auto opened = media.opened();
    // The export was opened once, so it existed when the failure came, and it is still removed
    // afterwards.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_THAT(opened[0], MatchesRegex("transcription-import-[0-9A-F-]{36}\\.m4a \\(present\\)"));
    EXPECT_THAT(privateFiles(), ElementsAre(TranscriptionDiagnostics::fileName));
}

// The private folder, whose new files request `stop` at their first write and count
// what is written to them.
class StoppingTemporaryFiles final : public TemporaryFiles {
public:
    StoppingTemporaryFiles(TemporaryFiles& files, std::stop_source stop) : files_(files), stop_(std::move(stop)) {}

    std::filesystem::path directory() override { return files_.directory(); }
    // Only newly created files are wrapped. Files opened for append, and every other call, pass
    // straight to the wrapped folder and never request a stop.
    std::unique_ptr<WritableFile> create(std::string_view name) override {
        return std::make_unique<Counting>(files_.create(name), *this);
    }
    std::unique_ptr<WritableFile> openForAppend(std::string_view name) override { return files_.openForAppend(name); }
    bool remove(const std::filesystem::path& path) override { return files_.remove(path); }
    std::vector<std::string> fileNames() override { return files_.fileNames(); }

    // The total of bytes passed to every wrapped file's write, summed across all of them.
    std::atomic<std::size_t> bytesWritten{0};

private:
    class Counting final : public WritableFile {
    public:
        Counting(std::unique_ptr<WritableFile> file, StoppingTemporaryFiles& owner)
            : file_(std::move(file)), owner_(owner) {}
        void write(std::span<const std::byte> bytes) override {
            // The stop is requested before the bytes are forwarded, so the export sees it at its
            // next check; requests after the first change nothing.
            owner_.stop_.request_stop();
            owner_.bytesWritten += bytes.size();
            file_->write(bytes);
        }
        void seek(std::uint64_t offset) override { file_->seek(offset); }
        void truncate(std::uint64_t size) override { file_->truncate(size); }
        void close() override { file_->close(); }
        const std::filesystem::path& path() const override { return file_->path(); }

    private:
        std::unique_ptr<WritableFile> file_;
        StoppingTemporaryFiles& owner_;
    };

    TemporaryFiles& files_;
    std::stop_source stop_;
};

TEST_F(FileTranscriptionTest, ClosingTheWindowStopsALongExportAtOnceAndRemovesItsFile) {
    // Ten minutes of sound beside a picture: the export would write megabytes. PCM is
    // encoded to AAC, an AAC track is copied as it is; both stop at once.
    for (std::string codec : {"pcm_s16le", "aac"}) {
        SCOPED_TRACE(codec);
        // Ten minutes of 16x16 blue at one frame per second plus a 440 Hz sine at 16 kHz, muxed
        // into Matroska with the audio in the codec of this pass.
        auto film = SpeechMedia::shared().folder / ("ten-minutes-" + codec + ".mkv");
        ASSERT_TRUE(runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "color=c=blue:s=16x16:r=1:d=600", "-f", "lavfi", "-i", "sine=f=440:r=16000:d=600",
                                "-c:v", "mpeg4", "-c:a", codec, film.string()}));
        std::stop_source stop;
        // A fresh stop source for each codec, so the second pass starts unstopped.
        StoppingTemporaryFiles stopping(temporaryFiles, stop);
        TranscriptionService stoppingService(support, media, stopping, pool);

        // The token passed here is the one the first write stops.
        EXPECT_THROW(stoppingService.transcribe(film, stop.get_token()), TranscriptionCancelled);
        EXPECT_GT(stopping.bytesWritten.load(), 0u);
        // Less than 256 KiB may be written before the export notices the stop.
        EXPECT_LT(stopping.bytesWritten.load(), 256u * 1024) << "the export went on after its stop";
        EXPECT_THAT(privateFiles(), ElementsAre(TranscriptionDiagnostics::fileName)) << "the partial export is removed";
        // The media log stays empty, because the stopped export is never opened for recognition.
        EXPECT_THAT(media.opened(), ::testing::IsEmpty()) << "nothing of it is transcribed";
    }
}

TEST_F(FileTranscriptionTest, ParallelRunsEachLogTheirOwnBeginAndEnd) {
    std::string first;
    std::string second;
    // The MP3 runs on another thread while the movie runs on this one; both share one service,
    // pool and log.
    std::thread other([&] { second = transcribeOrDescribe(SpeechMedia::shared().mp3); });
    first = transcribeOrDescribe(SpeechMedia::shared().movie);
    other.join();
    EXPECT_LE(wordErrors(SpeechMedia::sentence, first).edits, 2u) << first;
    EXPECT_LE(wordErrors(SpeechMedia::sentence, second).edits, 2u) << second;

    auto runs = logRuns();
    // The interleaved lines still group by id into two runs of three messages each.
    ASSERT_EQ(runs.size(), 2u);
    for (auto& [runID, messages] : runs) {
        ASSERT_EQ(messages.size(), 3u) << runID;
        EXPECT_THAT(messages.front(), MatchesRegex("BEGIN file=\".*\""));
        EXPECT_EQ(messages.back(), "END");
    }
}

TEST_F(FileTranscriptionTest, ALinkPlantedAtTheLogPathIsNotFollowed) {
    auto victim = SpeechMedia::shared().folder / "victim.txt";
    std::ofstream(victim) << "untouched";
    // The private folder is made owner-only before the service uses it. Then a symlink to a file
    // outside the folder is placed where the log would be written.
    std::filesystem::create_directories(privateFolder);
    ::chmod(privateFolder.c_str(), 0700);
    std::filesystem::create_symlink(victim, logPath());

    // Transcription must still succeed when the log is not written through the link.
    auto text = service.transcribe(SpeechMedia::shared().wav);

    EXPECT_LE(wordErrors(SpeechMedia::sentence, text).edits, 2u) << text;
    std::ifstream in(victim);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    // Neither the target's content nor the link itself is changed.
    EXPECT_EQ(content, "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(logPath()));
}

}  // namespace
