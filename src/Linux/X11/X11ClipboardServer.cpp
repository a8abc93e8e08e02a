/*
 * Serves one fixed text as owner of the CLIPBOARD selection from a 1x1 window that is never
 * mapped. The call order is construction, then takeClipboard, then serve. takeClipboard takes a
 * server timestamp first and then claims ownership. serve answers selection requests until
 * CLIPBOARD is lost. Conversion offers TARGETS, TIMESTAMP, UTF8_STRING, text/plain;charset=utf-8
 * and TEXT, plus STRING only when the text is ASCII.
 */
#include "Linux/X11/X11ClipboardServer.h"

#include <X11/Xatom.h>

#include <utility>

namespace tandrel::platform {

namespace {

// STRING is Latin-1 in X, so any byte of 0x80 or above rules it out; UTF-8 text is never sent
// under that type.
bool isAscii(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool clipboardManagerRuns(Display* display) {
    // Any owner of the CLIPBOARD_MANAGER selection counts as a running manager.
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False)) != None;
}

X11ClipboardServer::X11ClipboardServer(Display* display, std::string text) : display_(display), text_(std::move(text)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // Property events are needed by takeClipboard to learn the server's time.
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    textPlainUtf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    textAtom_ = XInternAtom(display_, "TEXT", False);
    multiple_ = XInternAtom(display_, "MULTIPLE", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
}

X11ClipboardServer::~X11ClipboardServer() { XDestroyWindow(display_, window_); }

bool X11ClipboardServer::takeClipboard() {
    // A selection owned since CurrentTime is refused by careful clients: take the
    // server's time from a property change on the window first.
    Atom stamp = XInternAtom(display_, "_TANDREL_TIMESTAMP", False);
    XChangeProperty(display_, window_, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent event;
    // Blocks until the PropertyNotify for this change arrives; its time is the server's current
    // time.
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    ownedSince_ = event.xproperty.time;
    XSetSelectionOwner(display_, clipboard_, window_, ownedSince_);
    // Ownership is confirmed by reading it back; the call fails if the window is not the owner.
    return XGetSelectionOwner(display_, clipboard_) == window_;
}

void X11ClipboardServer::serve() {
    XEvent event;
    for (;;) {
        XNextEvent(display_, &event);
        if (!handle(event)) return;
    }
}

bool X11ClipboardServer::handle(const XEvent& event) {
    if (event.type == SelectionClear && event.xselectionclear.window == window_ &&
        event.xselectionclear.selection == clipboard_) {
        // Losing CLIPBOARD to another owner ends the serving loop.
        return false;
    }
    if (event.type == SelectionRequest && event.xselectionrequest.owner == window_) answer(event.xselectionrequest);
    return true;
}

void X11ClipboardServer::answer(const XSelectionRequestEvent& request) {
    // Obsolete clients give no property: the target names it.
    Atom property = request.property == None ? request.target : request.property;
    // MULTIPLE is refused, and so is any request stamped before ownership: with ownedSince_ 5000,
    // a request at 4990 gets None, while CurrentTime is accepted.
    bool converted = request.selection == clipboard_ && request.target != multiple_ &&
                     (request.time == CurrentTime || request.time >= ownedSince_) &&
                     convert(request, request.target, property);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    // A property of None tells the requestor its request was refused.
    reply.xselection.property = converted ? property : None;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
}

bool X11ClipboardServer::convert(const XSelectionRequestEvent& request, Atom target, Atom property) {
    if (target == targets_) {
        Atom offered[] = {targets_, timestamp_, utf8_, textPlainUtf8_, textAtom_, XA_STRING};
        // STRING is last in the list, so a count of 5 drops only it for non-ASCII text.
        int count = isAscii(text_) ? 6 : 5;
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), count);
        return true;
    }
    if (target == timestamp_) {
        // Xlib takes format-32 property data as longs, whatever the width of long.
        long stamp = static_cast<long>(ownedSince_);
        XChangeProperty(display_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&stamp), 1);
        return true;
    }
    Atom type;
    if (target == utf8_ || target == textPlainUtf8_ || target == textAtom_) {
        // TEXT is answered as UTF8_STRING; the property's type tells the requestor which encoding
        // it got.
        type = target == textAtom_ ? utf8_ : target;
    } else if (target == XA_STRING && isAscii(text_)) {
        type = XA_STRING;
    } else {
        return false;
    }
    // One request carries at most the server's maximum request length (4-byte units).
    long limit = XExtendedMaxRequestSize(display_);
    if (limit == 0) limit = XMaxRequestSize(display_);
    // A limit of 262144 units allows 1048576 bytes; minus 1024 of headroom, any text over 1047552
    // bytes is refused.
    if (static_cast<long>(text_.size()) > limit * 4 - 1024) return false;
    XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
    return true;
}

}  // namespace tandrel::platform
