#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::platform {

// Edits of the settings file's text that keep everything the user wrote: the file is
// standard INI in the dialect the platform's reader takes (";" comments, a logical line
// may go on inside quotes or after a trailing backslash, keys before any section and
// in [General] are the top-level keys, the last of a repeated key counts).

// `text` with the top-level `key` set to `value`, or removed when there is none. Only
// the entries of that key change: the one that counts gets the new value in place (the
// user's blanks around "=" and a comment after the value stay); other entries of the
// key go with their lines. A new key goes after the last entry of the last [General]
// section (or of the keys before any section; right after the header of a [General]
// without keys), else into a new [General] section at the end. New lines end as the file's first line does.
std::string iniTextSettingValue(std::string_view text, std::string_view key, const std::optional<std::string>& value);

// A UTF-8 string as an INI value that the reader reads back as exactly that string:
// control characters, quotes and backslashes escaped, quoted when it holds ";", ","
// or "=" or starts or ends with a blank, a leading "@" doubled.
std::string iniEncodedValue(std::string_view value);

// A key as an INI key: letters, digits, "_", "-" and "." as they are, "/" as "\",
// anything else %-escaped.
std::string iniEncodedKey(std::string_view key);

}  // namespace tandrel::platform
