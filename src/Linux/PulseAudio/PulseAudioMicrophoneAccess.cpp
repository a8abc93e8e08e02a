#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"

namespace tandrel::platform {

bool PulseAudioMicrophoneAccess::isRefused() const {
    int status = PA_OK;
    if (server_.connection(status, timeout_)) return false;
    // Only the server turning us away is a refusal; a server that is not running (or
    // not answering) is told as such where it is used, not as a missing permission.
    return status == PA_ERR_ACCESS || status == PA_ERR_AUTHKEY;
}

RecordPermission PulseAudioMicrophoneAccess::recordPermission() const {
    return isRefused() ? RecordPermission::denied : RecordPermission::granted;
}

void PulseAudioMicrophoneAccess::requestRecordPermission(std::function<void(bool)> completion) {
    bool granted = !isRefused();
    if (completion) completion(granted);
}

}  // namespace tandrel::platform
