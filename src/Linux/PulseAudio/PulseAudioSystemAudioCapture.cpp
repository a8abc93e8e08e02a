/*
 * Captures system audio from the sound server's sink monitors, either everything on the default
 * sink or the streams of one application, and hands 10 ms float32 buffers to a handler keyed by
 * sink input. Calls go createTap, createInput, readFormat, createCallback and start, then stop,
 * destroyInput and destroyTap. While running, server events keep capture going: whole-system
 * streams follow a new default sink, and an application's new sink inputs are picked up while its
 * ended ones are dropped. Pacing streams keep the monitored sinks in short blocks. All state is
 * shared with callbacks on the connection thread under the connection's lock.
 */
#include "Linux/PulseAudio/PulseAudioSystemAudioCapture.h"

#include <algorithm>

#include "Linux/PulseAudio/PulseAudioPlaybackStreams.h"

namespace tandrel::platform {

namespace {

// Filled by lookUpSink from one sink query; found stays false when the server returned no entry.
struct SinkLookup {
    bool found = false;
    std::uint32_t monitorSource = PA_INVALID_INDEX;
    std::string monitorSourceName;
    std::string name;
    pa_sample_spec spec{};
    pa_channel_map channels{};
};

void lookUpSink(pa_context*, const pa_sink_info* info, int endOfList, void* userdata) {
    if (endOfList != 0 || !info) return;
    auto* lookup = static_cast<SinkLookup*>(userdata);
    lookup->found = true;
    lookup->monitorSource = info->monitor_source;
    lookup->monitorSourceName = info->monitor_source_name ? info->monitor_source_name : "";
    lookup->name = info->name ? info->name : "";
    lookup->spec = info->sample_spec;
    lookup->channels = info->channel_map;
}

// The sink that a single sink input plays on.
struct SinkInputLookup {
    bool found = false;
    std::uint32_t sink = PA_INVALID_INDEX;
};

void lookUpSinkInput(pa_context*, const pa_sink_input_info* info, int endOfList, void* userdata) {
    if (endOfList != 0 || !info) return;
    auto* lookup = static_cast<SinkInputLookup*>(userdata);
    lookup->found = true;
    lookup->sink = info->sink;
}

// Leaves the string unchanged when the server reports no default sink, so the caller sees it
// empty.
void lookUpDefaultSink(pa_context*, const pa_server_info* info, void* userdata) {
    if (info && info->default_sink_name) *static_cast<std::string*>(userdata) = info->default_sink_name;
}

// Keeps a real error code and substitutes the fallback only for PA_OK: orError(PA_OK,
// PA_ERR_NOENTITY) gives PA_ERR_NOENTITY.
int orError(int status, int fallback) { return status != PA_OK ? status : fallback; }

}  // namespace

PulseAudioSystemAudioCapture::PulseAudioSystemAudioCapture(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

// stop releases the streams and pacers, destroyInput drops the captures, and destroyTap removes
// the event listener and the handlers.
PulseAudioSystemAudioCapture::~PulseAudioSystemAudioCapture() {
    stop();
    destroyInput();
    destroyTap();
}

// The caller must hold the connection's lock; a non-null name selects the sink by name, otherwise
// the index is used.
int PulseAudioSystemAudioCapture::resolveSink(std::uint32_t sinkIndex, const char* sinkName, Target& target) {
    SinkLookup sink;
    auto* context = connection_->context();
    auto* operation = sinkName ? pa_context_get_sink_info_by_name(context, sinkName, lookUpSink, &sink)
                               : pa_context_get_sink_info_by_index(context, sinkIndex, lookUpSink, &sink);
    if (!connection_->finish(operation) || !sink.found) return orError(connection_->lastError(), PA_ERR_NOENTITY);
    // A source index as text names the monitor exactly, also for a direct monitor stream.
    target.monitorSource = std::to_string(sink.monitorSource);
    target.spec = sink.spec;
    target.channels = sink.channels;
    return PA_OK;
}

// Asks the server for its default sink name, stores it in sinkName and resolves that sink; an
// empty or missing name counts as no entity.
int PulseAudioSystemAudioCapture::resolveDefaultSink(Target& target, std::string& sinkName) {
    std::string name;
    if (!connection_->finish(pa_context_get_server_info(connection_->context(), lookUpDefaultSink, &name)) ||
        name.empty()) {
        return orError(connection_->lastError(), PA_ERR_NOENTITY);
    }
    // sinkName is written before the sink is resolved, so it holds the name even when resolveSink
    // fails.
    sinkName = name;
    return resolveSink(PA_INVALID_INDEX, name.c_str(), target);
}

int PulseAudioSystemAudioCapture::resolveSinkInput(std::uint32_t sinkInput, Target& target) {
    SinkInputLookup input;
    auto* operation = pa_context_get_sink_input_info(connection_->context(), sinkInput, lookUpSinkInput, &input);
    if (!connection_->finish(operation) || !input.found) return orError(connection_->lastError(), PA_ERR_NOENTITY);
    // The sink input is kept so that createStream can limit the monitor to that one stream.
    target.sinkInput = sinkInput;
    return resolveSink(input.sink, nullptr, target);
}

int PulseAudioSystemAudioCapture::createTap(const SystemAudioTapDescription& description) {
    PulseConnection::Lock lock(*connection_);
    // Each call replaces the description and the targets of any earlier tap.
    description_ = description;
    targets_.clear();
    if (description.allSystemAudio) {
        Target target;
        // For all system audio, the single target is the default sink's monitor, and a failure to
        // resolve it ends createTap with that status.
        if (int status = resolveDefaultSink(target, defaultSinkName_); status != PA_OK) return status;
        targets_.push_back(target);
    } else {
        // A stream that ended since it was listed is skipped; with none left (or none
        // listed) the application's next stream is picked up when it opens.
        for (auto sinkInput : description.processObjectIDs) {
            Target target;
            if (resolveSinkInput(sinkInput, target) == PA_OK) targets_.push_back(target);
        }
        // Without restore, an application with no live streams is an error.
        if (targets_.empty() && !description.processRestoreEnabled) return PA_ERR_NOENTITY;
        // Its next stream most likely plays on the default sink, which is kept in short
        // blocks from the start (see keepSinkPaced); a failure only risks that stream's start.
        Target defaultSink;
        if (targets_.empty() && resolveDefaultSink(defaultSink, defaultSinkName_) == PA_OK) {
            // Remembered only so start can pace this sink; it is not a capture target.
            awaitedMonitor_ = defaultSink.monitorSource;
        }
    }
    // Events are needed to follow the default sink or to pick up new streams, so a fixed list of
    // streams without restore gets no listener.
    if (description.allSystemAudio || description.processRestoreEnabled) {
        listener_ = connection_->addEventListener(
            [this](pa_subscription_event_type_t event, std::uint32_t index) { handleEvent(event, index); });
    }
    return PA_OK;
}

int PulseAudioSystemAudioCapture::readTapIdentifier(std::string& identifier) {
    PulseConnection::Lock lock(*connection_);
    // A tap that waits for streams is valid with no targets and reports an empty identifier.
    if (targets_.empty() && !waitsForStreams()) return PA_ERR_BADSTATE;
    // The identifier is the first target's monitor source index, as text.
    identifier = targets_.empty() ? std::string() : targets_.front().monitorSource;
    return PA_OK;
}

bool PulseAudioSystemAudioCapture::waitsForStreams() const {
    // True only for application capture with restore on, where having no streams is a normal
    // state.
    return !description_.allSystemAudio && description_.processRestoreEnabled;
}

int PulseAudioSystemAudioCapture::createStream(Capture& capture) {
    const auto& target = capture.target;
    // Always float32, at the sink's rate and channel count; the sink's channel map is used only
    // when it is valid.
    pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE, .rate = target.spec.rate, .channels = target.spec.channels};
    if (!pa_sample_spec_valid(&spec)) return PA_ERR_NOTSUPPORTED;
    const pa_channel_map* channels = pa_channel_map_valid(&target.channels) ? &target.channels : nullptr;
    capture.stream = pa_stream_new(connection_->context(), description_.name.c_str(), &spec, channels);
    if (!capture.stream) return orError(connection_->lastError(), PA_ERR_INTERNAL);
    // For a sink input target, the stream records only that input from the monitor.
    if (target.sinkInput != PA_INVALID_INDEX && pa_stream_set_monitor_stream(capture.stream, target.sinkInput) < 0) {
        return orError(connection_->lastError(), PA_ERR_INVALID);
    }
    AudioStreamFormat format{.sampleRate = static_cast<double>(spec.rate), .channelCount = spec.channels};
    // The buffer holds one hundredth of the rate in frames, so 48000 Hz gives 480-frame buffers
    // and a rate under 100 gives 1 frame.
    capture.gatherer.emplace(format, std::max<std::size_t>(spec.rate / 100, 1));  // 10 ms buffers
    return PA_OK;
}

int PulseAudioSystemAudioCapture::createInput() {
    PulseConnection::Lock lock(*connection_);
    for (const auto& target : targets_) {
        // A capture is kept even when its stream fails, so destroyInput can release it; the first
        // failure ends the loop.
        auto capture = std::make_unique<Capture>();
        capture->owner = this;
        capture->target = target;
        int status = createStream(*capture);
        captures_.push_back(std::move(capture));
        if (status != PA_OK) return status;
    }
    return PA_OK;
}

int PulseAudioSystemAudioCapture::readFormat(AudioStreamFormat& format) {
    PulseConnection::Lock lock(*connection_);
    if (captures_.empty() && !waitsForStreams()) return PA_ERR_BADSTATE;
    // Without a stream yet: the usual format; each buffer carries its own anyway.
    pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE, .rate = 48000, .channels = 2};
    // Otherwise the first capture's sink spec is used; the format is declared as non-interleaved
    // float32 either way.
    if (!captures_.empty()) spec = captures_.front()->target.spec;
    format = {.sampleRate = static_cast<double>(spec.rate),
              .channelCount = spec.channels,
              .sampleType = AudioStreamFormat::SampleType::float32,
              .interleaved = false};
    return PA_OK;
}

