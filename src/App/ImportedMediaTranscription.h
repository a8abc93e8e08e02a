#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "App/TranscriptWindowHost.h"
#include "Logging/Logger.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/TaskRunner.h"
#include "Status/StatusReport.h"

namespace tandrel {

// Imported audio and video files, each transcribed on the device into its own
// transcript window. Each file's window opens at once in its progress state; at most
// `maxConcurrent` files are transcribed at a time (every on-device decoder holds about
// 100 MB), the others wait in the order they came. Closing a window drops its file
// from the queue or cancels its transcription. Main thread only.
class ImportedMediaTranscription {
public:
    // Blocks a worker thread until the file is transcribed; throws the error to show,
    // or TranscriptionCancelled once `stop` has been requested.
    using Transcribe = std::function<std::string(const std::filesystem::path& file, std::stop_token stop)>;

    struct Services {
        MainQueue& mainQueue;
        TaskRunner& taskRunner;
        Transcribe transcribe;
        std::size_t maxConcurrent;
        // Where each transcript goes as the last transcription, and where the windows
        // are shown; either may be absent.
        StatusReport* statusReport = nullptr;
        TranscriptWindowHost* windows = nullptr;
    };

    // Half the cores, at least one.
    static std::size_t defaultConcurrency(unsigned int cores);

    explicit ImportedMediaTranscription(Services services);
    ~ImportedMediaTranscription();
    ImportedMediaTranscription(const ImportedMediaTranscription&) = delete;
    ImportedMediaTranscription& operator=(const ImportedMediaTranscription&) = delete;

    // One dropped file, as a "file:" URL that passed the acceptance test.
    void transcribe(const std::string& sourceURL);
    // The file's window was closed: its transcription is no longer wanted.
    void windowClosed(const std::string& windowID);

    std::size_t runningCount() const { return running_.size(); }
    std::size_t waitingCount() const { return waiting_.size(); }

private:
    struct Job {
        std::uint64_t number = 0;
        std::optional<std::string> windowID;
        std::string sourceURL;
    };
    struct Outcome {
        std::optional<std::string> text;
        std::string errorDescription;
        bool cancelled = false;
    };

    void start(Job job);
    void finished(const Job& job, const Outcome& outcome);
    void startWaiting();

    Services services_;
    std::deque<Job> waiting_;
    std::map<std::uint64_t, TaskHandle> running_;
    std::map<std::uint64_t, std::string> runningWindows_;  // job number -> window identifier
    std::uint64_t nextJob_ = 1;
    Logger logger{LogCategory::app};
    OwnerLifetime lifetime_;  // watched by the transcriptions and their posted results
};

}  // namespace tandrel
