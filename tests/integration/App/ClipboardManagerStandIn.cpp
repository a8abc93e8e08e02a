// A desktop clipboard manager as far as the X11 CLIPBOARD_MANAGER protocol goes: it
// owns CLIPBOARD_MANAGER, and when the clipboard's owner asks it to SAVE_TARGETS it
// fetches the clipboard's text and serves it from then on. Prints "ready" once it
// owns the manager selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Linux/X11/X11ClipboardServer.h"

using tandrel::platform::X11ClipboardServer;

namespace {

// Appends zero bytes to a property of our own window to get a PropertyNotify, whose timestamp is
// the server's current time; XSetSelectionOwner is then given a real time instead of CurrentTime.
// PropertyChangeMask must already be selected on the window, otherwise XWindowEvent never returns.
Time serverTime(Display* display, Window window) {
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display, window, PropertyChangeMask, &event);
    return event.xproperty.time;
}

// Asks the clipboard's owner to convert its content to UTF8_STRING into _STANDIN_SAVED on our
// window, then blocks until the matching SelectionNotify. A refusal (property None) yields an
// empty string.
std::string fetchClipboardText(Display* display, Window window, Time time) {
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom property = XInternAtom(display, "_STANDIN_SAVED", False);
    XConvertSelection(display, clipboard, utf8, property, window, time);
    XEvent event;
    // Any other event that arrives while waiting is consumed and dropped here.
    do {
        XNextEvent(display, &event);
    } while (event.type != SelectionNotify || event.xselection.requestor != window);
    if (event.xselection.property == None) return {};
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Delete is True, so the property is removed once read and does not linger on the window.
    XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    XSetSelectionOwner(display, manager, window, serverTime(display, window));
    // Another program already holds CLIPBOARD_MANAGER, so this one never prints "ready" and exits
    // with 1.
    if (XGetSelectionOwner(display, manager) != window) return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    std::unique_ptr<X11ClipboardServer> saved;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // Once a text is saved, every event goes to the server first, so it can answer requests
        // for the clipboard it now owns.
        if (saved) saved->handle(event);
        // The rest of the loop handles only selection requests addressed to the manager window.
        if (event.type != SelectionRequest || event.xselectionrequest.owner != window) continue;
        auto request = event.xselectionrequest;
        bool done = false;
        // Only SAVE_TARGETS on CLIPBOARD_MANAGER saves anything. Any other request is refused
        // below because done stays false.
        if (request.selection == manager && request.target == saveTargets) {
            auto text = fetchClipboardText(display, window, request.time);
            // A later save replaces the server, and with it the text saved before.
            saved = std::make_unique<X11ClipboardServer>(display, text);
            done = saved->takeClipboard();
        }
        // The requester learns the outcome from the property: its own property name on success,
        // None on failure.
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = done ? request.property : None;
        reply.xselection.time = request.time;
        XSendEvent(display, request.requestor, False, NoEventMask, &reply);
        XFlush(display);
    }
}
