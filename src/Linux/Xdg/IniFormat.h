#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The settings file: "key=value" lines under [General]. Values keep any text:
// backslash, line feed, carriage return and tab are escaped.
using IniValues = std::map<std::string, std::string, std::less<>>;

IniValues parseIni(std::string_view text);
std::string serializeIni(const IniValues& values);

// Strict readings of a stored text; anything else is "not of that type".
std::optional<long long> iniInteger(std::string_view text);
std::optional<double> iniReal(std::string_view text);
std::optional<bool> iniBoolean(std::string_view text);
std::string iniRealText(double value);

}  // namespace tandrel::platform
