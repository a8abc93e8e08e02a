#include "App/FileHandOver.h"

#include <algorithm>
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
    if (paths.empty()) return std::nullopt;
    if (services_.busyRule.isDictationRecording()) return std::string(MenuBarController::filesWhileRecordingMessage);
    if (services_.busyRule.isLiveTranscriptionActive()) return std::string(MenuBarController::filesWhileLiveMessage);
    for (const auto& url : fileURLs(paths)) {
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
    auto urls = std::make_shared<const std::vector<std::string>>(fileURLs(paths));
    auto& mainQueue = services_.mainQueue;
    services_.taskRunner.start(
        [urls, &mainQueue, &support = services_.mediaSupport, watch = lifetime_.watch(), this](std::stop_token) {
            const bool allSupported = std::all_of(urls->begin(), urls->end(), [&](const std::string& url) {
                return support.isSupportedMediaURLByName(url).value_or(false) || support.isSupportedMediaURL(url);
            });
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
