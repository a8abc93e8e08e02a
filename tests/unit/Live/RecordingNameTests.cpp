/*
 * Checks that recording timestamps and file names use Gregorian dates with ASCII digits under
 * locales with other calendars or digits, and that the zone argument shifts the clock time.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include "Live/RecordingName.h"

using namespace tandrel;

TEST(RecordingName, GregorianWithAsciiDigitsWhateverTheLocale) {
    // 2025-03-07 14:05:09.750 UTC
    WallTime time{std::chrono::milliseconds(1741356309750LL)};
    // Saved so the default locale changed inside the loop can be put back at the end.
    auto saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    for (const char* locale : {"en_US", "ar_EG", "th_TH@calendar=buddhist", "fa_IR", "ja_JP@calendar=japanese"}) {
        icu::Locale::setDefault(icu::Locale(locale), status);
        EXPECT_EQ(recordingTimestamp(time, "UTC"), "2025-03-07 14.05.09") << locale;
        EXPECT_EQ(recordingFileName(time, "UTC"), "Tandrel Recording 2025-03-07 14.05.09.m4a") << locale;
    }
    icu::Locale::setDefault(saved, status);
    // Asia/Kolkata is UTC+5:30, so 14.05.09 UTC becomes 19.35.09, and the .750 seconds are dropped
    // here as well.
    EXPECT_EQ(recordingTimestamp(time, "Asia/Kolkata"), "2025-03-07 19.35.09");
}
