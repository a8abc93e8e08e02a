#include "Assistant/CodexErrorOutput.h"

#include <algorithm>
#include <vector>

#include "Platform/ChildProcess.h"
#include "Transcription/TranscriptText.h"

namespace tandrel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// "\x1b[" parameters and one final byte; other escapes lose only their ESC.
std::string withoutColours(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b') {
            plain += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
        }
    }
    return plain;
}

bool isSchemeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < part.size() && lowered(text[i + j]) == part[j]) ++j;
        if (j == part.size()) return true;
    }
    return false;
}

// In every "scheme://" address: the user and password before "@" and the query and
// fragment become "…" (sign-in codes, proxy passwords).
std::string withoutAddressSecrets(const std::string& text) {
    std::string redacted;
    redacted.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        auto separator = text.find("://", position);
        if (separator == std::string::npos) break;
        auto start = separator;
        while (start > position && isSchemeCharacter(text[start - 1])) --start;
        if (start == separator) {
            redacted.append(text, position, separator + 3 - position);
            position = separator + 3;
            continue;
        }
        auto end = text.find_first_of(" \t\r\n\"'<>`)]", separator + 3);
        if (end == std::string::npos) end = text.size();
        auto authorityEnd = std::min(text.find_first_of("/?#", separator + 3), end);
        auto at = text.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
        redacted.append(text, position, separator + 3 - position);
        auto host = separator + 3;
        if (at != std::string::npos && at >= separator + 3 && at < authorityEnd) {
            redacted += "\u2026";
            host = at;
        }
        auto query = std::min(text.find_first_of("?#", host), end);
        redacted.append(text, host, query - host);
        if (query < end) redacted += "?\u2026";
        position = end;
    }
    redacted.append(text, position);
    return redacted;
}

struct PemMarker {
    std::size_t start = std::string::npos;  // of its dashes
    std::size_t end = std::string::npos;    // after its closing dashes
};

// The next "-----BEGIN … PRIVATE …-----" (or END) line from `from`: any private key's
// armour (PKCS #8, RSA, EC, OpenSSH, encrypted, PGP), whatever breaks its lines.
PemMarker nextPrivateKeyMarker(const std::string& text, std::string_view marker, std::size_t from) {
    constexpr std::string_view dashes = "-----";
    while (true) {
        auto start = text.find(marker, from);
        if (start == std::string::npos) return {};
        auto labelStart = start + marker.size();
        auto labelEnd = text.find(dashes, labelStart);
        auto label =
            std::string_view(text).substr(labelStart, labelEnd == std::string::npos ? 0 : labelEnd - labelStart);
        bool isLabel = labelEnd != std::string::npos && std::all_of(label.begin(), label.end(), [](char c) {
                           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
                       });
        if (isLabel && label.find("PRIVATE") != std::string_view::npos)
            return {.start = start, .end = labelEnd + dashes.size()};
        from = start + marker.size();
    }
}

// Each private key block keeps its BEGIN and END markers around "…". A block cut off by
// the end of the text runs to its end; an END without its BEGIN ends a block whose
// start was cut off (a tail that starts inside it), so all before it is key.
std::string withoutPrivateKeys(const std::string& text) {
    std::string redacted;
    std::size_t position = 0;
    while (position < text.size()) {
        auto begin = nextPrivateKeyMarker(text, "-----BEGIN ", position);
        auto end = nextPrivateKeyMarker(text, "-----END ", position);
        if (begin.start == std::string::npos && end.start == std::string::npos) break;
        if (end.start < begin.start) {
            redacted += "\u2026";
            redacted.append(text, end.start, end.end - end.start);
            position = end.end;
            continue;
        }
        redacted.append(text, position, begin.end - position);
        redacted += "\u2026";
        end = nextPrivateKeyMarker(text, "-----END ", begin.end);
        if (end.start == std::string::npos) return redacted;
        redacted.append(text, end.start, end.end - end.start);
        position = end.end;
    }
    redacted.append(text, std::min(position, text.size()));
    return redacted;
}