int PulseAudioSystemAudioCapture::createCallback(BufferHandler buffers, StreamEndHandler streamEnded,
                                                 FailureHandler failed) {
    PulseConnection::Lock lock(*connection_);
    buffers_ = std::move(buffers);
    streamEnded_ = std::move(streamEnded);
    failed_ = std::move(failed);
    for (auto& capture : captures_) {
        // Each callback gets its own Capture rather than the owner, so it knows which stream and
        // target it serves; the Capture must live as long as its stream.
        pa_stream_set_state_callback(capture->stream, &PulseAudioSystemAudioCapture::streamStateChanged, capture.get());
        pa_stream_set_read_callback(capture->stream, &PulseAudioSystemAudioCapture::streamReadable, capture.get());
    }
    return PA_OK;
}

int PulseAudioSystemAudioCapture::connectStream(Capture& capture) {
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // Fragments hold 20 ms in the stream's own spec, so 48000 Hz stereo float32 gives 48000 × 8 ×
    // 0.02 = 7680 bytes.
    attributes.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, pa_stream_get_sample_spec(capture.stream)));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    // The monitor source is named by its index as text.
    if (pa_stream_connect_record(capture.stream, capture.target.monitorSource.c_str(), &attributes, flags) < 0) {
        return orError(connection_->lastError(), PA_ERR_INVALID);
    }
    return PA_OK;
}

