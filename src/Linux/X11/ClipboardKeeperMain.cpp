// tandrel-clipboard-keeper: keeps serving the text the program left on the X11
// CLIPBOARD after the program has ended, until another application takes the
// clipboard. The program starts it detached as it quits and writes the text to its
// standard input. Standard output gets one line once settled: "manager" when the
// desktop's clipboard manager runs (it saves the clipboard itself; nothing else is
// done) unless --without-manager is given, "ready" once the clipboard is ours, or
// "failed".
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "Linux/X11/X11ClipboardServer.h"

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::fclose(stdout);
}

// The display gone (the session ended): nothing left to serve.
int endWithTheDisplay(Display*) { std::_Exit(0); }

}  // namespace

int main(int argc, char* argv[]) {
    bool withoutManager = argc > 1 && std::strcmp(argv[1], "--without-manager") == 0;
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        say("failed");
        return 1;
    }
    XSetIOErrorHandler(endWithTheDisplay);
    if (!withoutManager && tandrel::platform::clipboardManagerRuns(display)) {
        say("manager");
        XCloseDisplay(display);
        return 0;
    }
    tandrel::platform::X11ClipboardServer server(display, std::move(text));
    if (!server.takeClipboard()) {
        say("failed");
        return 1;
    }
    say("ready");
    // Nothing of the program's terminal or pipes is held: a shell or a test that
    // waits for the program's output must not wait for the keeper too.
    int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO) ::close(devNull);
    }
    server.serve();
    XCloseDisplay(display);
    return 0;
}
