/*
 * Sets or removes one key in the top-level block of an INI file's text and leaves every other line
 * as it was. `layoutOf` walks the logical lines that `readLine` splits off and decodes each key
 * with `decodedKey`, so an entry is found however it is escaped. It records the matching entries
 * and the place where a new key could go. `iniTextSettingValue` then edits from the end of the
 * text backwards. If nothing matched, it adds a line that `iniEncodedKey` and `iniEncodedValue`
 * escape the way the reader decodes them.
 */
#include "Linux/Xdg/IniText.h"

#include <algorithm>
#include <vector>

namespace tandrel::platform {

namespace {

// The UTF-8 byte order mark: scanning starts after it, and removing a line never cuts into it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Space plus tab, line feed, vertical tab, form feed and carriage return.
bool isTrimmedSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAsciiLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isTrimmedSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmedSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Only `text` is folded, so `lower` must already be lower case: "GENERAL" matches "general".
bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// No check is made for surrogates or range. Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
// 0xA9.
void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx is 1, 110xxxxx is 2,
        // 1110xxxx is 3 and 11110xxx is 4. A continuation byte or 0xF8 and above gives 0.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        // The stray byte becomes the code point of the same value, e.g. 0xFF becomes U+00FF, which
        // `iniEncodedKey` then writes as %FF.
        if (!valid) {
            points.push_back(lead);
            ++i;
            continue;
        }
        points.push_back(point);
        i += static_cast<std::size_t>(length);
    }
    return points;
}

std::optional<unsigned> hexValue(std::string_view digits) {
    unsigned value = 0;
    for (char c : digits) {
        if (!isHexDigit(c)) return std::nullopt;
        // (c | 0x20) lower-cases a letter, so both cases of A to F read alike.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

// A key as the reader names it: "\" is "/", %XX a Latin-1 character, %UXXXX a UTF-16 unit.
std::string decodedKey(std::string_view key) {
    std::string out;
    char32_t highSurrogate = 0;  // none
    // A high surrogate with no low one after it is written as its own code point rather than
    // dropped.
    auto flushSurrogate = [&] {
        if (highSurrogate != 0) appendUtf8(out, highSurrogate);
        highSurrogate = 0;
    };
    auto append = [&](char32_t unit) {
        // A pair joins into one code point: %UD83D%UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (highSurrogate != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
            highSurrogate = 0;
            return;
        }
        flushSurrogate();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate = unit;
        } else {
            appendUtf8(out, unit);
        }
    };
    for (std::size_t i = 0; i < key.size();) {
        if (key[i] == '\\') {
            append('/');
            ++i;
            continue;
        }
        // "%U" takes four hex digits and a plain "%" takes two. When they are cut short or not
        // hex, the "%" falls through and is kept as it stands.
        if (key[i] == '%' && i + 1 < key.size()) {
            std::size_t first = i + 1;
            std::size_t digits = 2;
            if (key[first] == 'U') {
                ++first;
                digits = 4;
            }
            if (first + digits <= key.size()) {
                if (auto unit = hexValue(key.substr(first, digits))) {
                    append(*unit);
                    i = first + digits;
                    continue;
                }
            }
        }
        auto lead = static_cast<unsigned char>(key[i]);
        if (lead < 0x80) {
            append(lead);
            ++i;
            continue;
        }
        // Multi-byte UTF-8 passes as it is.
        flushSurrogate();
        out += key[i++];
    }
    flushSurrogate();
    return out;
}

// One logical line of the file as the reader splits it: comments and empty lines are
// skipped, quotes and a trailing backslash carry a line over a line break, and ";"
// outside quotes ends it (the rest of that physical line is a comment).
struct LogicalLine {
    std::size_t start = 0;  // first character that is not a blank
    std::size_t end = 0;
    std::optional<std::size_t> equals;
};

