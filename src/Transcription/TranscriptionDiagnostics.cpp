/*
 * An append-only diagnostics log for file transcriptions, written through TemporaryFiles with
 * times from the injected Clock. append builds a line with formatEntry, which uses formatTime, and
 * writes it while holding one process-wide mutex shared by every instance, so lines from
 * concurrent runs stay whole. quoted gives a one-line escaped form of arbitrary text for use
 * inside log messages.
 */
#include "Transcription/TranscriptionDiagnostics.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tandrel {

namespace {

// A function-local static, so all instances share one lock that is created on first use.
std::mutex& diagnosticsLock() {
    static std::mutex lock;
    return lock;
}

// Control, format, line and paragraph separator, surrogate, private-use and unassigned code points
// are escaped rather than written raw.
bool isNonPrinting(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED: return true;
        default: return false;
    }
}

void appendUtf8(std::string& out, UChar32 c) {
    icu::UnicodeString single(c);
    single.toUTF8String(out);
}

}  // namespace

TranscriptionDiagnostics::TranscriptionDiagnostics(TemporaryFiles& files, const Clock& clock)
    : files_(files), clock_(clock) {}

std::string TranscriptionDiagnostics::formatTime(WallTime time) {
    // Floors to whole seconds before conversion, so 12:00:00.9 is written as 12:00:00.
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// For example "[2024-05-01T12:00:00Z] [run] END" followed by a newline.
std::string TranscriptionDiagnostics::formatEntry(WallTime time, std::string_view runID, std::string_view message) {
    std::string line = "[";
    line += formatTime(time);
    line += "] [";
    line += runID;
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

std::string TranscriptionDiagnostics::quoted(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out = "\"";
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        UChar32 c = unicode.char32At(i);
        switch (c) {
            case 0: out += "\\0"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\'': out += "\\'"; break;
            case '\\': out += "\\\\"; break;
            default:
                if (isNonPrinting(c)) {
                    char escape[16];
                    std::snprintf(escape, sizeof escape, "\\u{%X}", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    appendUtf8(out, c);
                }
        }
    }
    out += '"';
    return out;
}

// The clock is read and the file opened, written and closed all while the lock is held. Any
// exception, including failure to open, is swallowed, so a log failure drops that line and nothing
// else.
void TranscriptionDiagnostics::append(std::string_view runID, std::string_view message) noexcept {
    try {
        std::lock_guard lock(diagnosticsLock());
        auto line = formatEntry(clock_.now(), runID, message);
        auto file = files_.openForAppend(fileName);
        file->write(std::as_bytes(std::span(line.data(), line.size())));
        file->close();
    } catch (...) {
        // The log never disturbs a transcription.
    }
}

}  // namespace tandrel
