#pragma once

#include <functional>

namespace tandrel {

// Tells when the sound server can be used again after it stopped, was not running or
// did not answer. Main thread.
class SoundServerWatch {
public:
    virtual ~SoundServerWatch() = default;
    // Calls `available` once, on the main queue, as soon as the server answers; until
    // then the server is asked every little while, off the main thread. A new call
    // replaces the wait before it.
    virtual void whenAvailable(std::function<void()> available) = 0;
    // Ends the wait: `available` is not called afterwards.
    virtual void cancel() = 0;
};

}  // namespace tandrel
