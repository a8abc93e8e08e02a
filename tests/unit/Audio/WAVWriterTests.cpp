/*
 * Drives WAVWriter against an in-memory temporary-file store and reads the bytes back as a 16-bit
 * mono PCM WAV file at 16 kHz. The first write emits a 44-byte header, later writes append audio
 * and count it in dataSize, and finalize leaves correct size fields and closes the file. The
 * store's failure switches show that a failed header write, a failed audio write and a failed seek
 * surface as exceptions, and which state the writer keeps afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Audio/WAVWriter.h"
#include "doubles/Audio/InMemoryTemporaryFiles.h"

using namespace tandrel;
using tandrel::testing::InMemoryTemporaryFiles;

namespace {

// Reads four bytes little-endian: the loop starts at the highest byte and shifts each lower one in
// beneath it. at() throws if the file is too short.
std::uint32_t u32At(const std::vector<std::byte>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes.at(offset + static_cast<std::size_t>(i)));
    return value;
}

// Two bytes little-endian, low byte first.
std::uint16_t u16At(const std::vector<std::byte>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes.at(offset)) |
                                      (std::to_integer<unsigned>(bytes.at(offset + 1)) << 8));
}

// Four raw bytes read as a chunk tag.
std::string tagAt(const std::vector<std::byte>& bytes, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset), 4);
}

}  // namespace

TEST(WAVWriter, OneDeliveryGivesTheCanonicalFile) {
    InMemoryTemporaryFiles files;
    WAVWriter writer(files.create("recording_A.wav"));
    std::vector<std::byte> audio(3200);
    // The bytes i × 7, wrapped to a byte, form a pattern whose copy at offset 44 can be checked
    // exactly.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::byte>(i * 7);
    writer.write(audio);
    writer.finalize();

    // The store places created files under /private-tmp/.
    auto bytes = files.contents("/private-tmp/recording_A.wav");
    // 44 header bytes + 3200 audio bytes = 3244. The RIFF size at offset 4 is the total minus 8,
    // i.e. 3236.
    ASSERT_EQ(bytes.size(), 3244u);
    EXPECT_EQ(tagAt(bytes, 0), "RIFF");
    EXPECT_EQ(u32At(bytes, 4), 3236u);
    EXPECT_EQ(tagAt(bytes, 8), "WAVE");
    EXPECT_EQ(tagAt(bytes, 12), "fmt ");
    EXPECT_EQ(u32At(bytes, 16), 16u);
    EXPECT_EQ(u16At(bytes, 20), 1u);
    EXPECT_EQ(u16At(bytes, 22), 1u);
    EXPECT_EQ(u32At(bytes, 24), 16000u);
    // Byte rate 32000 = 16000 Hz × 1 channel × 2 bytes, and block align 2 is one 16-bit sample.
    EXPECT_EQ(u32At(bytes, 28), 32000u);
    EXPECT_EQ(u16At(bytes, 32), 2u);
    EXPECT_EQ(u16At(bytes, 34), 16u);
    EXPECT_EQ(tagAt(bytes, 36), "data");
    EXPECT_EQ(u32At(bytes, 40), 3200u);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin() + 44));
    EXPECT_TRUE(files.isClosed("/private-tmp/recording_A.wav"));
}

TEST(WAVWriter, AChunkWithoutAudioStaysEmpty) {
    InMemoryTemporaryFiles files;
    WAVWriter writer(files.create("empty.wav"));
    // A writer that never wrote leaves the created file at zero bytes, with no header.
    EXPECT_NO_THROW(writer.finalize());
    EXPECT_TRUE(files.exists("/private-tmp/empty.wav"));
    EXPECT_TRUE(files.contents("/private-tmp/empty.wav").empty());
}

TEST(WAVWriter, AnEmptyFirstDeliveryWritesTheHeaderOnce) {
    InMemoryTemporaryFiles files;
    WAVWriter writer(files.create("a.wav"));
    // Empty deliveries still write the header, and only once: 44 bytes, RIFF size 36, data size 0.
    writer.write({});
    writer.write({});
    EXPECT_TRUE(writer.isHeaderWritten());
    EXPECT_EQ(writer.dataSize(), 0u);
    writer.finalize();
    auto bytes = files.contents("/private-tmp/a.wav");
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(u32At(bytes, 4), 36u);
    EXPECT_EQ(u32At(bytes, 40), 0u);
}

TEST(WAVWriter, AFailedHeaderWriteIsReportedAndRetriedOnTheNextDelivery) {
    InMemoryTemporaryFiles files;
    // 0 makes the very first write, the header, fail.
    files.failures.failWritesAfter = 0;
    WAVWriter writer(files.create("a.wav"));
    std::vector<std::byte> audio(10);
    EXPECT_THROW(writer.write(audio), std::runtime_error);
    EXPECT_FALSE(writer.isHeaderWritten());
    EXPECT_EQ(writer.dataSize(), 0u);
    // -1 lets writes succeed again. The retry writes the header and then the 10 audio bytes, 54 in
    // all.
    files.failures.failWritesAfter = -1;
    writer.write(audio);
    writer.finalize();
    EXPECT_EQ(files.contents("/private-tmp/a.wav").size(), 54u);
}

TEST(WAVWriter, FailuresAreThrownWithTheirDescription) {
    InMemoryTemporaryFiles files;
    files.failures.failWritesAfter = 1;  // the header succeeds, the audio fails
    WAVWriter writer(files.create("a.wav"));
    std::vector<std::byte> audio(10);
    try {
        writer.write(audio);
        FAIL() << "write did not throw";
    } catch (const std::exception& error) {
        // The thrown message carries the store's error text.
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos);
    }
    EXPECT_EQ(writer.dataSize(), 0u);

    InMemoryTemporaryFiles seekFails;
    WAVWriter second(seekFails.create("b.wav"));
    second.write(audio);
    // The switch is set after the audio write, so only finalize meets the failing seek.
    seekFails.failures.seek = true;
    EXPECT_THROW(second.finalize(), std::runtime_error);
}