int PulseAudioSystemAudioCapture::start() {
    PulseConnection::Lock lock(*connection_);
    // With restore on and no captures yet, start succeeds, and only pacing and event handling run.
    if (captures_.empty() && !waitsForStreams()) return PA_ERR_BADSTATE;
    for (auto& capture : captures_) {
        if (int status = connectStream(*capture); status != PA_OK) return status;
    }
    // Waits under the lock until every stream is ready or has failed; the state callbacks call
    // signal to wake it.
    bool settled = connection_->waitUntil([this] {
        return std::all_of(captures_.begin(), captures_.end(), [](const auto& capture) {
            auto state = pa_stream_get_state(capture->stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
    });
    // Any stream that is not ready fails the whole start, with PA_ERR_TIMEOUT when no error was
    // recorded; streams already connected stay until stop.
    for (auto& capture : captures_) {
        if (!settled || pa_stream_get_state(capture->stream) != PA_STREAM_READY) {
            return orError(connection_->lastError(), PA_ERR_TIMEOUT);
        }
    }
    // From here on, state changes and server events are acted on.
    running_ = true;
    failureReported_ = false;
    // Pacing is used only for application capture, on each captured monitor and on the one awaited
    // for the next stream.
    if (!description_.allSystemAudio) {
        for (const auto& capture : captures_) keepSinkPaced(capture->target.monitorSource);
        if (!awaitedMonitor_.empty()) keepSinkPaced(awaitedMonitor_);
    }
    return PA_OK;
}

void PulseAudioSystemAudioCapture::keepSinkPaced(const std::string& monitorSource) {
    // There is one pacer per monitor source, however many captures share it.
    if (pacers_.contains(monitorSource)) return;
    // 50 peaks a second in 4-byte fragments: the monitor, and so its sink, is asked for 20 ms.
    pa_sample_spec spec{.format = PA_SAMPLE_FLOAT32NE, .rate = 50, .channels = 1};
    auto* stream = pa_stream_new(connection_->context(), (description_.name + " pacing").c_str(), &spec, nullptr);
    if (!stream) return;
    // The pacer's data is never used; its callback only drops it.
    pa_stream_set_read_callback(
        stream,
        [](pa_stream* paced, std::size_t, void*) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Drops fragments until none remain or a peek fails.
            while (pa_stream_readable_size(paced) > 0 && pa_stream_peek(paced, &data, &bytes) == 0 && bytes > 0) {
                pa_stream_drop(paced);
            }
        },
        nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = sizeof(float);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    // Without it capture still works, only a later stream's first moments may be missed.
    if (pa_stream_connect_record(stream, monitorSource.c_str(), &attributes, flags) < 0) {
        logger.info("Could not keep the sink of the captured application in short blocks: " +
                    PulseConnection::describe(connection_->lastError()));
        // A stream that failed to connect is released and not remembered, so a later call can try
        // again.
        connection_->releaseStream(stream);
        return;
    }
    pacers_.emplace(monitorSource, stream);
}

void PulseAudioSystemAudioCapture::releaseStream(Capture& capture) { connection_->releaseStream(capture.stream); }

void PulseAudioSystemAudioCapture::stop() {
    PulseConnection::Lock lock(*connection_);
    running_ = false;
    // Outstanding queries are cancelled first, so their callbacks, which touch captures_ and
    // pickUps_, never run after stop.
    for (auto* operation : pending_) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    pending_.clear();
    // Cleared only after the cancels, because pending pick-up callbacks hold pointers into this
    // list.
    pickUps_.clear();
    // The capture streams are released, but their Capture objects stay until destroyInput.
    for (auto& capture : captures_) releaseStream(*capture);
    for (auto& [monitorSource, stream] : pacers_) connection_->releaseStream(stream);
    pacers_.clear();
}

void PulseAudioSystemAudioCapture::destroyInput() {
    PulseConnection::Lock lock(*connection_);
    for (auto& capture : captures_) releaseStream(*capture);
    captures_.clear();
}

void PulseAudioSystemAudioCapture::destroyTap() {
    PulseConnection::Lock lock(*connection_);
    if (listener_) connection_->removeEventListener(*listener_);
    listener_.reset();
    targets_.clear();
    awaitedMonitor_.clear();
    buffers_ = nullptr;
    streamEnded_ = nullptr;
    failed_ = nullptr;
}

void PulseAudioSystemAudioCapture::reportFailure(int status) {
    // At most one report per run; start clears the flag.
    if (failureReported_) return;
    failureReported_ = true;
    logger.error("System audio capture ended: " + PulseConnection::describe(status));
    if (failed_) failed_(status);
}

void PulseAudioSystemAudioCapture::streamStateChanged(pa_stream* stream, void* userdata) {
    auto& capture = *static_cast<Capture*>(userdata);
    auto& self = *capture.owner;
    self.connection_->signal();
    auto state = pa_stream_get_state(stream);
    // States are ignored while not running, when still good, or for a capture that already ended,
    // so each capture ends at most once.
    if (!self.running_ || PA_STREAM_IS_GOOD(state) || capture.ended) return;
    capture.ended = true;
    // A ready context means the server still runs and only this stream went away.
    bool serverAlive = pa_context_get_state(self.connection_->context()) == PA_CONTEXT_READY;
    // An application ending (or moving) its stream is no failure: its next one is picked up.
    if (capture.target.sinkInput != PA_INVALID_INDEX && serverAlive) {
        if (self.streamEnded_) self.streamEnded_(capture.target.sinkInput);
        return;
    }
    self.reportFailure(orError(self.connection_->lastError(), PA_ERR_CONNECTIONTERMINATED));
}

void PulseAudioSystemAudioCapture::streamReadable(pa_stream* stream, std::size_t, void* userdata) {
    auto& capture = *static_cast<Capture*>(userdata);
    auto& self = *capture.owner;
    // Buffers of the default-sink capture are keyed 0, and those of a sink input by its index.
    std::uint32_t key = capture.target.sinkInput == PA_INVALID_INDEX ? 0 : capture.target.sinkInput;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole (no data) is audio the server lost; it is skipped.
        if (data && capture.gatherer && self.running_) {
            capture.gatherer->append(static_cast<const std::byte*>(data), bytes, [&](const AudioPCMBuffer& buffer) {
                if (self.buffers_) self.buffers_(key, buffer);
            });
        }
        pa_stream_drop(stream);
    }
}

void PulseAudioSystemAudioCapture::handleEvent(pa_subscription_event_type_t event, std::uint32_t index) {
    // Runs for every subscribed event, and first tidies up finished queries and ended captures.
    if (!running_) return;
    std::erase_if(pending_, [](pa_operation* operation) {
        // Running operations stay in the list; finished or cancelled ones are unreferenced and
        // removed.
        if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) return false;
        pa_operation_unref(operation);
        return true;
    });
    // Streams of the application that ended are let go (their callbacks are done).
    std::erase_if(captures_, [this](std::unique_ptr<Capture>& capture) {
        if (!capture->ended) return false;
        releaseStream(*capture);
        return true;
    });
    auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER && type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        // The connection ended: also when no stream of the application was running.
        reportFailure(orError(connection_->lastError(), PA_ERR_CONNECTIONTERMINATED));
        return;
    }
    // Any other server event, such as a change of default sink, makes whole-system capture check
    // the default sink again.
    if (description_.allSystemAudio && facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        followDefaultSink();
        return;
    }
    // Only new or changed sink inputs matter, and only for application capture with restore on.
    if (description_.allSystemAudio || !description_.processRestoreEnabled ||
        facility != PA_SUBSCRIPTION_EVENT_SINK_INPUT || type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        return;
    }
    // A sink input that is already captured and not ended needs no second stream, so a change
    // event for it stops here.
    bool captured = std::any_of(captures_.begin(), captures_.end(), [index](const auto& capture) {
        return capture->target.sinkInput == index && !capture->ended;
    });
    if (captured) return;
    // The info is fetched asynchronously, and the operation is kept in pending_ so that stop can
    // cancel it.
    auto* operation = pa_context_get_sink_input_info(
        connection_->context(), index,
        [](pa_context*, const pa_sink_input_info* info, int endOfList, void* userdata) {
            if (endOfList == 0 && info) static_cast<PulseAudioSystemAudioCapture*>(userdata)->pickUpSinkInput(*info);
        },
        this);
    if (operation) pending_.push_back(operation);
}

