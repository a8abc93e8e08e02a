/*
 * Decides what becomes of a finished temporary recording. The save panel's answer moves it to the
 * chosen place, deletes it or keeps it. Keeping moves it under a timestamped name into the
 * kept-recordings directory, or into the fallback directory when that fails. At start-up,
 * keepLeftoverRecordings keeps each temporary recording found in the recording folders the same
 * way.
 */
#include "Live/LiveRecordingSaver.h"

#include "Live/RecordingName.h"

namespace tandrel {

void LiveRecordingSaver::presentSavePanel(const std::filesystem::path& temporaryFile, bool attachToLiveWindow) {
    // Taken when the panel opens, this time names both the suggested file and any kept copy.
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
                // Cancelling deletes the temporary recording whether or not the saver still
                // exists.
                case RecordingSaveAnswer::Kind::cancel: files.remove(temporaryFile); return;
                case RecordingSaveAnswer::Kind::quitUnanswered:
                    // Nobody could answer: kept as when the program quits while recording
                    // (or, without the saver, at the next start).
                    if (alive.ownerAlive()) keep(temporaryFile, recordedAt);
                    return;
                case RecordingSaveAnswer::Kind::save: break;
            }
            try {
                // On failure the temporary file stays where it is, and the message tells where.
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
    // Counts up from 2 until a name is free: if "name.m4a" exists, "name 2.m4a" is tried, then
    // "name 3.m4a", and so on.
    for (int copy = 2; services_.files.exists(destination); ++copy) {
        destination = directory / (stem + " " + std::to_string(copy) + ".m4a");
    }
    return destination;
}

std::optional<std::filesystem::path> LiveRecordingSaver::moveToKept(const std::filesystem::path& file,
                                                                    WallTime recordedAt, std::string& failure) {
    auto& files = services_.files;
    // Tries the kept directory first, then the fallback; the first whose path lookup and move both
    // succeed wins.
    for (auto directory :
         {&RecordingFiles::keptRecordingsDirectory, &RecordingFiles::fallbackKeptRecordingsDirectory}) {
        try {
            auto destination = freeDestination((files.*directory)(), recordedAt);
            files.moveReplacing(file, destination);
            return destination;
        } catch (const std::exception& error) {
            // Only the first error is kept, so the message reports why the preferred directory
            // failed.
            if (failure.empty()) failure = error.what();
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> LiveRecordingSaver::keep(const std::filesystem::path& temporaryFile,
                                                              WallTime recordedAt) {
    std::string failure;
    auto destination = moveToKept(temporaryFile, recordedAt, failure);
    if (destination) {
        logger_.info("Kept the live audio recording at " + destination->string());
    } else {
        logger_.error("Could not keep the live audio recording " + temporaryFile.string() + ": " + failure);
    }
    return destination;
}

LiveRecordingSaver::Leftovers LiveRecordingSaver::keepLeftoverRecordings() {
    Leftovers leftovers;
    for (auto* folder : services_.recordingFolders) {
        std::filesystem::path directory;
        try {
            // A folder whose directory cannot be found is logged and skipped; the other folders
            // are still searched.
            directory = folder->directory();
        } catch (const std::exception& error) {
            logger_.error(std::string("Could not look for left-over live recordings: ") + error.what());
            continue;
        }
        for (const auto& file : services_.files.regularFiles(directory)) {
            auto name = file.filename().string();
            // Only files with the temporary prefix and the .m4a ending count as leftovers;
            // anything else in the folder is left alone.
            if (!name.starts_with(temporaryNamePrefix) || !name.ends_with(".m4a")) continue;
            // The file's modification time dates the kept name; the current time stands in when it
            // cannot be read.
            auto recordedAt = services_.files.lastModified(file).value_or(services_.clock.now());
            std::string failure;
            if (auto destination = moveToKept(file, recordedAt, failure)) {
                logger_.info("Kept the live audio recording at " + destination->string());
                leftovers.kept.push_back(*destination);
            } else {
                logger_.error("Could not keep the live audio recording " + file.string() + ": " + failure);
                leftovers.notKept.push_back({.file = file, .reason = failure});
            }
        }
    }
    return leftovers;
}

}  // namespace tandrel
