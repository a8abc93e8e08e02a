// A program that leaves a text on the clipboard as it exits, as the application does:
// `clipboard_exit_probe TEXT` prints the keeper's process id, or "none", then ends.
#include <QApplication>
#include <cstdio>

#include "Linux/Qt/QtClipboardPasteboard.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc < 2) return 2;
    tandrel::platform::QtClipboardPasteboard pasteboard(std::filesystem::path(KEEPER));
    pasteboard.setString(argv[1]);
    QApplication::processEvents();
    pasteboard.keepAfterExit();
    if (auto keeper = pasteboard.keeperProcess()) {
        std::printf("%d\n", static_cast<int>(*keeper));
    } else {
        std::printf("none\n");
    }
    std::fflush(stdout);
    return 0;  // the application object goes: Qt hands the clipboard to a manager
}