void PulseAudioSystemAudioCapture::pickUpSinkInput(const pa_sink_input_info& info) {
    if (!running_) return;
    auto stream = playbackStreamFrom(info, pa_context_get_index(connection_->context()));
    // Streams of this program, and streams whose identity differs from the captured application's,
    // are ignored.
    if (stream.isOwn || stream.identity() != description_.applicationIdentity) return;
    // The PickUp stays in pickUps_ until the sink query's end-of-list call, which gives the
    // callback a stable pointer.
    pickUps_.push_back(std::make_unique<PickUp>(PickUp{.self = this, .sinkInput = info.index}));
    auto* request = pickUps_.back().get();
    auto* operation = pa_context_get_sink_info_by_index(
        connection_->context(), info.sink,
        [](pa_context*, const pa_sink_info* sink, int endOfList, void* userdata) {
            auto* request = static_cast<PickUp*>(userdata);
            auto& self = *request->self;
            // The end-of-list call, which follows the entry call, removes this request.
            if (endOfList != 0) {
                std::erase_if(self.pickUps_, [request](const auto& pickUp) { return pickUp.get() == request; });
                return;
            }
            if (!sink) return;
            // Checked again, because another event may have picked up the same sink input in the
            // meantime.
            bool captured = std::any_of(self.captures_.begin(), self.captures_.end(), [&](const auto& capture) {
                return capture->target.sinkInput == request->sinkInput && !capture->ended;
            });
            if (captured || !self.running_) return;
            auto capture = std::make_unique<Capture>();
            capture->owner = &self;
            capture->target = {.sinkInput = request->sinkInput,
                               .monitorSource = std::to_string(sink->monitor_source),
                               .spec = sink->sample_spec,
                               .channels = sink->channel_map};
            // A stream that fails to be created or connected is released and not kept.
            if (self.createStream(*capture) != PA_OK) {
                self.releaseStream(*capture);
                return;
            }
            pa_stream_set_state_callback(capture->stream, &PulseAudioSystemAudioCapture::streamStateChanged,
                                         capture.get());
            pa_stream_set_read_callback(capture->stream, &PulseAudioSystemAudioCapture::streamReadable, capture.get());
            if (self.connectStream(*capture) != PA_OK) {
                self.releaseStream(*capture);
                return;
            }
            self.logger.info("Picked up a new stream of the captured application");
            // The new capture's sink is paced too, like the ones captured at start.
            self.keepSinkPaced(capture->target.monitorSource);
            self.captures_.push_back(std::move(capture));
        },
        request);
    if (operation) {
        pending_.push_back(operation);
    } else {
        // Without an operation the callback never runs, so the request is removed here.
        pickUps_.pop_back();
    }
}

