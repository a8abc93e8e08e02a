#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "App/ImportedMediaTranscription.h"
#include "App/MenuBarController.h"
#include "doubles/App/RecordingTranscriptWindowHost.h"

namespace tandrel::testing {

// Where the menu bar hands accepted files, as the application delegate wires it: each
// file opens its window in `windows`; what the transcription itself gives is not what
// these tests look at.
struct DroppedFilesHarness {
    DroppedFilesHarness(MainQueue& mainQueue, TaskRunner& taskRunner, MenuBarController& menuBar)
        : transcription({.mainQueue = mainQueue,
                         .taskRunner = taskRunner,
                         .transcribe = [](const std::filesystem::path&, std::stop_token) { return std::string(); },
                         .maxConcurrent = 1,
                         .statusReport = &menuBar,
                         .windows = &windows}),
          menuBar_(menuBar) {
        menuBar.setImportedFileHandler([this](const std::string& url) { transcription.transcribe(url); });
    }
    ~DroppedFilesHarness() { menuBar_.setImportedFileHandler({}); }

    RecordingTranscriptWindowHost windows;
    ImportedMediaTranscription transcription;

private:
    MenuBarController& menuBar_;
};

}  // namespace tandrel::testing
