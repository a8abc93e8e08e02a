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

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

IniValues readIniFile(const std::filesystem::path& file) {
    IniValues values;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return values;
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    for (const auto& key : settings.childKeys()) {
        auto value = settings.value(key);
        QString text =
            value.metaType().id() == QMetaType::QStringList ? value.toStringList().join(", ") : value.toString();
        values[key.toStdString()] = text.toStdString();
    }
    return values;
}

std::string updatedIniText(const std::filesystem::path& file, std::string_view key,
                           const std::optional<std::string>& value) {
    // QSettings writes only to a path of its own: it edits a private copy, whose text
    // then replaces the file atomically (the caller's part).
    auto scratchTemplate = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> scratchName(scratchTemplate.begin(), scratchTemplate.end());
    scratchName.push_back('\0');
    int fd = ::mkostemp(scratchName.data(), O_CLOEXEC);  // 0600
    if (fd < 0) throw Error("Could not write the settings beside " + file.string() + ": " + std::strerror(errno));
    std::filesystem::path scratch(scratchName.data());
    auto original = readAll(file);
    bool written = ::write(fd, original.data(), original.size()) == static_cast<ssize_t>(original.size());
    ::close(fd);
    std::string text;
    QSettings::Status status = QSettings::AccessError;
    if (written) {
        QSettings settings(QString::fromStdString(scratch.string()), QSettings::IniFormat);
        if (value) {
            settings.setValue(toQString(key), toQString(*value));
        } else {
            settings.remove(toQString(key));
        }
        settings.sync();
        status = settings.status();
        text = readAll(scratch);
    }
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
    if (status != QSettings::NoError) throw Error("Could not write the settings file " + file.string());
    return text;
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
