#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The settings file in the standard INI format, read by QSettings: "key = value" with
// or without blanks around "=", quoted values, escapes and comments are read. Writes
// change only the lines of the keys written (IniText.h), so that comments,
// other sections and keys stay. The user-defaults keys live in [General].
using IniValues = std::map<std::string, std::string, std::less<>>;

// The [General] keys of the file; nothing when it is absent. A value QSettings reads
// as a list (commas outside quotes) reads as its items joined by ", ".
IniValues readIniFile(const std::filesystem::path& file);

// The file's text; empty when it does not exist. Throws tandrel::Error when it exists
// but cannot be read, so that a write never replaces what it could not see.
std::string readIniText(const std::filesystem::path& file);

// Strict readings of a stored text; anything else is "not of that type".
std::optional<long long> iniInteger(std::string_view text);
std::optional<double> iniReal(std::string_view text);
std::optional<bool> iniBoolean(std::string_view text);
std::string iniRealText(double value);

}  // namespace tandrel::platform
