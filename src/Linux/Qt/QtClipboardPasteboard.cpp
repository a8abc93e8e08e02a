/*
 * Wraps Qt's CLIPBOARD selection for reading, writing and declaring types, and adds two
 * X11-specific parts. A native event filter, installed on the first observeTextRequests call,
 * reports each request for the clipboard's text with the requesting process. textRequested passes
 * that to every observer while this program owns the clipboard. startKeeper hands the current text
 * to a separate keeper program through pipes and waits briefly for it to say it has taken the
 * clipboard, so the text can outlive this process. A lifetime object lets subscriptions and the
 * observer loop tell whether the pasteboard still exists.
 */
#include "Linux/Qt/QtClipboardPasteboard.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Logging/Logger.h"

// The process environment, passed on unchanged to the keeper.
extern char** environ;

namespace tandrel::platform {

namespace {

// Null when no application object exists; the methods then do nothing or return none.
QClipboard* clipboard() { return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr; }

// Reads one line of at most a few bytes, waiting until `deadline`.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    char c;
    // At most 32 characters are read, one byte per read, so nothing past the newline is consumed.
    while (line.size() < 32) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // The remaining time is recomputed before each byte, so the whole line shares one
        // deadline; a timeout or poll error returns the line as read so far.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
        if (::read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

}  // namespace

// Sees the requests for the CLIPBOARD's text among the X11 events, before Qt answers
// them. Only the targets Qt answers with a text count: a paste often asks for others
// first (the list of targets, a toolkit's own format, "text/plain;charset=utf-8"),
// which Qt refuses, and then takes the text in a later request. Each request comes
// with the process of the application that asked, when its windows tell it.
class QtClipboardPasteboard::TextRequestFilter final : public QAbstractNativeEventFilter {
public:
    TextRequestFilter(xcb_connection_t* connection, std::function<void(std::optional<std::int32_t>)> requested)
        : connection_(connection), requested_(std::move(requested)) {
        // Atoms are interned once here, with blocking round trips, so the test per event is only
        // comparisons.
        clipboard_ = intern(connection, "CLIPBOARD");
        for (const char* name : {"UTF8_STRING", "TEXT", "COMPOUND_TEXT", "text/plain"}) {
            textTargets_.push_back(intern(connection, name));
        }
        textTargets_.push_back(XCB_ATOM_STRING);
        processProperty_ = intern(connection, "_NET_WM_PID");
        clientList_ = intern(connection, "_NET_CLIENT_LIST");
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // The resource mask marks the bits of an id that one client chooses; the remaining bits
        // identify the client.
        resourceMask_ = setup->resource_id_mask;
        root_ = xcb_setup_roots_iterator(setup).data->root;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit of response_type flags an event sent by another client; masking it matches
        // requests however they arrived.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
        auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        if (request->selection != clipboard_ ||
            std::find(textTargets_.begin(), textTargets_.end(), request->target) == textTargets_.end()) {
            return false;
        }
        requested_(processOf(request->requestor));
        // Returning false leaves the event to Qt, so observing never changes how the request is
        // answered.
        return false;  // Qt answers it
    }

private:
    // The process of the X client that made `window`. A toolkit asks for the clipboard
    // through a hidden window of its own, which seldom names its process: then the
    // client's top-level windows, which the window manager lists, do. A window's X
    // client is the part of its id that the server's resource mask leaves out.
    std::optional<std::int32_t> processOf(xcb_window_t window) {
        if (auto process = cardinal(window, processProperty_)) return process;
        // Reads up to 16384 32-bit items of the root window's client list in one request.
        auto cookie = xcb_get_property(connection_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, 16384);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        if (!reply) return std::nullopt;
        std::vector<xcb_window_t> sameClient;
        if (reply->format == 32) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i) {
                // Example: with mask 0x001FFFFF, window 0x04A00007 and top-level 0x04A0001C both
                // give 0x04A00000 and so belong to one client.
                if ((windows[i] & ~resourceMask_) == (window & ~resourceMask_)) sameClient.push_back(windows[i]);
            }
        }
        // xcb replies are allocated with malloc and owned by the caller, so they are released with
        // free.
        std::free(reply);
        for (auto topLevel : sameClient) {
            // The first top-level of that client that names a process wins.
            if (auto process = cardinal(topLevel, processProperty_)) return process;
        }
        return std::nullopt;
    }

    std::optional<std::int32_t> cardinal(xcb_window_t window, xcb_atom_t property) {
        auto cookie = xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        std::optional<std::int32_t> value;
        // Only a 32-bit property with at least one item is read; anything else, or no reply,
        // yields none.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
            std::uint32_t raw = 0;
            std::memcpy(&raw, xcb_get_property_value(reply), sizeof raw);
            value = static_cast<std::int32_t>(raw);
        }
        std::free(reply);
        return value;
    }

    static xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
        auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* connection_;
    std::function<void(std::optional<std::int32_t>)> requested_;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    std::vector<xcb_atom_t> textTargets_;
    xcb_atom_t processProperty_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    std::uint32_t resourceMask_ = 0;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

QtClipboardPasteboard::QtClipboardPasteboard(std::optional<std::filesystem::path> keeperProgram)
    : keeperProgram_(std::move(keeperProgram)) {}

