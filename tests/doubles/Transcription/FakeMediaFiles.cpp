/*
 * Fakes media files from descriptions that a test registers by path. openAudioFile copies a
 * description into a reader that yields its buffers in order. asset returns a handle that looks
 * the path up again on each call. A successful export registers its destination path as a readable
 * file with the same audio, so the logic can read the exported file. The owner must outlive every
 * asset and export session, since they keep a reference to it and lock its mutex.
 */
#include "doubles/Transcription/FakeMediaFiles.h"

#include <string_view>

#include "Runtime/Error.h"

namespace tandrel::testing {

namespace {

class FakeAudioFileReader final : public AudioFileReader {
public:
    explicit FakeAudioFileReader(FakeMediaFiles::File file) : file_(std::move(file)) {}

    // The rate comes from the first buffer; a file with no audio reports 16000.
    int sampleRate() const override { return file_.audio.empty() ? 16000 : file_.audio.front().sampleRate; }

    // The reader gives the buffers in order and then throws readError. Every later call throws
    // again. It gives nullopt only when readError is empty.
    std::optional<SpeechAudioBuffer> read() override {
        if (next_ < file_.audio.size()) return file_.audio[next_++];
        if (!file_.readError.empty()) throw Error(file_.readError);
        return std::nullopt;
    }

private:
    FakeMediaFiles::File file_;
    std::size_t next_ = 0;
};

class FakeExportSession final : public AudioExportSession {
public:
    FakeExportSession(FakeMediaFiles& owner, FakeMediaFiles::File file) : owner_(owner), file_(std::move(file)) {}

    // The header is written before the hook and before the stop check. So a stopped or failing
    // export still leaves some bytes at the destination.
    void exportAudio(WritableFile& destination, std::stop_token stop) override {
        std::string_view header = "ftypM4A ";
        destination.write(std::as_bytes(std::span(header.data(), header.size())));
        // The hook runs before the stop check, so a test can request a stop from inside it and end
        // the export there without registering the destination.
        if (owner_.duringExport) owner_.duringExport();
        if (stop.stop_requested()) return;
        if (!file_.exportError.empty()) throw Error(file_.exportError);
        FakeMediaFiles::File exported;
        exported.readableAsAudio = true;
        exported.audio = file_.audio;
        exported.readError = file_.readError;
        // The exported file keeps the source's readError but none of its load or export settings,
        // which are left at their defaults.
        owner_.add(destination.path(), exported);
    }

private:
    FakeMediaFiles& owner_;
    FakeMediaFiles::File file_;
};

}  // namespace

class FakeMediaAsset final : public MediaAsset {
public:
    FakeMediaAsset(FakeMediaFiles& owner, std::filesystem::path path) : owner_(owner), path_(std::move(path)) {}

    std::size_t loadAudioTrackCount() override {
        auto file = lookUp();
        if (!file.loadError.empty()) throw Error(file.loadError);
        return file.audioTracks;
    }
    std::unique_ptr<AudioExportSession> makeExportSession() override {
        auto file = lookUp();
        if (!file.exportable) return nullptr;
        return std::make_unique<FakeExportSession>(owner_, file);
    }

private:
    // The description is copied under the owner's lock, so each call sees the file as it is
    // registered at that moment. A path that is not registered throws on use, not when the asset
    // is made.
    FakeMediaFiles::File lookUp() {
        std::lock_guard lock(owner_.mutex_);
        auto found = owner_.files_.find(path_);
        if (found == owner_.files_.end()) throw Error("The file could not be opened: No such file or directory.");
        return found->second;
    }

    FakeMediaFiles& owner_;
    std::filesystem::path path_;
};

void FakeMediaFiles::add(const std::filesystem::path& path, File file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
}

std::unique_ptr<AudioFileReader> FakeMediaFiles::openAudioFile(const std::filesystem::path& path) {
    File file;
    {
        std::lock_guard lock(mutex_);
        // The path is recorded before the lookup, so failed opens also appear in openedPaths.
        opened_.push_back(path);
        auto found = files_.find(path);
        if (found == files_.end() || !found->second.readableAsAudio) {
            throw Error("The file could not be read as audio.");
        }
        file = found->second;
    }
    // onOpen runs after the lock is released, so the callback may call back into this object, for
    // example openedPaths, without blocking on the non-recursive mutex.
    if (onOpen) onOpen(path);
    return std::make_unique<FakeAudioFileReader>(file);
}

std::unique_ptr<MediaAsset> FakeMediaFiles::asset(const std::filesystem::path& path) {
    return std::make_unique<FakeMediaAsset>(*this, path);
}

std::vector<std::filesystem::path> FakeMediaFiles::openedPaths() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace tandrel::testing
