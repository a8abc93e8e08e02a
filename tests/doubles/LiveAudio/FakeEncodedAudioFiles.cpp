/*
 * Keeps encoded audio files in memory: create registers an empty record under "/memory/<fileName>"
 * and returns a file object that appends each write's samples to that record and marks it
 * finished. All access goes through the factory's one mutex, so a capture thread's writes and the
 * test's reads don't race. The failure switches are read at the moment of each call.
 */
#include "doubles/LiveAudio/FakeEncodedAudioFiles.h"

#include "Runtime/Error.h"

namespace tandrel::testing {

class FakeEncodedAudioFile final : public EncodedAudioFile {
public:
    FakeEncodedAudioFile(FakeEncodedAudioFiles& files, std::filesystem::path path)
        : files_(files), path_(std::move(path)) {}

    void write(std::span<const std::int16_t> samples) override {
        std::lock_guard lock(files_.mutex_);
        // The check comes before the record is touched, so a failing write leaves earlier samples
        // and write sizes unchanged.
        if (files_.writesFail) throw Error("No space left on device");
        auto& record = files_.files_[path_];
        record.samples.insert(record.samples.end(), samples.begin(), samples.end());
        record.writeSizes.push_back(samples.size());
    }
    void finish() override {
        std::lock_guard lock(files_.mutex_);
        if (files_.finishFails) throw Error("No space left on device");
        files_.files_[path_].finished = true;
    }
    const std::filesystem::path& path() const override { return path_; }

private:
    FakeEncodedAudioFiles& files_;
    std::filesystem::path path_;
};

std::unique_ptr<EncodedAudioFile> FakeEncodedAudioFiles::create(std::string_view fileName,
                                                                const EncodedAudioSettings& settings) {
    std::lock_guard lock(mutex_);
    if (createFails) throw Error("Permission denied");
    std::filesystem::path path = std::filesystem::path("/memory") / std::string(fileName);
    created_.push_back(path);
    // Creating the same name again replaces the earlier record with an empty one, while created_
    // then lists the path twice.
    files_[path] = Record{.samples = {}, .writeSizes = {}, .settings = settings, .finished = false};
    return std::make_unique<FakeEncodedAudioFile>(*this, path);
}

void FakeEncodedAudioFiles::remove(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    // Only the record goes; created_ keeps the path, so createdPaths still reports every create
    // after removal.
    files_.erase(path);
}

std::vector<std::filesystem::path> FakeEncodedAudioFiles::createdPaths() const {
    std::lock_guard lock(mutex_);
    return created_;
}

FakeEncodedAudioFiles::Record FakeEncodedAudioFiles::record(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    // An unknown path gives an empty, unfinished record rather than failing.
    return found == files_.end() ? Record{} : found->second;
}

bool FakeEncodedAudioFiles::exists(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(path) > 0;
}

}  // namespace tandrel::testing
