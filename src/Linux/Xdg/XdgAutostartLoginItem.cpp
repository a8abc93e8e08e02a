/*
 * Turns starting the program at login on and off by writing or deleting one desktop entry file
 * whose Exec line names the given executable. isEnabled reports whether that file exists as a
 * regular file. desktopEntry builds the entry text, passing the path through two layers of
 * escaping.
 */
#include "Linux/Xdg/XdgAutostartLoginItem.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Linux/Xdg/XdgPaths.h"
#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// An Exec argument: quoted, with the characters that quoting does not protect
// escaped, then escaped again as a desktop-entry string value; "%" is doubled.
std::string quotedExecArgument(const std::string& argument) {
    // Example: /a$b%c first becomes "/a\$b%c" with its quotes, then "/a\\$b%%c" as the string
    // value.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem() : XdgAutostartLoginItem(defaultLocation(), executablePath()) {}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path entryFile, std::filesystem::path executable)
    : entryFile_(std::move(entryFile)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostartLoginItem::defaultLocation() {
    return configHome() / "autostart" / "com.orvanta.Tandrel.desktop";
}

std::string XdgAutostartLoginItem::desktopEntry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tandrel\n"
           "Comment=Dictation into any text field\n"
           "Exec=" +
           quotedExecArgument(executable.string()) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostartLoginItem::isEnabled() const {
    struct stat info {};
    return ::stat(entryFile_.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void XdgAutostartLoginItem::enable() {
    auto program = executable_.string();
    // A relative or empty path is refused; it is empty when the executable's link could not be
    // read. A newline or carriage return is refused as well, since it would end the Exec line
    // early.
    if (!executable_.is_absolute() || program.find_first_of("\n\r") != std::string::npos) {
        throw Error("The program\u2019s location cannot be written to an autostart entry.");
    }
    auto folder = entryFile_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Directory creation reports failure through the error code, so it is turned into a thrown
    // Error here instead of letting the write fail later.
    if (error) throw Error("Could not create \u201C" + folder.string() + "\u201D: " + error.message());
    writeFileAtomically(entryFile_, desktopEntry(executable_), 0644);
}

void XdgAutostartLoginItem::disable() {
    // A missing entry counts as already disabled, so calling this twice does not throw.
    if (::unlink(entryFile_.c_str()) != 0 && errno != ENOENT) {
        throw Error("Could not remove \u201C" + entryFile_.string() + "\u201D: " + std::strerror(errno));
    }
}

}  // namespace tandrel::platform
