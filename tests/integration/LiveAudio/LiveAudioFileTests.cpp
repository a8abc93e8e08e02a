/*
 * Exercises the live-audio file recorder end to end with real FFmpeg encoding. PCM16 bytes are
 * appended from a worker thread, finish() is driven by pumping a manual main queue, and the
 * resulting M4A is examined with ffprobe and decoded to check its codec, rate, bit rate, duration,
 * permissions and tone. A second test fills the disk to see a write failure reported once through
 * onError and again by finish. A third kills a writer process mid-recording and shows the partial
 * file still decodes.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <condition_variable>
#include <numbers>
#include <random>

#include "Linux/FFmpeg/FFmpegM4AFiles.h"
#include "Linux/FFmpeg/FFmpegSoundDecoder.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "LiveAudio/LiveAudioFileRecorder.h"
#include "LiveAudioTestSupport.h"
#include "Runtime/ThreadSerialQueue.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using namespace tandrel::testing;
using namespace std::chrono_literals;

namespace {

// Makes `samples` little-endian signed 16-bit samples of a sine at 48 kHz with amplitude 12000.
// For example, at 1000 Hz and i = 12, sin(2π·1000·12/48000) = sin(π/2) = 1, so the sample is 12000
// = 0x2EE0, stored as the bytes 0xE0 then 0x2E.
std::vector<std::byte> toneBytes(std::size_t samples, double frequency) {
    std::vector<std::byte> bytes(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) {
        // Casting int16 to uint16 keeps the two's-complement bits, so negative samples also split
        // into the right two bytes.
        auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(
            12000 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 48000)));
        bytes[2 * i] = static_cast<std::byte>(value & 0xff);
        bytes[2 * i + 1] = static_cast<std::byte>(value >> 8);
    }
    return bytes;
}

// Returns ffprobe's values for the first audio stream, without keys, one per line; the path is
// single-quoted for the shell.
std::string probe(const std::filesystem::path& file, const std::string& entries) {
    return commandOutput("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                         " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'");
}

class LiveAudioFileTest : public ::testing::Test {
protected:
    // Runs the main queue until the recorder's completion came.
    std::pair<std::optional<std::filesystem::path>, std::optional<std::string>> finish(
        LiveAudioFileRecorder& recorder) {
        bool done = false;
        std::optional<std::filesystem::path> file;
        std::optional<std::string> error;
        // The completion is only seen once the main queue is pumped by the loop below, so `done`
        // stays false until then.
        recorder.finish([&](auto path, auto failure) {
            done = true;
            file = path;
            if (failure) error = failure->what();
        });
        // Gives up after 500 rounds of 10 ms, about five seconds, and reports a missing completion
        // through EXPECT instead of hanging.
        for (int i = 0; i < 500 && !done; ++i) {
            mainQueue.runUntilIdle();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(done);
        return {file, error};
    }

    ScratchFolder scratch;
    ManualMainQueue mainQueue;
    ThreadSerialQueue queue{"com.orvanta.Tandrel.live-audio-file-recorder"};
};

TEST_F(LiveAudioFileTest, TenSecondsOfToneInRandomPiecesFromAWorkerMakeAPrivateAacFile) {
    // The first folder cannot be made (its "parent" is a device): the next one is used,
    // made with its missing parents, all private.
    PrivateTemporaryDirectory unusable{"/dev/null/Tandrel/Recordings/.in-progress"};
    PrivateTemporaryDirectory directory{scratch.path() / "data" / "Tandrel" / "Recordings" / ".in-progress"};
    // The later check that the file's parent is `directory` shows that the unusable first
    // candidate was passed over.
    FFmpegM4AFiles files{{&unusable, &directory}};
    LiveAudioFileRecorder recorder{{mainQueue, queue, files}};
    std::vector<std::string> errors;
    recorder.onError = [&](const Error& error) { errors.push_back(error.what()); };
    recorder.start();

    // 480000 samples at 48 kHz make ten seconds of a 1 kHz tone.
    auto tone = toneBytes(480000, 1000);
    std::thread worker([&] {
        // A fixed seed makes the random piece sizes the same on every run.
        std::mt19937 random(7);
        std::size_t at = 0;
        while (at < tone.size()) {
            // Pieces of 1 to 5000 bytes, clipped to what is left; odd sizes split a sample's two
            // bytes across two appends.
            std::size_t piece =
                std::min<std::size_t>(std::uniform_int_distribution<std::size_t>(1, 5000)(random), tone.size() - at);
            recorder.appendPCM16(std::span<const std::byte>(tone).subspan(at, piece));
            at += piece;
        }
    });
    worker.join();
    auto [file, error] = finish(recorder);
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(error.has_value()) << *error;
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(file->parent_path(), directory.directory());
    // rfind from position 0 can only match at the start, so this checks the name's prefix.
    EXPECT_EQ(file->filename().string().rfind("Tandrel Live Recording ", 0), 0u);

    struct stat status {};
    ASSERT_EQ(::stat(file->c_str(), &status), 0);
    // Only the permission bits are compared: the file must be 0600, and both the in-progress
    // folder and the created Tandrel ancestor 0700.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (auto folder : {file->parent_path(), scratch.path() / "data" / "Tandrel"}) {
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u) << folder;
    }
    // Expects mono AAC at 48 kHz.
    EXPECT_EQ(probe(*file, "stream=codec_name,sample_rate,channels"), "aac\n48000\n1");
    double bitRate = std::atof(probe(*file, "stream=bit_rate").c_str());
    // When ffprobe gives no usable stream bit rate, atof reads 0, and the container's bit rate is
    // used instead.
    if (bitRate <= 0)
        bitRate = std::atof(
            commandOutput("ffprobe -v error -show_entries format=bit_rate -of csv=p=0 '" + file->string() + "'")
                .c_str());
    // Accepts about 96 kbit/s, from 88 to 104 kbit/s.
    EXPECT_GE(bitRate, 88000);
    EXPECT_LE(bitRate, 104000);
    double duration = std::atof(
        commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file->string() + "'").c_str());
    // The ten seconds appended must come out within 30 ms.
    EXPECT_NEAR(duration, 10.0, 0.03);

    auto decoded = decodeSoundFile(*file);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_GT(decoded->samples.size(), 96000u);
    // Skips the first second (48000 samples) and measures the next one; the size check above
    // guarantees that both exist.
    std::span<const std::int16_t> middle(decoded->samples.data() + 48000, 48000);
    // The 1 kHz tone must stand 30 dB above both 440 Hz and 3 kHz in the decoded audio.
    EXPECT_GT(tonePowerDb(middle, decoded->sampleRate, 1000), tonePowerDb(middle, decoded->sampleRate, 440) + 30);
    EXPECT_GT(tonePowerDb(middle, decoded->sampleRate, 1000), tonePowerDb(middle, decoded->sampleRate, 3000) + 30);
}

TEST_F(LiveAudioFileTest, AFullDiskIsOneCouldNotWriteAndAFailedFinish) {
    auto small = scratch.path() / "small";
    std::filesystem::create_directory(small);
    // A small tmpfs where the test may mount one; otherwise a file-size limit fails
    // the writes the same way.
    struct SizeLimit {
        // The original limit, restored at scope end only if `set` shows it was changed.
        rlimit saved{};
        bool set = false;
        ~SizeLimit() {
            if (set) ::setrlimit(RLIMIT_FSIZE, &saved);
        }
    } limit;
    struct Mounted {
        std::filesystem::path at;
        ~Mounted() {
            // MNT_DETACH unmounts lazily, even while something still holds the tmpfs open.
            if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
        }
    } mounted;
    // Mounting needs privileges; without them, the fallback limits this process's file size
    // instead.
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0) {
        mounted.at = small;
    } else {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &limit.saved);
        // A 64 KiB soft limit; the hard limit is kept so the destructor can raise the soft one
        // back.
        rlimit small{.rlim_cur = 64 * 1024, .rlim_max = limit.saved.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        limit.set = true;
    }
    PrivateTemporaryDirectory directory{small / "Tandrel"};
    // Fill it, leaving a little room for the file's start.
    {
        auto filler = directory.create("filler");
        std::vector<std::byte> block(4096);
        try {
            // Twelve 4096-byte blocks are 48 KiB of the 64 KiB; the catch lets the filler stop
            // early if there is less room.
            for (int i = 0; i < 12; ++i) filler->write(block);
        } catch (const Error&) {
        }
    }
    FFmpegM4AFiles files{directory};
    LiveAudioFileRecorder recorder{{mainQueue, queue, files}};
    std::mutex mutex;
    std::vector<std::string> errors;
    recorder.onError = [&](const Error& error) {
        std::lock_guard lock(mutex);
        errors.push_back(error.what());
    };
    recorder.start();
    auto tone = toneBytes(48000, 1000);
    // Ten seconds of tone is 960000 bytes, far more than the room left.
    for (int second = 0; second < 10; ++second) recorder.appendPCM16(tone);
    auto [file, error] = finish(recorder);
    std::lock_guard lock(mutex);
    // The many failing writes must produce exactly one onError.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not write the audio recording: ", 0), 0u) << errors[0];
    // finish must report the failure too, not only onError.
    ASSERT_TRUE(error.has_value()) << "finish reports the failure";
    EXPECT_EQ(error->rfind("Could not write the audio recording: ", 0), 0u) << *error;
}

TEST_F(LiveAudioFileTest, AFileWhoseWriterWasKilledStillPlays) {
    ScratchFolder folder;
    // The probe writes three seconds and prints the path; SIGKILL then ends it without any chance
    // to close the file.
    ChildProcess writer({TANDREL_M4A_WRITER_PROBE, (folder.path() / "Tandrel").string(), "3"});
    std::string path = writer.readLine(10s).value_or("");
    ASSERT_FALSE(path.empty());
    std::this_thread::sleep_for(300ms);
    writer.kill(SIGKILL);

    // If ffprobe gives no stream duration for the unfinished file, the container's duration is
    // used.
    double duration = std::atof(probe(path, "stream=duration").c_str());
    if (duration <= 0) {
        duration = std::atof(
            commandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
    }
    EXPECT_GT(duration, 1.5) << "what was written before the crash plays";
    auto decoded = decodeSoundFile(path);
    ASSERT_TRUE(decoded.has_value());
    // More than 1.5 seconds of 48 kHz samples must decode out of the three written.
    EXPECT_GT(decoded->samples.size(), 48000u * 3 / 2);
}

}  // namespace
