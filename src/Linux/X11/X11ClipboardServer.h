#pragma once

#include <X11/Xlib.h>

#include <string>

namespace tandrel::platform {

// Serves a text as the X11 CLIPBOARD from a window of its own connection: answers
// requests for TARGETS, UTF8_STRING, text/plain;charset=utf-8, TEXT and (for ASCII
// text) STRING until another client takes the clipboard. Texts too large for one
// property change are refused. One thread.
class X11ClipboardServer {
public:
    X11ClipboardServer(Display* display, std::string text);
    ~X11ClipboardServer();
    X11ClipboardServer(const X11ClipboardServer&) = delete;
    X11ClipboardServer& operator=(const X11ClipboardServer&) = delete;

    // Takes the clipboard with a real server time stamp; false when another client
    // holds it right after.
    bool takeClipboard();
    // Handles one event of the connection; false once the clipboard was taken away.
    bool handle(const XEvent& event);
    // Handles events until the clipboard is taken away or the connection ends.
    void serve();

    Window window() const { return window_; }

private:
    void answer(const XSelectionRequestEvent& request);
    bool convert(const XSelectionRequestEvent& request, Atom target, Atom property);

    Display* display_;
    std::string text_;
    Window window_;
    Atom clipboard_, targets_, utf8_, textPlainUtf8_, textAtom_, multiple_, timestamp_;
    Time ownedSince_ = CurrentTime;
};

// The X11 CLIPBOARD_MANAGER selection has an owner: the desktop's clipboard manager,
// which saves the clipboard of a program that ends.
bool clipboardManagerRuns(Display* display);

}  // namespace tandrel::platform
