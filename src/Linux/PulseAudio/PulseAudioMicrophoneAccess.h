#pragma once

#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Platform/MicrophoneAccess.h"
#include "Runtime/Time.h"

namespace tandrel::platform {

// Microphone access on Linux: granted unless the sound server refuses this program
// (never starting a server). Whether the server runs at all is not a permission. There
// is no prompt, so the permission is never undetermined.
class PulseAudioMicrophoneAccess final : public MicrophoneAccess {
public:
    // A hung server must not hold up the main thread for longer than `timeout`.
    explicit PulseAudioMicrophoneAccess(SharedPulseConnection& server, Duration timeout = milliseconds(500))
        : server_(server), timeout_(timeout) {}

    RecordPermission recordPermission() const override;
    void requestRecordPermission(std::function<void(bool granted)> completion) override;

private:
    bool isRefused() const;

    SharedPulseConnection& server_;
    Duration timeout_;
};

}  // namespace tandrel::platform
