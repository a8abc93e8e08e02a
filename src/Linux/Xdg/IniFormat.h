#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The settings file in the standard INI format, read and written by QSettings: "key =
// value" with or without blanks around "=", quoted values, escapes and comments are
// read; other sections and keys are kept. The user-defaults keys live in [General].
using IniValues = std::map<std::string, std::string, std::less<>>;

// The [General] keys of the file; nothing when it is absent. A value QSettings reads
// as a list (commas outside quotes) reads as its items joined by ", ".
IniValues readIniFile(const std::filesystem::path& file);

// The file's text after `key` in [General] is set to `value`, or removed when none;
// the rest as QSettings writes it back. Uses a scratch file (0600) beside `file`.
// Throws tandrel::Error when it cannot be written.
std::string updatedIniText(const std::filesystem::path& file, std::string_view key,
                           const std::optional<std::string>& value);

// Strict readings of a stored text; anything else is "not of that type".
std::optional<long long> iniInteger(std::string_view text);
std::optional<double> iniReal(std::string_view text);
std::optional<bool> iniBoolean(std::string_view text);
std::string iniRealText(double value);

}  // namespace tandrel::platform
