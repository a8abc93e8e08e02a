/*
 * Lists the sound server's sources and looks up its default one. Each source becomes a catalogue
 * entry with its index, name and description, plus a flag that is set only when the source is not
 * the monitor of a sink. Both methods get the shared connection and run one info query through
 * collectSource under its lock. When the connection or the query fails, they log the error and
 * return an empty result.
 */
#include "Linux/PulseAudio/PulseAudioDeviceCatalog.h"

#include "Linux/PulseAudio/PulseConnection.h"

namespace tandrel::platform {

namespace {

// Gathered by collectSource; failed records an error the server signalled through the callback.
struct Collected {
    std::vector<AudioDeviceCatalog::Entry> devices;
    bool failed = false;
};

void collectSource(pa_context*, const pa_source_info* info, int endOfList, void* userdata) {
    auto* collected = static_cast<Collected*>(userdata);
    // A negative end-of-list flag is the server reporting an error.
    if (endOfList < 0) {
        collected->failed = true;
        return;
    }
    if (endOfList > 0 || !info) return;
    // A source that monitors no sink (PA_INVALID_INDEX) is marked as a microphone; null strings
    // become empty.
    collected->devices.push_back({info->index, info->name ? info->name : "", info->description ? info->description : "",
                                  info->monitor_of_sink == PA_INVALID_INDEX});
}

}  // namespace

AudioDeviceCatalog::Listing PulseAudioDeviceCatalog::listDevices() {
    int status = PA_OK;
    auto connection = server_.connection(status);
    if (!connection) {
        logger.error("Could not connect to the sound server: " + PulseConnection::describe(status));
        // A missing connection is reported with the listSize failure kind, and a failed listing
        // with deviceIDs.
        return {Failure::listSize, {}};
    }
    PulseConnection::Lock lock(*connection);
    Collected collected;
    auto* operation = pa_context_get_source_info_list(connection->context(), collectSource, &collected);
    if (!connection->finish(operation) || collected.failed) {
        logger.error("Could not list the sound server's sources: " +
                     PulseConnection::describe(connection->lastError()));
        return {Failure::deviceIDs, {}};
    }
    return {std::nullopt, std::move(collected.devices)};
}

std::optional<AudioDeviceCatalog::Entry> PulseAudioDeviceCatalog::defaultInput() {
    int status = PA_OK;
    auto connection = server_.connection(status);
    if (!connection) {
        logger.error("Could not connect to the sound server: " + PulseConnection::describe(status));
        return std::nullopt;
    }
    PulseConnection::Lock lock(*connection);
    Collected collected;
    auto* operation =
        pa_context_get_source_info_by_name(connection->context(), "@DEFAULT_SOURCE@", collectSource, &collected);
    if (!connection->finish(operation) || collected.failed || collected.devices.empty() ||
        collected.devices.front().uid.empty()) {
        logger.error("Could not ask the sound server for its default source: " +
                     PulseConnection::describe(connection->lastError()));
        return std::nullopt;
    }
    return std::move(collected.devices.front());
}

}  // namespace tandrel::platform
