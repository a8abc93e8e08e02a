#pragma once

#include <string>
#include <string_view>

#include "Platform/TemporaryFiles.h"
#include "Runtime/Clock.h"

namespace tandrel {

// The transcription diagnostics log: one line per event of a file transcription,
// appended to a file in the private temporary directory, never truncated.
class TranscriptionDiagnostics {
public:
    static constexpr const char* fileName = "Tandrel-transcription-diagnostics.log";

    TranscriptionDiagnostics(TemporaryFiles& files, const Clock& clock);

    // "[time] [runID] message\n". Appends of every instance in the process are
    // serialised by one lock; nothing is ever reported to the caller.
    void append(std::string_view runID, std::string_view message) noexcept;

    // The time as ISO 8601 in UTC to the second: "2024-05-01T12:00:00Z".
    static std::string formatTime(WallTime time);
    static std::string formatEntry(WallTime time, std::string_view runID, std::string_view message);
    // The debug form of a string: in double quotes; backslash before every double
    // quote, apostrophe and backslash; \0 \t \n \r; other non-printing characters as
    // \u{HEX}. Invalid UTF-8 stands as U+FFFD.
    static std::string quoted(std::string_view text);

private:
    TemporaryFiles& files_;
    const Clock& clock_;
};

}  // namespace tandrel