// "Bearer <token>" (any case) keeps only its word; a short word after it is prose.
std::string withoutBearerTokens(const std::string& text) {
    std::string redacted;
    redacted.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool wordStart = i == 0 || !isNameCharacter(text[i - 1]);
        if (wordStart && i + 6 < text.size() && containsIgnoringCase(std::string_view(text).substr(i, 6), "bearer") &&
            isBlank(text[i + 6])) {
            auto value = i + 6;
            while (value < text.size() && isBlank(text[value])) ++value;
            auto end = value;
            while (end < text.size() && !isBlank(text[end]) && text[end] != '\n' && text[end] != '"' &&
                   text[end] != '\'' && text[end] != '\\' && text[end] != ',')
                ++end;
            if (end >= value + 8) {  // a token, not a word
                redacted.append(text, i, value - i);
                redacted += "\u2026";
                i = end;
                continue;
            }
        }
        redacted += text[i++];
    }
    return redacted;
}

// A quote as it stands in the text: " or ', or, inside an escaped JSON string, \".
std::size_t quoteLength(std::string_view text, std::size_t at) {
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) return 1;
    if (at + 1 < text.size() && text[at] == '\\' && text[at + 1] == '"') return 2;
    return 0;
}

// A word of a sentence: lower-case letters (any non-ASCII byte counts as one), maybe
// after a capital and before a punctuation mark, ending at a blank or the line's end.
// Returns where it ends.
std::optional<std::size_t> proseWordEnd(std::string_view text, std::size_t at) {
    auto end = at;
    while (end < text.size()) {
        auto c = static_cast<unsigned char>(text[end]);
        bool letter = (c >= 'a' && c <= 'z') || c >= 0x80 || (end == at && c >= 'A' && c <= 'Z');
        if (!letter) break;
        ++end;
    }
    if (end == at) return std::nullopt;
    if (end < text.size() && std::string_view(".,;:!?").find(text[end]) != std::string_view::npos) ++end;
    if (end < text.size() && !isBlank(text[end]) && text[end] != '\n') return std::nullopt;
    return end;
}

// "credentials: No such file or directory" is a sentence, not a value: two words of
// prose. A secret seldom looks so: one of letters alone has capitals inside.
bool startsProse(std::string_view text, std::size_t at) {
    auto first = proseWordEnd(text, at);
    if (!first || *first >= text.size() || !isBlank(text[*first])) return false;
    auto second = *first;
    while (second < text.size() && isBlank(text[second])) ++second;
    return proseWordEnd(text, second).has_value();
}

bool isSecretName(std::string_view name) {
    for (std::string_view part :
         {"token", "secret", "password", "passwd", "passphrase", "credential", "private_key", "private-key",
          "privatekey", "api_key", "api-key", "apikey", "authorization", "bearer", "verifier", "cookie"}) {
        if (containsIgnoringCase(name, part)) return true;
    }
    return false;
}

// The value of every field or parameter named like a secret ("access_token": "…",
// refresh_token=…, Authorization: …): quoted values up to their closing quote, whatever
// they hold, also in a wrapper (Some("…")); an authorization or cookie header's value
// up to the end of its line (a cookie header's "; " separates more cookies, not the end
// of the secret); other values up to a separator, unless prose follows the colon
// ("failed to load credentials: No such file or directory").
std::string withoutSecretFields(const std::string& text) {
    std::string redacted;
    redacted.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isNameCharacter(text[i]) || (i > 0 && isNameCharacter(text[i - 1]))) {
            redacted += text[i++];
            continue;
        }
        auto nameEnd = i;
        while (nameEnd < text.size() && isNameCharacter(text[nameEnd])) ++nameEnd;
        auto name = std::string_view(text).substr(i, nameEnd - i);
        redacted.append(text, i, nameEnd - i);
        i = nameEnd;
        if (!isSecretName(name)) continue;
        auto cursor = i + quoteLength(text, i);
        while (cursor < text.size() && isBlank(text[cursor])) ++cursor;
        if (cursor >= text.size() || (text[cursor] != ':' && text[cursor] != '=')) continue;
        bool afterColon = text[cursor] == ':';
        ++cursor;
        while (cursor < text.size() && isBlank(text[cursor])) ++cursor;
        auto wrapperEnd = cursor;
        while (wrapperEnd < text.size() && isNameCharacter(text[wrapperEnd])) ++wrapperEnd;
        if (wrapperEnd > cursor && wrapperEnd < text.size() && text[wrapperEnd] == '(' &&
            quoteLength(text, wrapperEnd + 1) > 0)
            cursor = wrapperEnd + 1;
        auto quote = quoteLength(text, cursor);
        std::size_t valueStart = cursor + quote;
        std::size_t valueEnd = valueStart;
        if (quote > 0) {
            auto closing = text[cursor];
            while (valueEnd < text.size() && text[valueEnd] != '\n' &&
                   !(quoteLength(text, valueEnd) == quote && text[valueEnd] == closing)) {
                valueEnd += text[valueEnd] == '\\' && quote == 1 && valueEnd + 1 < text.size() ? 2 : 1;
            }
            valueEnd = std::min(valueEnd, text.size());
        } else if (containsIgnoringCase(name, "authorization") || containsIgnoringCase(name, "cookie")) {
            valueEnd = std::min(text.find('\n', valueStart), text.size());
        } else if (afterColon && startsProse(text, valueStart)) {
            continue;
        } else {
            while (valueEnd < text.size() && !isBlank(text[valueEnd]) && text[valueEnd] != '\n' &&
                   std::string_view(",;&}])'\"").find(text[valueEnd]) == std::string_view::npos)
                ++valueEnd;
        }
        if (valueEnd == valueStart) continue;
        redacted.append(text, i, valueStart - i);
        redacted += "\u2026";
        i = valueEnd;
    }
    return redacted;
}

