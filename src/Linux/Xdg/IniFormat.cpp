#include "Linux/Xdg/IniFormat.h"

#include <QSettings>
#include <QStringList>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Runtime/Error.h"

namespace tandrel::platform {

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