void PulseAudioSystemAudioCapture::followDefaultSink() {
    auto* operation = pa_context_get_server_info(
        connection_->context(),
        [](pa_context* context, const pa_server_info* info, void* userdata) {
            auto& self = *static_cast<PulseAudioSystemAudioCapture*>(userdata);
            // Nothing happens unless the default sink name has changed.
            if (!info || !info->default_sink_name || self.defaultSinkName_ == info->default_sink_name) return;
            self.defaultSinkName_ = info->default_sink_name;
            // The new monitor is named as the sink name followed by .monitor.
            std::string monitor = self.defaultSinkName_ + ".monitor";
            for (auto& capture : self.captures_) {
                if (!capture->stream || capture->ended) continue;
                // Each live capture is moved to the new monitor, without waiting for the moves to
                // finish.
                if (auto* move = pa_context_move_source_output_by_name(context, pa_stream_get_index(capture->stream),
                                                                       monitor.c_str(), nullptr, nullptr)) {
                    pa_operation_unref(move);
                }
            }
            self.logger.info("System audio capture follows the new default output");
        },
        this);
    if (operation) pending_.push_back(operation);
}

std::unique_ptr<SystemAudioCaptureDevice> PulseAudioSystemAudioCaptureFactory::makeDevice(int& status) {
    // Only an answering connection gives a device; otherwise status carries the error.
    auto connection = server_.answeringConnection(status);
    if (!connection) return nullptr;
    return std::make_unique<PulseAudioSystemAudioCapture>(std::move(connection));
}

}  // namespace tandrel::platform
