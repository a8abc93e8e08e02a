/*
 * Records one sound server source as float32 frames and hands them to a tap in buffers of a fixed
 * frame count. A source is chosen by index with setCurrentDevice, or left empty to mean the server
 * default. inputFormat reads the source's format and pins its resolved name; installTap then sets
 * the format and buffer size, and start opens a record stream and blocks until it is ready or has
 * failed. Every method takes the connection's lock, and the stream's state and read callbacks run
 * on the connection's thread, sharing sourceName_, stream_, streaming_, the tap and the gatherer.
 * stop, also run by the destructor, releases the stream.
 */
#include "Linux/PulseAudio/PulseAudioCaptureEngine.h"

namespace tandrel::platform {

namespace {

// The server's alias for its current default source, used only while no source name has been
// stored.
constexpr const char* defaultSource = "@DEFAULT_SOURCE@";

// Filled by lookUpSource during a single-entry query; found stays false when the server answered
// with no entry.
struct SourceLookup {
    bool found = false;
    std::string name;
    pa_sample_spec spec{};
};

void lookUpSource(pa_context*, const pa_source_info* info, int endOfList, void* userdata) {
    auto* lookup = static_cast<SourceLookup*>(userdata);
    // The end-of-list call (positive) and an error (negative) leave the lookup untouched, so a
    // failed query shows as found == false.
    if (endOfList != 0 || !info) return;
    lookup->found = true;
    // A null name is stored as empty, which the later methods read as the server's default source.
    lookup->name = info->name ? info->name : "";
    lookup->spec = info->sample_spec;
}

}  // namespace

PulseAudioCaptureEngine::PulseAudioCaptureEngine(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

// Releasing the stream under the lock unhooks its callbacks: none runs afterwards.
PulseAudioCaptureEngine::~PulseAudioCaptureEngine() { stop(); }

// Maps a PulseAudio error code to a failure kind and keeps the code: PA_ERR_NOENTITY gives
// deviceUnavailable, while PA_ERR_TIMEOUT gives serverError.
AudioCaptureFailure PulseAudioCaptureEngine::failure(int status) {
    // A source that vanished kills its streams; one that never existed is no entity.
    if (status == PA_ERR_KILLED || status == PA_ERR_NOENTITY) {
        return {AudioCaptureFailure::Kind::deviceUnavailable, status};
    }
    return {AudioCaptureFailure::Kind::serverError, status};
}

// Reports only whether the shared connection is ready; no source is checked.
bool PulseAudioCaptureEngine::hasInputUnit() {
    PulseConnection::Lock lock(*connection_);
    return connection_->isReady();
}

int PulseAudioCaptureEngine::setCurrentDevice(AudioDeviceID device) {
    PulseConnection::Lock lock(*connection_);
    SourceLookup lookup;
    // The device ID is used as the server's source index, and the query completes while the lock
    // is held.
    auto* operation = pa_context_get_source_info_by_index(connection_->context(), device, lookUpSource, &lookup);
    // When the query fails without the context recording an error, or the index names no source,
    // PA_ERR_NOENTITY is returned, so a miss never comes back as PA_OK.
    if (!connection_->finish(operation) || !lookup.found) {
        int status = connection_->lastError();
        return status != PA_OK ? status : PA_ERR_NOENTITY;
    }
    // The name is kept rather than the index because start connects to the source by name.
    sourceName_ = lookup.name;
    return PA_OK;
}

std::optional<AudioStreamFormat> PulseAudioCaptureEngine::inputFormat() {
    PulseConnection::Lock lock(*connection_);
    SourceLookup lookup;
    const char* name = sourceName_.empty() ? defaultSource : sourceName_.c_str();
    auto* operation = pa_context_get_source_info_by_name(connection_->context(), name, lookUpSource, &lookup);
    // A spec with zero channels or a zero rate could not build a stream spec, so it counts as no
    // format.
    if (!connection_->finish(operation) || !lookup.found || lookup.spec.channels == 0 || lookup.spec.rate == 0) {
        return std::nullopt;
    }
    // Record exactly the source the format came from, even if the default changes.
    sourceName_ = lookup.name;
    // Only the rate and channel count are reported; the source's own sample format does not matter
    // because start always records float32.
    return AudioStreamFormat{static_cast<double>(lookup.spec.rate), lookup.spec.channels};
}

std::string PulseAudioCaptureEngine::sourceName() {
    PulseConnection::Lock lock(*connection_);
    return sourceName_;
}

void PulseAudioCaptureEngine::installTap(std::size_t bufferSize, const AudioStreamFormat& format, TapBlock block) {
    PulseConnection::Lock lock(*connection_);
    // A buffer size of zero is raised to one frame, so neither the gatherer nor the fragment size
    // computed in start is ever zero.
    bufferSize_ = std::max<std::size_t>(bufferSize, 1);
    tapFormat_ = format;
    // The gatherer is rebuilt on every install, so any partly filled buffer from the previous tap
    // is discarded.
    gatherer_.emplace(format, bufferSize_);
    tap_ = std::move(block);
}

void PulseAudioCaptureEngine::removeTap() {
    PulseConnection::Lock lock(*connection_);
    // Only the tap is cleared; the gatherer keeps collecting, and readAvailable then completes
    // buffers that reach no one.
    tap_ = nullptr;
}

void PulseAudioCaptureEngine::setFailureHandler(FailureHandler handler) {
    PulseConnection::Lock lock(*connection_);
    failureHandler_ = std::move(handler);
}

std::optional<AudioCaptureFailure> PulseAudioCaptureEngine::start() {
    PulseConnection::Lock lock(*connection_);
    // A second start while a stream exists returns success without doing anything.
    if (stream_) return std::nullopt;
    // installTap must come first, because the stream's spec is taken from the tap format, not from
    // the source.
    if (!tapFormat_) return failure(PA_ERR_BADSTATE);
    const auto& format = *tapFormat_;
    // The rate is truncated to an integer and the channel count to 8 bits; pa_sample_spec_valid
    // then rejects out-of-range values such as 0 channels.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format.sampleRate),
                        static_cast<std::uint8_t>(format.channelCount)};
    if (!pa_sample_spec_valid(&spec)) return failure(PA_ERR_INVALID);

    stream_ = pa_stream_new(connection_->context(), "Microphone", &spec, nullptr);
    if (!stream_) return failure(connection_->lastError());
    // The callbacks are set before connecting, so the state changes during the connection reach
    // streamStateChanged, which wakes waitUntil below.
    pa_stream_set_state_callback(stream_, &PulseAudioCaptureEngine::streamStateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseAudioCaptureEngine::streamReadable, this);

    // Ask for fragments of about one tap buffer; whatever arrives is gathered anyway.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // The fragment size is in bytes: 1024 frames of stereo float32 give 1024 × 8 = 8192 bytes.
    attributes.fragsize = static_cast<std::uint32_t>(bufferSize_ * pa_frame_size(&spec));
    // Never moved to another source: a vanished microphone is reported, not replaced.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // A null device lets the server pick its default source.
    const char* source = sourceName_.empty() ? nullptr : sourceName_.c_str();
    if (pa_stream_connect_record(stream_, source, &attributes, flags) < 0) {
        int status = connection_->lastError();
        // The stream is released before returning, so a later start begins again from stream_ ==
        // nullptr.
        releaseStream();
        return failure(status);
    }
    // Waits with the lock held until the stream is ready or has left the good states.
    bool ready = connection_->waitUntil([this] {
        auto state = pa_stream_get_state(stream_);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    // A false from waitUntil and a failed or terminated state both release the stream; when no
    // error code was recorded, the failure is reported as PA_ERR_TIMEOUT.
    if (!ready || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        int status = connection_->lastError();
        releaseStream();
        return failure(status != PA_OK ? status : PA_ERR_TIMEOUT);
    }
    // Only from here on are state changes reported as failures, and the once-only report flag is
    // rearmed for this run.
    streaming_ = true;
    failureReported_ = false;
    return std::nullopt;
}

void PulseAudioCaptureEngine::stop() {
    // Without a connection there is nothing to lock or release.
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    releaseStream();
}

void PulseAudioCaptureEngine::releaseStream() {
    // With streaming_ cleared, a state change seen after this point is not reported as a failure.
    streaming_ = false;
    connection_->releaseStream(stream_);
}

void PulseAudioCaptureEngine::streamStateChanged(pa_stream* stream, void* self) {
    auto* engine = static_cast<PulseAudioCaptureEngine*>(self);
    // Every state change wakes a waitUntil in start, before any of the checks below.
    engine->connection_->signal();
    auto state = pa_stream_get_state(stream);
    // Only a change to a failed or terminated state, while streaming and not yet reported, goes
    // on; so there is at most one report per start.
    if (PA_STREAM_IS_GOOD(state) || !engine->streaming_ || engine->failureReported_) return;
    engine->failureReported_ = true;
    int status = engine->connection_->lastError();
    // A stream that ended with no error recorded is reported as a terminated connection.
    auto reported = failure(status != PA_OK ? status : PA_ERR_CONNECTIONTERMINATED);
    engine->logger.error("The recording stream ended: " + PulseConnection::describe(reported.status));
    if (engine->failureHandler_) engine->failureHandler_(reported);
}

void PulseAudioCaptureEngine::streamReadable(pa_stream*, std::size_t, void* self) {
    static_cast<PulseAudioCaptureEngine*>(self)->readAvailable();
}

void PulseAudioCaptureEngine::readAvailable() {
    // Loops until the server holds no more readable data, with one peek and one drop per fragment.
    while (stream_ && pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        // A failed peek or zero bytes ends this round without a drop; the next read callback tries
        // again.
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
        // A hole (no data) is audio the server lost; it is skipped.
        if (data && gatherer_) {
            // Each buffer the gatherer completes is passed to the tap, if one is installed at that
            // moment.
            gatherer_->append(static_cast<const std::byte*>(data), bytes, [this](const AudioPCMBuffer& buffer) {
                if (tap_) tap_(buffer);
            });
        }
        // Every successful peek, a hole included, needs a matching drop to move the read position
        // on.
        pa_stream_drop(stream_);
    }
}

// Returns an engine only for a connection that answers; otherwise status holds the server's error
// and nothing is returned.
std::unique_ptr<AudioCaptureEngine> PulseAudioEngineFactory::makeEngine(int& status) {
    auto connection = server_.answeringConnection(status);
    if (!connection) {
        logger.error("Could not connect to the sound server: " + PulseConnection::describe(status));
        return nullptr;
    }
    return std::make_unique<PulseAudioCaptureEngine>(std::move(connection));
}

}  // namespace tandrel::platform
