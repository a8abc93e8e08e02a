#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <chrono>

namespace tandrel::platform {

bool PulseAudioMicrophoneAccess::isSoundServerReachable(Duration timeout) {
    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Tandrel");
    bool reachable = false;
    if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                reachable = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        pa_context_disconnect(context);
    }
    if (context != nullptr) pa_context_unref(context);
    pa_mainloop_free(loop);
    return reachable;
}

RecordPermission PulseAudioMicrophoneAccess::recordPermission() const {
    return isSoundServerReachable(timeout_) ? RecordPermission::granted : RecordPermission::denied;
}

void PulseAudioMicrophoneAccess::requestRecordPermission(std::function<void(bool)> completion) {
    bool granted = isSoundServerReachable(timeout_);
    if (completion) completion(granted);
}

}  // namespace tandrel::platform
