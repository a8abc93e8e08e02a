#pragma once

namespace tandrel {

// The sound server's error codes that the logic tells apart: the numbering of the
// server's native protocol, which every compatible server shares. 0 is success.
namespace soundServerStatus {
inline constexpr int accessDenied = 1;
inline constexpr int connectionRefused = 6;
inline constexpr int timeout = 8;
inline constexpr int authenticationFailed = 9;
inline constexpr int connectionTerminated = 11;
inline constexpr int invalidServer = 13;
}  // namespace soundServerStatus

// What a code says about the server itself, as opposed to one of its devices.
enum class SoundServerProblem {
    none,           // success, or a matter of a device or stream
    notRunning,     // there is no server to connect to
    stopped,        // the connection ended: the server quit or was killed
    notResponding,  // the server is there but does not answer (hung, stopped)
};

constexpr SoundServerProblem soundServerProblem(int status) {
    switch (status) {
        case soundServerStatus::connectionRefused:
        case soundServerStatus::invalidServer: return SoundServerProblem::notRunning;
        case soundServerStatus::connectionTerminated: return SoundServerProblem::stopped;
        case soundServerStatus::timeout: return SoundServerProblem::notResponding;
        default: return SoundServerProblem::none;
    }
}

}  // namespace tandrel
