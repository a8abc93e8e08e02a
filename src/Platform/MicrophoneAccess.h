#pragma once

#include <functional>

namespace tandrel {

// The platform's answer to "may this program record the microphone". On Linux the
// answer is whether the sound server lets the program in (a server that is not running
// refuses nothing); it is never undetermined there.
enum class RecordPermission : int { undetermined = 0, denied = 1, granted = 2 };

class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    virtual RecordPermission recordPermission() const = 0;
    // Asks the user (where the platform asks at all); the answer may come on any thread.
    virtual void requestRecordPermission(std::function<void(bool granted)> completion) = 0;
};

}  // namespace tandrel
