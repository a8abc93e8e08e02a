/*
 * Formats a wall time with ICU using a fixed pattern and locale, then wraps the timestamp into the
 * default recording file name.
 */
#include "Live/RecordingName.h"

#include <memory>

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace tandrel {

std::string recordingTimestamp(WallTime time, const std::string& timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    // en_US_POSIX: a fixed Gregorian calendar and ASCII digits.
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd HH.mm.ss"), icu::Locale("en_US_POSIX"), status);
    // If the formatter fails to build, the timestamp is empty and the file name becomes "Tandrel
    // Recording .m4a".
    if (U_FAILURE(status)) return {};
    if (!timeZone.empty()) {
        // The formatter takes ownership of the zone it adopts. Without this call it keeps ICU's
        // default zone.
        format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
    // ICU's UDate is a count of milliseconds, so the cast drops any finer part of the time.
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString formatted;
    format.format(static_cast<UDate>(milliseconds), formatted);
    std::string out;
    formatted.toUTF8String(out);
    return out;
}

std::string recordingFileName(WallTime time, const std::string& timeZone) {
    return "Tandrel Recording " + recordingTimestamp(time, timeZone) + ".m4a";
}

}  // namespace tandrel
