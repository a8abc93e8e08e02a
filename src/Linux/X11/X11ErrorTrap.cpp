/*
 * Traps form a stack through the file-wide innermost pointer and the outer_ links. Each
 * constructor syncs, installs the static handler and becomes innermost, and each destructor syncs
 * and restores both, so traps must end in the reverse order they began. The handler records an
 * error in the innermost trap of the failing display. Errors of other displays go to the handler
 * saved by the outermost trap.
 */
#include "Linux/X11/X11ErrorTrap.h"

namespace tandrel::platform {

namespace {
X11ErrorTrap* innermost = nullptr;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display), outer_(innermost) {
    XSync(display_, False);  // earlier requests' errors are not ours to collect
    previous_ = XSetErrorHandler(&X11ErrorTrap::handle);
    innermost = this;
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(display_, False);
    innermost = outer_;
    XSetErrorHandler(previous_);
}

const std::vector<X11ErrorTrap::Failure>& X11ErrorTrap::sync() {
    XSync(display_, False);
    return failures_;
}

int X11ErrorTrap::handle(Display* display, XErrorEvent* error) {
    for (X11ErrorTrap* trap = innermost; trap; trap = trap->outer_) {
        if (trap->display_ == display) {
            trap->failures_.push_back({error->serial, error->error_code});
            return 0;
        }
    }
    // The outermost trap's saved handler is the one that was in force before any trap existed.
    X11ErrorTrap* outermost = innermost;
    while (outermost && outermost->outer_) outermost = outermost->outer_;
    if (outermost && outermost->previous_) return outermost->previous_(display, error);
    return 0;
}

}  // namespace tandrel::platform
