#pragma once

#include <cstdio>
#include <string>

namespace tandrel::testing {

// The output of a shell command line of the test's own (pactl, sox, ffprobe) without
// its trailing blanks, or "" if it failed.
inline std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe)) output += chunk;
        if (::pclose(pipe) != 0) return "";
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    return output;
}

}  // namespace tandrel::testing
