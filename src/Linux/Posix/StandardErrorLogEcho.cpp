#include "Linux/Posix/StandardErrorLogEcho.h"

#include <cerrno>
#include <string>

namespace tandrel::platform {

void StandardErrorLogEcho::writeLine(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;  // a closed or full terminal must never stop the program
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace tandrel::platform
