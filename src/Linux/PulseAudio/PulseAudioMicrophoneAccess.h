#pragma once

#include "Platform/MicrophoneAccess.h"
#include "Runtime/Time.h"

namespace tandrel::platform {

// Microphone access on Linux: granted while the sound server answers. There is no
// prompt, so the permission is never undetermined.
class PulseAudioMicrophoneAccess final : public MicrophoneAccess {
public:
    // A hung server must not hold up the main thread for longer than this.
    explicit PulseAudioMicrophoneAccess(Duration timeout = milliseconds(500)) : timeout_(timeout) {}

    RecordPermission recordPermission() const override;
    void requestRecordPermission(std::function<void(bool granted)> completion) override;

    // Connects to the sound server (never starting one) and reports whether it answered.
    static bool isSoundServerReachable(Duration timeout);

private:
    Duration timeout_;
};

}  // namespace tandrel::platform
