#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Linux/PulseAudio/FrameGatherer.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Logging/Logger.h"
#include "Platform/SystemAudioCapture.h"

namespace tandrel::platform {

// System audio from the sound server's monitors: all of it from the default sink's
// monitor (moved along when the default sink changes), one application's from monitor
// streams of its sink inputs (pa_stream_set_monitor_stream), with sink inputs of the
// application that appear, or come back after a move, picked up through the server's
// change events (also when none was open at the start). The streams are recorded as
// float in the sink's own layout; the tap downmixes them. While one application is captured, a peak-meter stream on
// each of its sinks' monitors keeps the sink rendering in short blocks: a sink nobody asks for low latency renders a
// new stream seconds ahead, before its monitor stream is attached, and that start of it would be lost. Everything runs
// under the connection's lock; the handlers run on the connection's thread.
class PulseAudioSystemAudioCapture final : public SystemAudioCaptureDevice {
public:
    explicit PulseAudioSystemAudioCapture(std::shared_ptr<PulseConnection> connection);
    ~PulseAudioSystemAudioCapture() override;

    int createTap(const SystemAudioTapDescription& description) override;
    int readTapIdentifier(std::string& identifier) override;
    int createInput() override;
    int readFormat(AudioStreamFormat& format) override;
    int createCallback(BufferHandler buffers, StreamEndHandler streamEnded, FailureHandler failed) override;
    int start() override;
    void stop() override;
    void destroyInput() override;
    void destroyTap() override;

private:
    // One monitored output: a sink's monitor, or one sink input's stream on it.
    struct Target {
        std::uint32_t sinkInput = PA_INVALID_INDEX;  // none: the whole sink
        std::string monitorSource;
        pa_sample_spec spec{};
        pa_channel_map channels{};
    };
    struct Capture {
        PulseAudioSystemAudioCapture* owner = nullptr;
        Target target;
        pa_stream* stream = nullptr;
        std::optional<FrameGatherer> gatherer;
        bool ended = false;
    };

    // One application's capture that may start before any stream of it is open.
    bool waitsForStreams() const;
    int resolveDefaultSink(Target& target, std::string& sinkName);
    int resolveSinkInput(std::uint32_t sinkInput, Target& target);
    int resolveSink(std::uint32_t sinkIndex, const char* sinkName, Target& target);
    int createStream(Capture& capture);
    int connectStream(Capture& capture);
    void releaseStream(Capture& capture);
    void handleEvent(pa_subscription_event_type_t event, std::uint32_t index);
    void pickUpSinkInput(const pa_sink_input_info& info);
    void followDefaultSink();
    void keepSinkPaced(const std::string& monitorSource);
    void reportFailure(int status);

    static void streamStateChanged(pa_stream* stream, void* userdata);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* userdata);

    std::shared_ptr<PulseConnection> connection_;
    SystemAudioTapDescription description_;
    std::string defaultSinkName_;
    std::vector<Target> targets_;
    // The default sink's monitor, paced while an application with no stream is awaited.
    std::string awaitedMonitor_;
    std::vector<std::unique_ptr<Capture>> captures_;
    // Peak-meter streams by monitor source; their data is dropped.
    std::map<std::string, pa_stream*> pacers_;
    // A sink input of the application being looked up.
    struct PickUp {
        PulseAudioSystemAudioCapture* self = nullptr;
        std::uint32_t sinkInput = PA_INVALID_INDEX;
    };

    std::vector<pa_operation*> pending_;  // lookups whose callbacks touch this object
    std::vector<std::unique_ptr<PickUp>> pickUps_;
    std::optional<std::uint64_t> listener_;
    BufferHandler buffers_;
    StreamEndHandler streamEnded_;
    FailureHandler failed_;
    bool running_ = false;
    bool failureReported_ = false;
    Logger logger{LogCategory::audio};
};

class PulseAudioSystemAudioCaptureFactory final : public SystemAudioCaptureDeviceFactory {
public:
    explicit PulseAudioSystemAudioCaptureFactory(SharedPulseConnection& server) : server_(server) {}
    std::unique_ptr<SystemAudioCaptureDevice> makeDevice(int& status) override;

private:
    SharedPulseConnection& server_;
};

}  // namespace tandrel::platform
