#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Platform/TemporaryFiles.h"

namespace tandrel::testing {

// Temporary files kept in memory, with failures that tests can inject per operation.
class InMemoryTemporaryFiles final : public TemporaryFiles {
public:
    struct Failures {
        bool create = false;
        int failWritesAfter = -1;  // the n-th write (0-based) and later fail; -1: never
        bool seek = false;
        bool close = false;
    };

    // Where its files are said to be.
    std::filesystem::path location = "/private-tmp";

    std::filesystem::path directory() override { return location; }
    std::unique_ptr<WritableFile> create(std::string_view name) override;
    std::unique_ptr<WritableFile> openForAppend(std::string_view name) override;
    bool remove(const std::filesystem::path& path) override;
    std::vector<std::string> fileNames() override;

    bool exists(const std::filesystem::path& path) const;
    std::vector<std::byte> contents(const std::filesystem::path& path) const;
    std::vector<std::filesystem::path> files() const;
    bool isClosed(const std::filesystem::path& path) const;

    Failures failures;

private:
    friend class InMemoryFile;
    struct Stored {
        std::vector<std::byte> bytes;
        bool closed = false;
    };
    std::unique_ptr<WritableFile> open(std::string_view name, bool append);

    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<Stored>> files_;
};

}  // namespace tandrel::testing