QtClipboardPasteboard::~QtClipboardPasteboard() {
    // Ended before the filter is removed; the observer loop checks this lifetime after each
    // observer.
    lifetime_.end();
    // The filter is removed only while an application exists to remove it from.
    if (requestFilter_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(requestFilter_.get());
    }
}

Subscription QtClipboardPasteboard::observeTextRequests(std::function<void(std::optional<std::int32_t>)> observer) {
    if (!requestFilter_) {
        // The filter needs the X11 connection; without an X11 application, observers are still
        // stored but never called.
        auto* application = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (application && application->connection()) {
            requestFilter_ = std::make_unique<TextRequestFilter>(
                application->connection(),
                [this](std::optional<std::int32_t> requestingProcess) { textRequested(requestingProcess); });
            QCoreApplication::instance()->installNativeEventFilter(requestFilter_.get());
        }
    }
    const int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    return Subscription(lifetime_.guard([this, id] { observers_.erase(id); }));
}

void QtClipboardPasteboard::textRequested(std::optional<std::int32_t> requestingProcess) {
    QClipboard* board = clipboard();
    // Only requests answered from this program's own clipboard are reported.
    if (!board || !board->ownsClipboard()) return;
    auto watch = lifetime_.watch();
    // Observers are copied so that one can unsubscribe during the loop without disturbing the
    // iteration.
    auto observers = observers_;
    for (auto& [id, observer] : observers) {
        observer(requestingProcess);
        // An observer may destroy the pasteboard; the loop then stops without touching its
        // members.
        if (!watch.ownerAlive()) return;
    }
}

std::filesystem::path QtClipboardPasteboard::keeperBesideProgram() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "tandrel-clipboard-keeper";
}

void QtClipboardPasteboard::keepAfterExit() { startKeeper(false); }

void QtClipboardPasteboard::keepAfterAbruptExit() { startKeeper(true); }

void QtClipboardPasteboard::startKeeper(bool evenWithManager) {
    QClipboard* board = clipboard();
    // Nothing is started without a keeper program, without owning the clipboard, or without text
    // to keep.
    if (!board || !keeperProgram_ || !board->ownsClipboard()) return;
    const QMimeData* data = board->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText()) return;
    auto text = data->text().toStdString();
    Logger logger(LogCategory::app);

    int input[2], output[2];
    // O_CLOEXEC keeps these ends out of the keeper except as the two duplicated onto its stdin and
    // stdout.
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the end of ours (a terminal closed, a process group signalled)
    // does not end it; no signal of ours stays blocked in it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    std::string program = keeperProgram_->string();
    std::string option = "--without-manager";
    // The option is passed only for an abrupt exit; otherwise argv ends after the program name.
    char* argv[] = {program.data(), evenWithManager ? option.data() : nullptr, nullptr};
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno, and that number is what
    // strerror receives below.
    int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    if (failed != 0) {
        ::close(input[1]);
        ::close(output[0]);
        logger.error("Could not start the clipboard keeper: " + std::string(std::strerror(failed)));
        return;
    }
    // Ignored so that writing to a keeper that has already exited fails with an error instead of
    // ending this process.
    std::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < text.size()) {
        auto n = ::write(input[1], text.data() + written, text.size() - written);
        // A write interrupted by a signal is retried; any other failure stops writing with the
        // text partly sent.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(input[1]);
    // Closing the input marks the end of the text; the keeper's answer is then awaited for up to
    // three seconds.
    auto answer = readLine(output[0], std::chrono::steady_clock::now() + std::chrono::seconds(3));
    ::close(output[0]);
    // Only "ready" counts as taken; the keeper's pid is remembered.
    if (answer == "ready") {
        keeper_ = pid;
        logger.info("The clipboard is kept after exit by process " + std::to_string(pid));
        return;
    }
    // "manager" is an answer without an error log; any other line, or none, is logged.
    if (answer != "manager") logger.error("The clipboard keeper did not take the clipboard");
    // With no answer at all the keeper may still be running, so it is killed before being reaped;
    // with an answer it is only reaped.
    if (answer.empty()) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::optional<std::vector<std::string>> QtClipboardPasteboard::types() const {
    QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data) return std::nullopt;
    std::vector<std::string> formats;
    for (const QString& format : data->formats()) formats.push_back(format.toStdString());
    return formats;
}

std::optional<std::string> QtClipboardPasteboard::string() const {
    QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData(QClipboard::Clipboard) : nullptr;
    // None when the clipboard holds no text, which differs from an empty string.
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void QtClipboardPasteboard::clear() {
    if (QClipboard* board = clipboard()) board->clear(QClipboard::Clipboard);
}

void QtClipboardPasteboard::setString(std::string_view text) {
    if (QClipboard* board = clipboard()) {
        // The view is decoded as UTF-8 with its length, so it need not end in a NUL.
        board->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
    }
}

void QtClipboardPasteboard::declareTypes(const std::vector<std::string>& types) {
    QClipboard* board = clipboard();
    // An empty list leaves the clipboard as it is.
    if (!board || types.empty()) return;
    // Each type is declared with empty content; the clipboard takes ownership of the new
    // QMimeData.
    auto* data = new QMimeData;
    for (const auto& type : types) data->setData(QString::fromStdString(type), QByteArray());
    board->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace tandrel::platform
