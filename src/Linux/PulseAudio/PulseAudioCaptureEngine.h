#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Linux/PulseAudio/FrameGatherer.h"
#include "Linux/PulseAudio/PulseConnection.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Logging/Logger.h"
#include "Platform/AudioCapture.h"

namespace tandrel::platform {

// Records one source through a record stream on the shared connection. The server
// delivers blocks of any size (a few bytes to many kilobytes); they are gathered
// into tap buffers of the requested frame count. The tap runs on the connection's
// thread under its lock, so removing the tap waits for a buffer in progress.
class PulseAudioCaptureEngine final : public AudioCaptureEngine {
public:
    explicit PulseAudioCaptureEngine(std::shared_ptr<PulseConnection> connection);
    ~PulseAudioCaptureEngine() override;

    bool hasInputUnit() override;
    int setCurrentDevice(AudioDeviceID device) override;
    std::optional<AudioStreamFormat> inputFormat() override;
    void installTap(std::size_t bufferSize, const AudioStreamFormat& format, TapBlock block) override;
    void removeTap() override;
    void setFailureHandler(FailureHandler handler) override;
    std::optional<AudioCaptureFailure> start() override;
    void stop() override;

    // The source being recorded (resolved from the default when none was chosen).
    std::string sourceName();

private:
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* self);
    void readAvailable();
    void releaseStream();
    static AudioCaptureFailure failure(int status);

    std::shared_ptr<PulseConnection> connection_;
    std::string sourceName_;  // empty: the server's default
    pa_stream* stream_ = nullptr;
    bool streaming_ = false;  // failures are reported only between start and stop
    bool failureReported_ = false;

    TapBlock tap_;
    FailureHandler failureHandler_;
    std::size_t bufferSize_ = 0;
    std::optional<AudioStreamFormat> tapFormat_;
    std::optional<FrameGatherer> gatherer_;
    Logger logger{LogCategory::audio};
};

class PulseAudioEngineFactory final : public AudioCaptureEngineFactory {
public:
    explicit PulseAudioEngineFactory(SharedPulseConnection& server) : server_(server) {}
    std::unique_ptr<AudioCaptureEngine> makeEngine(int& status) override;

private:
    SharedPulseConnection& server_;
    Logger logger{LogCategory::audio};
};

}  // namespace tandrel::platform
