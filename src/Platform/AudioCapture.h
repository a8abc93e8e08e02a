#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandrel {

// Identifies an input device as the sound server numbers it; valid only while the
// device exists.
using AudioDeviceID = std::uint32_t;

// Captured audio is 32-bit float, one plane per channel; converted audio is signed
// 16-bit integers.
struct AudioStreamFormat {
    enum class SampleType { float32, int16 };

    double sampleRate = 0;
    int channelCount = 0;
    SampleType sampleType = SampleType::float32;
    bool interleaved = false;

    // For log lines, e.g. "48000 Hz, 2 ch, 32-bit float, deinterleaved".
    std::string description() const;
    bool operator==(const AudioStreamFormat&) const = default;
};

// One captured buffer: frameLength frames of float samples, stored plane by plane.
class AudioPCMBuffer {
public:
    AudioPCMBuffer(AudioStreamFormat format, std::size_t frameCapacity);

    const AudioStreamFormat& format() const { return format_; }
    double sampleRate() const { return format_.sampleRate; }
    int channelCount() const { return format_.channelCount; }
    std::size_t frameCapacity() const { return frameCapacity_; }
    std::size_t frameLength() const { return frameLength_; }
    // Clamped to the capacity.
    void setFrameLength(std::size_t frames);

    std::span<const float> channel(int index) const;
    std::span<float> channel(int index);
    // Whole planes, capacity-long, for filling.
    float* channelData(int index) { return samples_.data() + static_cast<std::size_t>(index) * frameCapacity_; }

private:
    AudioStreamFormat format_;
    std::size_t frameCapacity_;
    std::size_t frameLength_ = 0;
    std::vector<float> samples_;
};

// Why a capture stopped or could not start, in the sound server's terms.
struct AudioCaptureFailure {
    enum class Kind {
        deviceUnavailable,  // the source is gone (unplugged, unloaded)
        serverError,        // anything else the server reported; status holds its code
    };
    Kind kind = Kind::serverError;
    int status = 0;
};

// One capture of one input, made afresh for every recording: choose the device,
// read its format, install the tap, start, stop. Main thread only, except the tap
// block and the failure handler, which run on the capture thread.
class AudioCaptureEngine {
public:
    using TapBlock = std::function<void(const AudioPCMBuffer&)>;
    using FailureHandler = std::function<void(const AudioCaptureFailure&)>;

    virtual ~AudioCaptureEngine() = default;

    // Whether the engine can still have its input device chosen.
    virtual bool hasInputUnit() = 0;
    // Points the input at a device; 0 when done, else the server's error code.
    // Without this call the server's default input is used.
    virtual int setCurrentDevice(AudioDeviceID device) = 0;
    // The input's format (float, deinterleaved, the device's rate and channels);
    // none when there is no input to record from.
    virtual std::optional<AudioStreamFormat> inputFormat() = 0;

    // The block receives buffers of bufferSize frames in the given format, however
    // the server happens to deliver them, once the engine has started.
    virtual void installTap(std::size_t bufferSize, const AudioStreamFormat& format, TapBlock block) = 0;
    // Once this returns no tap block runs or will run.
    virtual void removeTap() = 0;
    // Called at most once, on the capture thread, if capture ends by itself.
    virtual void setFailureHandler(FailureHandler handler) = 0;

    // Starts capturing; the failure when it could not.
    virtual std::optional<AudioCaptureFailure> start() = 0;
    virtual void stop() = 0;
};

class AudioCaptureEngineFactory {
public:
    virtual ~AudioCaptureEngineFactory() = default;
    // A new engine connected to a sound server that answers; none if that is not
    // possible (`status` then holds the server's error code, or 0 when it has none).
    virtual std::unique_ptr<AudioCaptureEngine> makeEngine(int& status) = 0;
};

}  // namespace tandrel