bool startsWithWord(std::string_view text, std::string_view word) {
    return text.substr(0, word.size()) == word && (text.size() == word.size() || isBlank(text[word.size()]));
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    return text;
}

// "2026-12-15T08:50:31.854997Z ERROR codex_core::x: message" → "message".
std::string_view withoutLogPrefix(std::string_view line) {
    line = skipBlanks(line);
    if (line.size() > 10 && line[4] == '-' && line[7] == '-' && (line[10] == 'T' || line[10] == ' ')) {
        auto end = line.find_first_of(" \t", 11);
        line = end == std::string_view::npos ? std::string_view{} : skipBlanks(line.substr(end));
    }
    for (std::string_view level : {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"}) {
        if (startsWithWord(line, level)) {
            line = skipBlanks(line.substr(level.size()));
            break;
        }
    }
    // A source path ("codex_app_server::outgoing:") before the message.
    auto colon = line.find(": ");
    if (colon != std::string_view::npos && colon > 0) {
        auto source = line.substr(0, colon);
        bool isSourcePath = source.find("::") != std::string_view::npos || source.find('_') != std::string_view::npos;
        for (char c : source) {
            if (!(c == '_' || c == ':' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) isSourcePath = false;
        }
        if (isSourcePath) line = skipBlanks(line.substr(colon + 2));
    }
    return line;
}

std::string cutAtCharacterBoundary(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit - 3;  // room for the ellipsis
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    return text + "\u2026";
}

}  // namespace

std::string redactedForLog(std::string_view text) {
    return withoutSecretFields(withoutBearerTokens(withoutAddressSecrets(withoutPrivateKeys(withoutColours(text)))));
}

std::string_view withoutCutFirstLine(std::string_view errorTail) {
    if (errorTail.size() < ChildProcess::errorTailLimit) return errorTail;
    auto lineEnd = errorTail.find('\n');
    return lineEnd == std::string_view::npos ? std::string_view{} : errorTail.substr(lineEnd + 1);
}

std::string redactedErrorTailForLog(std::string_view errorTail) {
    return redactedForLog(trimmingWhitespace(withoutCutFirstLine(errorTail)));
}

std::optional<std::string> lastMeaningfulErrorLine(std::string_view errorTail) {
    auto plain = redactedForLog(withoutCutFirstLine(errorTail));
    std::string_view rest(plain);
    while (!rest.empty()) {
        auto start = rest.rfind('\n', rest.size() - 1);
        auto line = start == std::string_view::npos ? rest : rest.substr(start + 1);
        rest = start == std::string_view::npos ? std::string_view{} : rest.substr(0, start);
        auto message = trimmingWhitespace(withoutLogPrefix(line));
        if (!message.empty()) return cutAtCharacterBoundary(std::move(message), codexErrorLineLimit);
    }
    return std::nullopt;
}

}  // namespace tandrel
