#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioCapture.h"

namespace tandrel {

// What a system-audio tap listens to.
struct SystemAudioTapDescription {
    // Everything the default output plays (following it when it changes), or the
    // streams below.
    bool allSystemAudio = true;
    // The application's playback streams (PlaybackStream::objectID), in discovery order.
    std::vector<std::uint32_t> processObjectIDs;
    // With restore on, streams of this application that appear later are captured too.
    std::string applicationIdentity;
    bool processRestoreEnabled = false;
    // Names the capture streams on the server.
    std::string name;
};

// One system-audio capture on the sound server, driven step by step by the tap's
// logic, which undoes the steps done when a later one fails. Each step returns 0 or
// the server's error code. Steps and undos are called on the main thread, in this order:
//   createTap, readTapIdentifier, createInput, readFormat, createCallback, start;
//   stop, destroyInput, destroyTap (each safe when its step never ran or failed).
// The handlers run on the server's thread, one call at a time, never after stop()
// has returned.
class SystemAudioCaptureDevice {
public:
    // Float planes in the monitored output's own layout and rate; `stream` tells the
    // captured streams apart (one application may play several at once).
    using BufferHandler = std::function<void(std::uint32_t stream, const AudioPCMBuffer& buffer)>;
    // The capture ended by itself (server gone, monitored output removed), with the
    // server's error code. At most once per start. A captured application ending a
    // stream is no failure.
    using FailureHandler = std::function<void(int status)>;
    // A stream of the application ended while the capture runs.
    using StreamEndHandler = std::function<void(std::uint32_t stream)>;

    virtual ~SystemAudioCaptureDevice() = default;

    virtual int createTap(const SystemAudioTapDescription& description) = 0;
    // The server's name of what is recorded (the monitor source).
    virtual int readTapIdentifier(std::string& identifier) = 0;
    virtual int createInput() = 0;
    // The format buffers arrive in (of the first stream, for several).
    virtual int readFormat(AudioStreamFormat& format) = 0;
    virtual int createCallback(BufferHandler buffers, StreamEndHandler streamEnded, FailureHandler failed) = 0;
    virtual int start() = 0;

    virtual void stop() = 0;
    virtual void destroyInput() = 0;
    virtual void destroyTap() = 0;
};

class SystemAudioCaptureDeviceFactory {
public:
    virtual ~SystemAudioCaptureDeviceFactory() = default;
    // A device for one start; none when the server cannot be reached (`status` then
    // holds its error code).
    virtual std::unique_ptr<SystemAudioCaptureDevice> makeDevice(int& status) = 0;
};

}  // namespace tandrel
