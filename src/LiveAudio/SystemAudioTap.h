#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "LiveAudio/SystemAudioStreamMix.h"
#include "LiveAudio/SystemAudioTapError.h"
#include "Logging/Logger.h"
#include "Platform/AudioFormatConverter.h"
#include "Platform/SystemAudioCapture.h"
#include "Runtime/CallbackSlot.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"

namespace tandrel {

// Captures what the computer plays, all of it or one application's streams, as mono
// PCM16 at 48000 Hz. Start and stop on the main thread; the audio arrives on the
// sound server's thread and is converted and delivered under the processing lock.
class SystemAudioTap {
public:
    struct Platform {
        MainQueue& mainQueue;
        SystemAudioCaptureDeviceFactory& devices;
        AudioFormatConverterFactory& converters;
        SystemAudioProcessDiscovery& discovery;
    };

    static constexpr double targetSampleRate = 48000;
    static constexpr const char* tapName = "Tandrel Live Transcript";

    explicit SystemAudioTap(Platform platform);
    ~SystemAudioTap();
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // One application's output (by its catalogue identity), its streams open now and
    // those it opens later (none open yet is no failure), or all system audio for none.
    // Does nothing while running. Throws SystemAudioTapError; a failed start leaves
    // nothing behind on the server.
    void start(const std::optional<std::string>& bundleIdentifier);
    // Safe at any time and repeatedly; no delivery runs once it returns.
    void stop();
    bool isRunning() const { return device_ != nullptr; }

    // On the sound server's thread under the processing lock: return quickly, never
    // call back into the tap.
    CallbackSlot<void(std::span<const std::byte>)> onPCM16Data;
    // The capture ended by itself (server gone, monitored output removed); main thread.
    // The tap is stopped by then.
    CallbackSlot<void(const Error&)> onError;

private:
    struct StreamConverter {
        AudioStreamFormat format;
        std::unique_ptr<AudioFormatConverter> converter;
    };

    void check(int status, const char* operation);
    void handleBuffer(std::uint32_t stream, const AudioPCMBuffer& buffer);
    void handleStreamEnd(std::uint32_t stream);
    void handleFailure(std::uint64_t generation, int status);
    void deliver(std::span<const std::int16_t> samples);

    Platform platform_;
    std::unique_ptr<SystemAudioCaptureDevice> device_;
    std::uint64_t generation_ = 0;  // which capture a failure belongs to
    Logger logger{LogCategory::audio};

    // Everything below is the audio thread's, guarded by the processing lock.
    std::mutex processingLock_;
    std::map<std::uint32_t, StreamConverter> converters_;
    std::vector<std::int16_t> converted_;
    std::vector<std::byte> outputBytes_;
    SystemAudioStreamMix mix_;

    OwnerLifetime lifetime_;  // watched by work posted to the main queue
};

}  // namespace tandrel