// Returns the next logical line and moves `position` to the byte that ended it: a line break, a
// ";" or the end of the text. Returns none when only blanks and comments remain.
std::optional<LogicalLine> readLine(std::string_view text, std::size_t& position) {
    LogicalLine line;
    line.start = position;
    while (line.start < text.size() && isLineSpace(text[line.start])) ++line.start;
    bool inQuotes = false;
    std::size_t i = line.start;
    while (i < text.size()) {
        char c = text[i++];
        if (c == '=') {
            if (!inQuotes && !line.equals) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                // Stepping back leaves `position` on the line break, which the next call skips as
                // leading space.
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < text.size()) {
                char escaped = text[i++];
                if (i < text.size()) {
                    char after = text[i];
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n')) ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            // A ";" as the first character makes the whole physical line a comment. It and the
            // blank lines after it are skipped, and the logical line starts again after them.
            if (i == line.start + 1) {
                while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
                while (i < text.size() && isLineSpace(text[i])) ++i;
                line.start = i;
            } else if (!inQuotes) {
                // The line ends before the ";". The next call then begins on that ";" and skips
                // the rest of its physical line as a comment.
                --i;
                break;
            }
        }
    }
    position = i;
    line.end = i;
    if (line.end <= line.start) return std::nullopt;
    return line;
}

// Where the physical line holding `position` starts, and where the next one starts.
std::size_t physicalLineStart(std::string_view text, std::size_t position) {
    while (position > 0 && text[position - 1] != '\n' && text[position - 1] != '\r') --position;
    return position;
}

std::size_t nextPhysicalLine(std::string_view text, std::size_t position) {
    while (position < text.size() && text[position] != '\n' && text[position] != '\r') ++position;
    if (position < text.size() && text[position] == '\r') ++position;
    if (position < text.size() && text[position] == '\n') ++position;
    return position;
}

// Follows the file's first line break (CR LF, LF or a lone CR) and uses LF when there is none.
std::string lineEnding(std::string_view text) {
    auto newline = text.find_first_of("\r\n");
    if (newline == std::string_view::npos) return "\n";
    if (text[newline] == '\n') return "\n";
    return newline + 1 < text.size() && text[newline + 1] == '\n' ? "\r\n" : "\r";
}

struct KeyEntry {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t equals = 0;
};

// What the update needs to know about the file.
struct Layout {
    std::vector<KeyEntry> matches;        // the key's entries among the top-level keys, in order
    std::optional<std::size_t> newKeyAt;  // after the last entry of the last top-level block
};

// Keys before any section count as top-level. After that, only a section whose trimmed name is
// "general" in any case does. Its header alone sets `newKeyAt` just below it.
Layout layoutOf(std::string_view text, std::string_view key) {
    Layout layout;
    std::size_t position = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    bool topLevel = true;
    while (auto line = readLine(text, position)) {
        auto content = text.substr(line->start, line->end - line->start);
        // `content` is never empty: `readLine` returns only lines whose first character is not a
        // blank.
        if (content.front() == '[') {
            auto close = content.find(']');
            auto name =
                trimmed(content.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            topLevel = equalsIgnoringAsciiCase(name, "general");
            if (topLevel) layout.newKeyAt = nextPhysicalLine(text, line->end);
            continue;
        }
        if (!topLevel || !line->equals) continue;
        // Keys before any section are top-level too; new keys go there only when that
        // block holds keys already.
        layout.newKeyAt = nextPhysicalLine(text, line->end);
        // The text before "=" is trimmed and decoded, so "a\b" in the file matches the key "a/b".
        auto lineKey = trimmed(text.substr(line->start, *line->equals - line->start));
        if (decodedKey(lineKey) == key) {
            layout.matches.push_back({.start = line->start, .end = line->end, .equals = *line->equals});
        }
    }
    return layout;
}

}  // namespace

// Letters, digits, "_", "-" and "." stay, and "/" is written as "\". Other code points become %XX
// up to 0xFF, %UXXXX up to 0xFFFF and a surrogate pair beyond: U+20AC is %U20AC and U+1F600 is
// %UD83D%UDE00.
std::string iniEncodedKey(std::string_view key) {
    std::string out;
    auto appendHex = [&](unsigned value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
    };
    for (char32_t point : codePoints(key)) {
        if (point == '/') {
            out += '\\';
        } else if (point < 0x80 &&
                   (isAsciiLetterOrDigit(static_cast<char>(point)) || point == '_' || point == '-' || point == '.')) {
            out += static_cast<char>(point);
        } else if (point <= 0xFF) {
            out += '%';
            appendHex(point, 2);
        } else if (point <= 0xFFFF) {
            out += "%U";
            appendHex(point, 4);
        } else {
            out += "%U";
            appendHex(0xD800 + ((point - 0x10000) >> 10), 4);
            out += "%U";
            appendHex(0xDC00 + ((point - 0x10000) & 0x3FF), 4);
        }
    }
    return out;
}

std::string iniEncodedValue(std::string_view value) {
    // A leading "@" is doubled so that the reader does not take it as a type marker: "@x" is
    // stored as "@@x".
    std::string text = value.starts_with('@') ? "@" + std::string(value) : std::string(value);
    std::string out;
    bool needsQuotes = false;
    // After a \x or \0 escape the reader would take a following hex digit as part of it.
    bool escapeNextIfHexDigit = false;
    for (char c : text) {
        // Outside quotes, ";" would end the line and "," would make the value a list. Both force
        // quotes, and so does "=".
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // The flag stays set through a run of hex digits, so "\0" followed by "ab" becomes
        // \0\x61\x62 and no digit joins the escape before it.
        if (escapeNextIfHexDigit && isHexDigit(c)) {
            out += "\\x";
            out += kHexDigits[(c >> 4) & 0xF];
            // OR-ing 0x20 lower-cases A to F and leaves the digits, which already have that bit,
            // unchanged.
            out += static_cast<char>(kHexDigits[c & 0xF] | 0x20);  // lower case, as the reader expects either
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (c) {
            case '\0':
                out += "\\0";
                escapeNextIfHexDigit = true;
                break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            case '"':
            case '\\':
                out += '\\';
                out += c;
                break;
            default:
                // The remaining control bytes are written as \x with one or two digits, 0x1B as
                // \x1b and 0x01 as \x1. The next byte is then checked like after \0.
                if (static_cast<unsigned char>(c) <= 0x1F) {
                    out += "\\x";
                    if (c >= 0x10) out += kHexDigits[(c >> 4) & 0xF];
                    out += static_cast<char>(kHexDigits[c & 0xF] | 0x20);
                    escapeNextIfHexDigit = true;
                } else {
                    out += c;  // UTF-8 as it is
                }
        }
    }
    // Tabs are already escaped, so only a leading or trailing space could be trimmed away by the
    // reader; quotes keep it.
    if (needsQuotes || (!out.empty() && (out.front() == ' ' || out.back() == ' '))) out = '"' + out + '"';
    return out;
}

// An empty `value` removes every entry of the key from the top-level block.
std::string iniTextSettingValue(std::string_view text, std::string_view key, const std::optional<std::string>& value) {
    auto layout = layoutOf(text, key);
    std::string out(text);
    // Edits go from the end of the text backwards, so that earlier offsets stay valid.
    auto removeLines = [&](const KeyEntry& entry) {
        // Removal runs from the start of the entry's first physical line through the line break
        // after its end, continuation lines included. It never starts before the byte order mark.
        auto from = std::max(physicalLineStart(text, entry.start),
                             text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0);
        out.erase(from, nextPhysicalLine(text, entry.end) - from);
    };
    std::size_t kept = layout.matches.size();
    // When setting, the last entry is updated and earlier duplicates are removed. When removing,
    // `kept` equals the count, so no index matches it and all entries go.
    if (value && !layout.matches.empty()) kept = layout.matches.size() - 1;  // the one that counts
    for (std::size_t index = layout.matches.size(); index-- > 0;) {
        if (index != kept) {
            removeLines(layout.matches[index]);
            continue;
        }
        auto& entry = layout.matches[index];
        // Only the value between the blanks after "=" and the trailing blanks is replaced. A ";"
        // comment after it stays, since `entry.end` stops before the ";".
        auto valueStart = entry.equals + 1;
        while (valueStart < entry.end && isBlank(text[valueStart])) ++valueStart;
        auto valueEnd = entry.end;
        while (valueEnd > valueStart && isBlank(text[valueEnd - 1])) --valueEnd;
        out.replace(valueStart, valueEnd - valueStart, iniEncodedValue(*value));
    }
    if (!value || !layout.matches.empty()) return out;

    auto ending = lineEnding(text);
    auto entry = iniEncodedKey(key) + "=" + iniEncodedValue(*value);
    if (layout.newKeyAt) {
        auto at = *layout.newKeyAt;
        // If the last entry ends the text with no line break, the break goes in first: "a=1" plus
        // "b" becomes "a=1\nb=2".
        bool lineEnded = at > 0 && (text[at - 1] == '\n' || text[at - 1] == '\r');
        out.insert(at, lineEnded ? entry + ending : ending + entry);
        return out;
    }
    // With no top-level place, the text is ended with a line break and set apart by one blank line
    // unless it is empty or only the mark. "[Other]\nx=1" becomes
    // "[Other]\nx=1\n\n[General]\nkey=v\n".
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += ending;
    if (!out.empty() && out != kByteOrderMark) out += ending;
    out += "[General]" + ending + entry + ending;
    return out;
}

}  // namespace tandrel::platform
