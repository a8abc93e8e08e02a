/*
 * Lists the sound server's sink inputs as PlaybackStream records and marks those that belong to
 * this process. playbackStreams gets the shared connection with a timeout and lists the sink
 * inputs under its lock. Each entry is converted by playbackStreamFrom, which the system audio
 * capture also uses for single entries. While listings keep failing, only the first failure is
 * logged, until one succeeds again.
 */
#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"

#include <unistd.h>

#include <charconv>
#include <cstring>

namespace tandrel::platform {

namespace {

// Returns an empty string when the property list or the key is missing.
std::string property(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

struct Collected {
    // This connection's client index, used to mark the streams this connection opened.
    std::uint32_t ownClient = PA_INVALID_INDEX;
    std::vector<PlaybackStream> streams;
    bool failed = false;
};

void collectSinkInput(pa_context*, const pa_sink_input_info* info, int endOfList, void* userdata) {
    auto* collected = static_cast<Collected*>(userdata);
    if (endOfList < 0) {
        collected->failed = true;
        return;
    }
    if (endOfList > 0 || !info) return;
    collected->streams.push_back(playbackStreamFrom(*info, collected->ownClient));
}

}  // namespace

PlaybackStream playbackStreamFrom(const pa_sink_input_info& info, std::uint32_t ownClient) {
    std::int32_t pid = 0;
    auto pidText = property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
    // A missing or non-numeric process ID leaves pid at 0, since from_chars does not write the
    // value when parsing fails.
    std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    return {
        .objectID = info.index,
        .pid = pid,
        .applicationID = property(info.proplist, PA_PROP_APPLICATION_ID),
        .processBinary = property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
        .applicationName = property(info.proplist, PA_PROP_APPLICATION_NAME),
        .isPlaying = info.corked == 0,
        .isOwn =
            (ownClient != PA_INVALID_INDEX && info.client == ownClient) || pid == static_cast<std::int32_t>(::getpid()),
    };
}

std::optional<std::vector<PlaybackStream>> PulseAudioPlaybackStreams::playbackStreams() {
    int status = PA_OK;
    auto connection = server_.connection(status, timeout_);
    if (!connection) return std::nullopt;
    PulseConnection::Lock lock(*connection);
    // If the context has no index, ownClient is PA_INVALID_INDEX and only the pid decides whether
    // a stream is its own.
    Collected collected{.ownClient = pa_context_get_index(connection->context()), .streams = {}, .failed = false};
    auto* operation = pa_context_get_sink_input_info_list(connection->context(), collectSinkInput, &collected);
    if (!connection->finish(operation, timeout_) || collected.failed) {
        // Listed again every little while: one line until it works again.
        if (!isFailing_.exchange(true)) {
            logger.error("Could not list the sound server's playback streams: " +
                         PulseConnection::describe(connection->lastError()));
        }
        return std::nullopt;
    }
    // The recovery line is logged once, on the first success after a run of failures.
    if (isFailing_.exchange(false)) logger.info("The sound server lists its playback streams again");
    return std::move(collected.streams);
}

}  // namespace tandrel::platform
