#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/EncodedAudioFiles.h"

namespace tandrel::testing {

// Encoded files kept in memory as the PCM they were given.
class FakeEncodedAudioFiles final : public EncodedAudioFileFactory {
public:
    struct Record {
        std::vector<std::int16_t> samples;
        std::vector<std::size_t> writeSizes;  // samples per write call
        EncodedAudioSettings settings;
        bool finished = false;
    };

    std::unique_ptr<EncodedAudioFile> create(std::string_view fileName, const EncodedAudioSettings& settings) override;
    void remove(const std::filesystem::path& path) override;

    // Failure switches, read at each call.
    bool createFails = false;
    bool writesFail = false;
    bool finishFails = false;

    std::vector<std::filesystem::path> createdPaths() const;
    Record record(const std::filesystem::path& path) const;
    bool exists(const std::filesystem::path& path) const;

private:
    friend class FakeEncodedAudioFile;
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> created_;
    std::map<std::filesystem::path, Record> files_;
};

}  // namespace tandrel::testing
