#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"

namespace tandrel::platform {

bool PulseAudioMicrophoneAccess::isSoundServerReachable() const {
    int status = PA_OK;
    return server_.connection(status, timeout_) != nullptr;
}

RecordPermission PulseAudioMicrophoneAccess::recordPermission() const {
    return isSoundServerReachable() ? RecordPermission::granted : RecordPermission::denied;
}

void PulseAudioMicrophoneAccess::requestRecordPermission(std::function<void(bool)> completion) {
    bool granted = isSoundServerReachable();
    if (completion) completion(granted);
}

}  // namespace tandrel::platform
