#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Live/LiveTranscriptModel.h"
#include "Live/RecordingSavePanel.h"
#include "Logging/Logger.h"
#include "Platform/RecordingFiles.h"
#include "Platform/TemporaryFiles.h"
#include "Runtime/Clock.h"
#include "Runtime/OwnerLifetime.h"

namespace tandrel {

// Where a finished live recording goes: the place the user picks in the save dialog
// (cancelling deletes it), or, when nobody could answer (the program quit while
// recording or with the dialog open, or crashed), the kept-recordings folder under its
// dated name. Main thread only.
class LiveRecordingSaver {
public:
    struct Services {
        RecordingSavePanel& savePanel;
        RecordingFiles& files;
        TemporaryFiles& temporaryFiles;
        Clock& clock;
        // The time zone of the dated names; empty for the system's.
        std::string timeZone;
    };

    static constexpr std::string_view temporaryNamePrefix = "Tandrel Live Recording ";

    LiveRecordingSaver(LiveTranscriptModel& model, Services services) : model_(model), services_(std::move(services)) {}
    ~LiveRecordingSaver() { lifetime_.end(); }
    LiveRecordingSaver(const LiveRecordingSaver&) = delete;
    LiveRecordingSaver& operator=(const LiveRecordingSaver&) = delete;

    // Offers the finished temporary file for saving under a dated name; window-modal on
    // the live window when asked. A failed move keeps the file and says where it is.
    void presentSavePanel(const std::filesystem::path& temporaryFile, bool attachToLiveWindow);
    // Moves the file to the kept-recordings folder under the dated name of `recordedAt`
    // (a free variant of it when taken); where it went, or none when it stayed.
    std::optional<std::filesystem::path> keep(const std::filesystem::path& temporaryFile, WallTime recordedAt);
    // Keeps the temporary live recordings an earlier run left behind.
    std::vector<std::filesystem::path> keepLeftoverRecordings();

private:
    std::filesystem::path freeDestination(const std::filesystem::path& directory, WallTime recordedAt);

    LiveTranscriptModel& model_;
    Services services_;
    Logger logger_{LogCategory::app};
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
