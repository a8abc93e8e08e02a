/*
 * Decides at once, from what is running and from the file names alone, whether files handed over
 * by another launch are refused, and then takes accepted files. Taking reads the content of files
 * whose name left the type open on a task-runner worker, then posts the result to the main queue,
 * where either the error state is shown or all files go to the menu bar controller together. The
 * owner lifetime drops that posted result if this object has ended.
 */
#include "App/FileHandOver.h"

#include <memory>

namespace tandrel {

namespace {

std::vector<std::string> fileURLs(const std::vector<std::string>& paths) {
    std::vector<std::string> urls;
    urls.reserve(paths.size());
    for (const auto& path : paths) urls.push_back(ImportedMediaSupport::fileURL(path));
    return urls;
}

}  // namespace

std::optional<std::string> FileHandOver::refusal(const std::vector<std::string>& paths) {
    // No files means nothing to refuse.
    if (paths.empty()) return std::nullopt;
    // A recording dictation is reported before live transcription when both hold.
    if (services_.busyRule.isDictationRecording()) return std::string(MenuBarController::filesWhileRecordingMessage);
    if (services_.busyRule.isLiveTranscriptionActive()) return std::string(MenuBarController::filesWhileLiveMessage);
    for (const auto& url : fileURLs(paths)) {
        // Only a definite false refuses; a name that leaves the type open (no value) passes here
        // and is checked by content in take.
        if (services_.mediaSupport.isSupportedMediaURLByName(url) == false) {
            services_.menuBarController.updateState(
                AppState::error(std::string(MenuBarController::unsupportedFileMessage)));
            return std::string(MenuBarController::unsupportedFileMessage);
        }
    }
    return std::nullopt;
}

void FileHandOver::take(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // Shared so the worker and the posted main-queue task both use the one list without copying
    // it.
    auto urls = std::make_shared<const std::vector<std::string>>(fileURLs(paths));
    auto& mainQueue = services_.mainQueue;
    services_.taskRunner.start(
        [urls, &mainQueue, &support = services_.mediaSupport, watch = lifetime_.watch(), this](std::stop_token stop) {
            bool allSupported = true;
            for (const auto& url : *urls) {
                // Returns without posting anything, so a stopped check takes no files.
                if (stop.stop_requested()) return;  // the program ends
                // Only a name that left the type open has its content read.
                if (support.isSupportedMediaURLByName(url).value_or(false)) continue;
                allSupported = support.isSupportedMediaURL(url);
                // The first file that fails ends the check, and then none of the files is taken.
                if (!allSupported) break;
            }
            mainQueue.post(watch, [this, urls, allSupported] {
                if (!allSupported) {
                    services_.menuBarController.updateState(
                        AppState::error(std::string(MenuBarController::unsupportedFileMessage)));
                    return;
                }
                services_.menuBarController.transcribeFiles(*urls);
            });
        });
}

}  // namespace tandrel
