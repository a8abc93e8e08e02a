#pragma once

#include "Platform/SystemLog.h"

namespace tandrel::platform {

// The systemd journal, with the subsystem and category as fields of their own;
// syslog where no journal listens.
class JournalSystemLog final : public SystemLog {
public:
    JournalSystemLog();

    bool isEnabled(LogLevel level, std::string_view subsystem, std::string_view category) const override;
    void write(LogLevel level, std::string_view subsystem, std::string_view category,
               std::string_view message) override;

private:
    // sd_journal_send reports success even where no journal listens, so ask once.
    bool journalListens_;
};

}  // namespace tandrel::platform
