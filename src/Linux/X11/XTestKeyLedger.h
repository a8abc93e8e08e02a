#pragma once

#include <chrono>
#include <deque>

namespace tandrel::platform {

// The key events this program sent through XTest and whose raw events have not come
// back yet. XInput2 tells that an event came from the XTest device, but other
// programs type through that device too (on-screen keyboards, remote desktops):
// an XTest event is ours only when it is the one we sent. Main thread only; the
// synthesizer records, the event tap claims.
class XTestKeyLedger {
public:
    // Past this an event is taken to have been dropped by the server.
    static constexpr auto lifetime = std::chrono::seconds(2);

    void record(unsigned keycode, bool press);
    // True when the event is one we sent; it is then forgotten.
    bool claim(unsigned keycode, bool press);

private:
    struct Entry {
        unsigned keycode;
        bool press;
        std::chrono::steady_clock::time_point sent;
    };
    void forgetOld();

    std::deque<Entry> entries_;
};

}  // namespace tandrel::platform
