/*
 * Supplies an in-memory recording store and save panel for tests. Paths map to contents and,
 * separately, to modification times, so a file can exist without a time. Both kept-directory
 * lookups and moves can be made to throw tandrel::Error with a chosen text. The save panel holds
 * only the latest completion until the test answers or quits, and either one takes it out.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Live/RecordingSavePanel.h"
#include "Platform/RecordingFiles.h"
#include "Runtime/Error.h"

namespace tandrel::testing {

// Files as a map from path to contents, with their modification times.
class FakeRecordingFiles final : public RecordingFiles {
public:
    std::filesystem::path keptDirectory = "/home/tester/.local/share/Tandrel/Recordings";
    std::filesystem::path fallbackKeptDirectory = "/home/tester/.local/state/Tandrel/Recordings";
    std::map<std::filesystem::path, std::string> files;
    std::map<std::filesystem::path, WallTime> modified;
    // When set, moves throw tandrel::Error with this text.
    std::optional<std::string> moveFailure;
    std::optional<std::string> keptDirectoryFailure;
    std::optional<std::string> fallbackKeptDirectoryFailure;

    std::filesystem::path keptRecordingsDirectory() override {
        if (keptDirectoryFailure) throw Error(*keptDirectoryFailure);
        return keptDirectory;
    }
    std::filesystem::path fallbackKeptRecordingsDirectory() override {
        if (fallbackKeptDirectoryFailure) throw Error(*fallbackKeptDirectoryFailure);
        return fallbackKeptDirectory;
    }
    std::vector<std::filesystem::path> regularFiles(const std::filesystem::path& directory) override {
        // Only direct children are listed: a file in a subdirectory has a different parent_path,
        // so Recordings/a/b.wav is not listed for Recordings.
        std::vector<std::filesystem::path> listed;
        for (auto& [path, contents] : files) {
            if (path.parent_path() == directory) listed.push_back(path);
        }
        return listed;
    }
    std::optional<WallTime> lastModified(const std::filesystem::path& path) override {
        if (auto found = modified.find(path); found != modified.end()) return found->second;
        return std::nullopt;
    }
    bool exists(const std::filesystem::path& path) override { return files.contains(path); }
    void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
        // The injected failure is checked before the source lookup, so it wins even when the
        // source is missing.
        if (moveFailure) throw Error(*moveFailure);
        auto found = files.find(from);
        if (found == files.end()) throw Error("No such file: " + from.string());
        // Only the contents move; any modification time stays under the old path.
        files[to] = found->second;
        files.erase(from);
    }
    // False when the path held no file; its modification time is left in place.
    bool remove(const std::filesystem::path& path) override { return files.erase(path) > 0; }
};

// Answers with what the test says; keeps the request.
class FakeRecordingSavePanel final : public RecordingSavePanel {
public:
    std::vector<RecordingSaveRequest> requests;
    std::function<void(RecordingSaveAnswer)> pending;

    void present(const RecordingSaveRequest& request, std::function<void(RecordingSaveAnswer)> completion) override {
        requests.push_back(request);
        pending = std::move(completion);
    }
    // A place saves there, none cancels.
    void answer(std::optional<std::filesystem::path> destination) {
        // Precondition: present has been called and not yet answered. Taking the completion out
        // first leaves pending empty, so a completion that presents again can store its new one.
        auto completion = std::exchange(pending, nullptr);
        if (destination) {
            completion({.kind = RecordingSaveAnswer::Kind::save, .destination = std::move(*destination)});
        } else {
            completion({.kind = RecordingSaveAnswer::Kind::cancel, .destination = {}});
        }
    }
    void closeByQuitting() {
        auto completion = std::exchange(pending, nullptr);
        // The pending completion gets quitUnanswered with no destination.
        completion({.kind = RecordingSaveAnswer::Kind::quitUnanswered, .destination = {}});
    }
};

}  // namespace tandrel::testing
