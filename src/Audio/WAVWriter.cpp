/*
 * Streams a PCM WAV file: the header goes out with zero sizes before the first data, audio bytes
 * are appended up to the 32-bit limit, and finalize() seeks back to fill both size fields and
 * closes the file.
 */
#include "Audio/WAVWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tandrel {

namespace {

void putU32(std::byte* at, std::uint32_t value) {
    // Little-endian, as RIFF stores its numbers.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

void putU16(std::byte* at, std::uint16_t value) {
    at[0] = static_cast<std::byte>(value & 0xFF);
    at[1] = static_cast<std::byte>(value >> 8);
}

void putTag(std::byte* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }

}  // namespace

WAVWriter::WAVWriter(std::unique_ptr<WritableFile> fileHandle, int sampleRate, int channels, int bitsPerSample)
    : fileHandle_(std::move(fileHandle)), sampleRate_(sampleRate), channels_(channels), bitsPerSample_(bitsPerSample) {}

void WAVWriter::writeHeader() {
    if (isHeaderWritten_) return;
    std::array<std::byte, headerSize> header{};
    auto blockAlign = static_cast<std::uint16_t>(channels_ * bitsPerSample_ / 8);
    putTag(&header[0], "RIFF");
    // Both size fields stay 0 here and are patched by finalize().
    putU32(&header[4], 0);
    putTag(&header[8], "WAVE");
    putTag(&header[12], "fmt ");
    putU32(&header[16], 16);
    putU16(&header[20], 1);
    putU16(&header[22], static_cast<std::uint16_t>(channels_));
    putU32(&header[24], static_cast<std::uint32_t>(sampleRate_));
    // Byte rate: at the defaults 16000 · 2 = 32000 bytes per second.
    putU32(&header[28], static_cast<std::uint32_t>(sampleRate_) * blockAlign);
    putU16(&header[32], blockAlign);
    putU16(&header[34], static_cast<std::uint16_t>(bitsPerSample_));
    putTag(&header[36], "data");
    putU32(&header[40], 0);
    fileHandle_->write(header);
    isHeaderWritten_ = true;
}

void WAVWriter::write(std::span<const std::byte> bytes) {
    writeHeader();
    auto room = maxDataSize - dataSize_;
    // dataSize_ never passes maxDataSize, so room cannot underflow; once full, later writes add
    // nothing.
    if (bytes.size() > room) bytes = bytes.first(static_cast<std::size_t>(room));
    if (bytes.empty()) return;
    fileHandle_->write(bytes);
    dataSize_ += bytes.size();
}

void WAVWriter::finalize() {
    // Without a header there are no size fields to patch.
    if (!isHeaderWritten_) return;
    std::array<std::byte, 4> field{};
    fileHandle_->seek(4);
    // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
    putU32(field.data(), static_cast<std::uint32_t>(dataSize_ + 36));
    fileHandle_->write(field);
    fileHandle_->seek(40);
    putU32(field.data(), static_cast<std::uint32_t>(dataSize_));
    fileHandle_->write(field);
    fileHandle_->close();
}

}  // namespace tandrel
