#pragma once

#include <unistd.h>

#include "Platform/LogEcho.h"

namespace tandrel::platform {

// Log lines on standard error, for a session whose system log nobody can read (no
// journal, started from a terminal). One write per line, so that lines from several
// threads never interleave.
class StandardErrorLogEcho final : public LogEcho {
public:
    explicit StandardErrorLogEcho(int descriptor = STDERR_FILENO) : descriptor_(descriptor) {}

    // Echo when asked to, or when standard error is a terminal someone reads.
    static bool isWanted(bool verbose, int descriptor = STDERR_FILENO) { return verbose || ::isatty(descriptor) == 1; }

    void writeLine(std::string_view line) override;

private:
    int descriptor_;
};

}  // namespace tandrel::platform
