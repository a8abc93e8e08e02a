#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace tandrel::platform {

// Collects the X errors of one display while it lives, instead of Xlib's default
// handler, which ends the process. Errors of other displays go to the previous
// handler. Main thread only; the destructor waits for the server's answers first.
class X11ErrorTrap {
public:
    struct Failure {
        unsigned long serial;
        unsigned char errorCode;
    };

    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for every answer to the requests made so far and returns their errors.
    const std::vector<Failure>& sync();

private:
    static int handle(Display* display, XErrorEvent* error);

    Display* display_;
    int (*previous_)(Display*, XErrorEvent*);
    X11ErrorTrap* outer_;
    std::vector<Failure> failures_;
};

}  // namespace tandrel::platform
