#pragma once

#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Platform/MicrophoneAccess.h"
#include "Runtime/Time.h"

namespace tandrel::platform {

// Microphone access on Linux: granted while the sound server answers on the shared
// connection (never starting a server). There is no prompt, so the permission is
// never undetermined.
class PulseAudioMicrophoneAccess final : public MicrophoneAccess {
public:
    // A hung server must not hold up the main thread for longer than `timeout`.
    explicit PulseAudioMicrophoneAccess(SharedPulseConnection& server, Duration timeout = milliseconds(500))
        : server_(server), timeout_(timeout) {}

    RecordPermission recordPermission() const override;
    void requestRecordPermission(std::function<void(bool granted)> completion) override;

private:
    bool isSoundServerReachable() const;

    SharedPulseConnection& server_;
    Duration timeout_;
};

}  // namespace tandrel::platform
