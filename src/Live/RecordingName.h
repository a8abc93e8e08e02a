#pragma once

#include <string>

#include "Runtime/Time.h"

namespace tandrel {

// "yyyy-MM-dd HH.mm.ss" in the Gregorian calendar with ASCII digits, whatever the
// user's locale, in the given time zone ("" for the system's).
std::string recordingTimestamp(WallTime time, const std::string& timeZone = "");

// The dated default name of a saved live recording: "Tandrel Recording <timestamp>.m4a".
std::string recordingFileName(WallTime time, const std::string& timeZone = "");

}  // namespace tandrel
