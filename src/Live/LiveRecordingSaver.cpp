#include "Live/LiveRecordingSaver.h"

#include "Live/RecordingName.h"

namespace tandrel {

void LiveRecordingSaver::presentSavePanel(const std::filesystem::path& temporaryFile, bool attachToLiveWindow) {
    const auto recordedAt = services_.clock.now();
    RecordingSaveRequest request{
        .title = "Save Live Audio Recording",
        .prompt = "Save Recording",
        .suggestedName = recordingFileName(recordedAt, services_.timeZone),
        .filter = "*.m4a",
        .attachToLiveWindow = attachToLiveWindow,
    };
    // The file operations are done even when the saver is gone; the messages only
    // while it exists.
    auto& files = services_.files;
    auto alive = lifetime_.watch();
    services_.savePanel.present(
        request, [this, alive, &files, temporaryFile, recordedAt](const RecordingSaveAnswer& answer) {
            switch (answer.kind) {
                case RecordingSaveAnswer::Kind::cancel: files.remove(temporaryFile); return;
                case RecordingSaveAnswer::Kind::quitUnanswered:
                    // Nobody could answer: kept as when the program quits while recording
                    // (or, without the saver, at the next start).
                    if (alive.ownerAlive()) keep(temporaryFile, recordedAt);
                    return;
                case RecordingSaveAnswer::Kind::save: break;
            }
            try {
                files.moveReplacing(temporaryFile, answer.destination);
                if (alive.ownerAlive()) logger_.info("Saved live audio recording");
            } catch (const std::exception& error) {
                if (!alive.ownerAlive()) return;
                std::string description = error.what();
                model_.errorMessage = "Could not save the recording: " + description +
                                      ". The temporary file remains at " + temporaryFile.string() + ".";
                logger_.error("Could not save live audio recording: " + description);
            }
        });
}

std::filesystem::path LiveRecordingSaver::freeDestination(const std::filesystem::path& directory, WallTime recordedAt) {
    auto name = recordingFileName(recordedAt, services_.timeZone);
    auto destination = directory / name;
    auto stem = destination.stem().string();
    for (int copy = 2; services_.files.exists(destination); ++copy) {
        destination = directory / (stem + " " + std::to_string(copy) + ".m4a");
    }
    return destination;
}

std::optional<std::filesystem::path> LiveRecordingSaver::keep(const std::filesystem::path& temporaryFile,
                                                              WallTime recordedAt) {
    try {
        auto destination = freeDestination(services_.files.keptRecordingsDirectory(), recordedAt);
        services_.files.moveReplacing(temporaryFile, destination);
        logger_.info("Kept the live audio recording at " + destination.string());
        return destination;
    } catch (const std::exception& error) {
        logger_.error("Could not keep the live audio recording " + temporaryFile.string() + ": " + error.what());
        return std::nullopt;
    }
}

std::vector<std::filesystem::path> LiveRecordingSaver::keepLeftoverRecordings() {
    std::vector<std::filesystem::path> kept;
    std::filesystem::path directory;
    try {
        directory = services_.temporaryFiles.directory();
    } catch (const std::exception& error) {
        logger_.error(std::string("Could not look for left-over live recordings: ") + error.what());
        return kept;
    }
    for (const auto& file : services_.files.regularFiles(directory)) {
        auto name = file.filename().string();
        if (!name.starts_with(temporaryNamePrefix) || !name.ends_with(".m4a")) continue;
        auto recordedAt = services_.files.lastModified(file).value_or(services_.clock.now());
        if (auto destination = keep(file, recordedAt)) kept.push_back(*destination);
    }
    return kept;
}

}  // namespace tandrel
