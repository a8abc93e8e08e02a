#include "Linux/Xdg/IniFormat.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSettings>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "Runtime/Error.h"

namespace tandrel::platform {

namespace {

// A private copy of `text` beside `file` (0600), removed with the object.
class ScratchCopy {
public:
    ScratchCopy(const std::filesystem::path& file, const std::string& text) {
        auto pattern = (file.parent_path() / ("." + file.filename().string() + ".read-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throw Error("Could not read the settings beside " + file.string() + ": " + std::strerror(errno));
        path_ = name.data();
        bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            ::unlink(path_.c_str());
            throw Error("Could not read the settings beside " + file.string());
        }
    }
    ~ScratchCopy() { ::unlink(path_.c_str()); }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

IniValues readIniFile(const std::filesystem::path& file) {
    IniValues values;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return values;
    // QSettings keeps what it parsed per path and parses again only when the file's size
    // or millisecond time stamp changed: a value rewritten at the same length within the
    // same millisecond would read as the old one. It parses a copy at a path of its own,
    // or the file itself where no copy can be made beside it (a read-only folder).
    std::optional<ScratchCopy> copy;
    try {
        copy.emplace(file, readIniText(file));
    } catch (const Error&) {
    }
    const auto& parsed = copy ? copy->path() : file;
    QSettings settings(QString::fromStdString(parsed.string()), QSettings::IniFormat);
    for (const auto& key : settings.childKeys()) {
        auto value = settings.value(key);
        QString text =
            value.metaType().id() == QMetaType::QStringList ? value.toStringList().join(", ") : value.toString();
        values[key.toStdString()] = text.toStdString();
    }
    return values;
}

std::string readIniText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        int openError = errno;
        std::error_code error;
        if (!std::filesystem::exists(file, error) && !error) return {};
        throw Error("Could not read the settings file " + file.string() + ": " + std::strerror(openError));
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Error("Could not read the settings file " + file.string());
    return text.str();
}

std::optional<long long> iniInteger(std::string_view text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> iniReal(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<bool> iniBoolean(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::string iniRealText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

}  // namespace tandrel::platform
