/*
 * Turns sound server status codes into errors with fixed messages, created only through from()
 * because the constructor is private.
 */
#include "Audio/SoundServerError.h"

namespace tandrel {

SoundServerError::SoundServerError(SoundServerProblem problem) : Error(describe(problem)), problem_(problem) {}

std::optional<SoundServerError> SoundServerError::from(int status) {
    auto problem = soundServerProblem(status);
    // Codes that name no server problem yield no error, so callers can pass any status.
    if (problem == SoundServerProblem::none) return std::nullopt;
    return SoundServerError(problem);
}

const char* SoundServerError::describe(SoundServerProblem problem) {
    switch (problem) {
        case SoundServerProblem::notRunning: return "The sound server is not running.";
        case SoundServerProblem::stopped: return "The sound server stopped.";
        case SoundServerProblem::notResponding: return "The sound server is not responding.";
        case SoundServerProblem::none: break;
    }
    return "";
}

}  // namespace tandrel
