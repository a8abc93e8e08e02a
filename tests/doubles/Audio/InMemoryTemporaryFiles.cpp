/*
 * Keeps temporary files as byte vectors in a map keyed by path under directory(), guarded by
 * mutex_, with scripted failures for create, write, seek and close. Each handle shares its stored
 * bytes with the map, so contents, exists and isClosed see writes made through any handle. A
 * removed file's open handles keep writing into bytes that contents no longer finds.
 */
#include "doubles/Audio/InMemoryTemporaryFiles.h"

#include <algorithm>

#include "Runtime/Error.h"

namespace tandrel::testing {

class InMemoryFile final : public WritableFile {
public:
    InMemoryFile(InMemoryTemporaryFiles& owner, std::filesystem::path path,
                 std::shared_ptr<InMemoryTemporaryFiles::Stored> stored, bool append)
        : owner_(owner), path_(std::move(path)), stored_(std::move(stored)), append_(append) {
        // Appending starts at the current end, and write refreshes that position each time, so
        // appends from other handles are not overwritten.
        if (append_) position_ = stored_->bytes.size();
    }

    void write(std::span<const std::byte> bytes) override {
        // The write is counted before the check, so failWritesAfter = 2 lets writes 0 and 1
        // through and fails the third and every later one, retries included. A negative value
        // disables these failures.
        int index = writes_++;
        if (owner_.failures.failWritesAfter >= 0 && index >= owner_.failures.failWritesAfter) {
            throw Error("Could not write to \u201C" + path_.filename().string() + "\u201D: No space left on device");
        }
        std::lock_guard lock(owner_.mutex_);
        auto& data = stored_->bytes;
        if (append_) position_ = data.size();
        // Writing past the end grows the vector, zero-filling any gap left by a seek beyond the
        // end.
        if (data.size() < position_ + bytes.size()) data.resize(position_ + bytes.size());
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ += bytes.size();
    }
    void seek(std::uint64_t offset) override {
        if (owner_.failures.seek) throw Error("Could not seek in \u201C" + path_.filename().string() + "\u201D");
        // There is no bounds check, so the position may lie beyond the data until the next write.
        position_ = static_cast<std::size_t>(offset);
    }
    void truncate(std::uint64_t size) override {
        std::lock_guard lock(owner_.mutex_);
        stored_->bytes.resize(static_cast<std::size_t>(size));
    }
    void close() override {
        if (owner_.failures.close) throw Error("Could not close \u201C" + path_.filename().string() + "\u201D");
        std::lock_guard lock(owner_.mutex_);
        stored_->closed = true;
    }
    const std::filesystem::path& path() const override { return path_; }

private:
    InMemoryTemporaryFiles& owner_;
    std::filesystem::path path_;
    std::shared_ptr<InMemoryTemporaryFiles::Stored> stored_;
    bool append_;
    std::size_t position_ = 0;
    int writes_ = 0;
};

std::unique_ptr<WritableFile> InMemoryTemporaryFiles::open(std::string_view name, bool append) {
    if (failures.create) throw Error("Could not create \u201C" + std::string(name) + "\u201D: Permission denied");
    auto path = directory() / std::string(name);
    std::lock_guard lock(mutex_);
    // Indexing with [] inserts an empty entry for a new path, which is filled just below. An
    // existing file may only be reopened for append.
    auto& stored = files_[path];
    if (stored && !append) throw Error("Could not create \u201C" + std::string(name) + "\u201D: File exists");
    if (!stored) stored = std::make_shared<Stored>();
    return std::make_unique<InMemoryFile>(*this, path, stored, append);
}

std::unique_ptr<WritableFile> InMemoryTemporaryFiles::create(std::string_view name) { return open(name, false); }
std::unique_ptr<WritableFile> InMemoryTemporaryFiles::openForAppend(std::string_view name) { return open(name, true); }

bool InMemoryTemporaryFiles::remove(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return files_.erase(path) != 0;
}

bool InMemoryTemporaryFiles::exists(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(path) != 0;
}

std::vector<std::byte> InMemoryTemporaryFiles::contents(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    // A missing file reads as empty, like an existing empty one; exists tells them apart.
    return found == files_.end() ? std::vector<std::byte>{} : found->second->bytes;
}

std::vector<std::filesystem::path> InMemoryTemporaryFiles::files() const {
    std::lock_guard lock(mutex_);
    std::vector<std::filesystem::path> paths;
    for (auto& entry : files_) paths.push_back(entry.first);
    return paths;
}

std::vector<std::string> InMemoryTemporaryFiles::fileNames() {
    std::vector<std::string> names;
    // The paths come from a snapshot taken by files() under the lock, so no lock is held while the
    // names are built.
    for (auto& path : files()) names.push_back(path.filename().string());
    return names;
}

bool InMemoryTemporaryFiles::isClosed(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    auto found = files_.find(path);
    return found != files_.end() && found->second->closed;
}

}  // namespace tandrel::testing
