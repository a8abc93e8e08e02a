#pragma once

#include <string>

#include "Runtime/Error.h"

namespace tandrel {

// Why the system-audio tap could not start or stopped.
class SystemAudioTapError : public Error {
public:
    enum class Kind { coreAudio, applicationUnavailable, unsupportedAudioFormat, couldNotStart };

    // "Tandrel could not <operation> (audio server error <status>)."
    static SystemAudioTapError coreAudio(std::string operation, int status);
    static SystemAudioTapError applicationUnavailable();
    static SystemAudioTapError unsupportedAudioFormat();
    static SystemAudioTapError couldNotStart();

    Kind kind() const { return kind_; }
    const std::string& operation() const { return operation_; }
    int status() const { return status_; }

private:
    SystemAudioTapError(Kind kind, const std::string& message, std::string operation = {}, int status = 0)
        : Error(message), kind_(kind), operation_(std::move(operation)), status_(status) {}

    Kind kind_;
    std::string operation_;
    int status_;
};

}  // namespace tandrel
