#include "Assistant/CodexErrorOutput.h"

#include <vector>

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
    auto plain = withoutColours(text);
    std::string redacted;
    redacted.reserve(plain.size());
    std::size_t position = 0;
    while (position < plain.size()) {
        auto http = plain.find("http", position);
        if (http == std::string::npos) break;
        auto scheme = plain.find("://", http);
        bool isAddress =
            scheme != std::string::npos && (scheme == http + 4 || (scheme == http + 5 && plain[http + 4] == 's'));
        if (!isAddress) {
            redacted.append(plain, position, http + 4 - position);
            position = http + 4;
            continue;
        }
        auto end = plain.find_first_of(" \t\r\n\"'<>`)]", scheme);
        if (end == std::string::npos) end = plain.size();
        auto query = plain.find_first_of("?#", scheme);
        redacted.append(plain, position, (query < end ? query : end) - position);
        if (query < end) redacted += "?\u2026";
        position = end;
    }
    redacted.append(plain, position);
    return redacted;
}

std::optional<std::string> lastMeaningfulErrorLine(std::string_view errorOutput) {
    auto plain = redactedForLog(errorOutput);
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
