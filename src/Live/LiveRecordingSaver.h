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
// dated name, else the fallback one. Main thread only.
class LiveRecordingSaver {
public:
    struct Services {
        RecordingSavePanel& savePanel;
        RecordingFiles& files;
        // Where recordings are written while they run (the recorder's folders): an
        // earlier run's left-overs are looked for there.
        std::vector<TemporaryFiles*> recordingFolders;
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
    // Moves the file to the kept-recordings folder (else the fallback one) under the
    // dated name of `recordedAt` (a free variant of it when taken); where it went, or
    // none when it stayed.
    std::optional<std::filesystem::path> keep(const std::filesystem::path& temporaryFile, WallTime recordedAt);

    struct Leftovers {
        std::vector<std::filesystem::path> kept;
        struct NotKept {
            std::filesystem::path file;  // where it remains
            std::string reason;
        };
        std::vector<NotKept> notKept;
    };
    // Keeps the live recordings an earlier run left behind (quit, crash, logout).
    Leftovers keepLeftoverRecordings();

private:
    std::filesystem::path freeDestination(const std::filesystem::path& directory, WallTime recordedAt);
    // keep(), with the first reason it could not be kept.
    std::optional<std::filesystem::path> moveToKept(const std::filesystem::path& file, WallTime recordedAt,
                                                    std::string& failure);

    LiveTranscriptModel& model_;
    Services services_;
    Logger logger_{LogCategory::app};
    OwnerLifetime lifetime_;
};

}  // namespace tandrel
