/*
 * Sends each log message to the systemd journal, with the subsystem and category in fields of
 * their own, or to syslog when no journal socket is writable or the send fails. The constructor
 * checks the socket once, and write relies on that answer for every message. isEnabled accepts
 * every level, subsystem and category.
 */
#include "Linux/Posix/JournalSystemLog.h"

#include <syslog.h>
#include <unistd.h>
#include <string>

#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace tandrel::platform {

namespace {

// Any value outside the three listed levels falls through to LOG_INFO.
int priority(LogLevel level) {
    switch (level) {
        case LogLevel::error: return LOG_ERR;
        case LogLevel::info: return LOG_INFO;
        case LogLevel::debug: return LOG_DEBUG;
    }
    return LOG_INFO;
}

}  // namespace

JournalSystemLog::JournalSystemLog() : journalListens_(::access("/run/systemd/journal/socket", W_OK) == 0) {}

bool JournalSystemLog::isEnabled(LogLevel, std::string_view, std::string_view) const { return true; }

void JournalSystemLog::write(LogLevel level, std::string_view subsystem, std::string_view category,
                             std::string_view message) {
    // The views need not end in a null byte, but the C calls below read c_str(), so each one is
    // copied into a string first.
    const std::string text(message);
    const std::string system(subsystem);
    const std::string area(category);
    // The message is always an argument of "%s", never a format of its own.
    if (!journalListens_) {
        syslog(LOG_USER | priority(level), "%s", text.c_str());
        return;
    }
    int sent = sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority(level), "SYSLOG_IDENTIFIER=%s",
                               system.c_str(), "TANDREL_SUBSYSTEM=%s", system.c_str(), "TANDREL_CATEGORY=%s",
                               area.c_str(), nullptr);
    // A negative result means the journal refused the entry; the text still goes to syslog,
    // without the subsystem and category fields.
    if (sent < 0) syslog(LOG_USER | priority(level), "%s", text.c_str());
}

}  // namespace tandrel::platform
