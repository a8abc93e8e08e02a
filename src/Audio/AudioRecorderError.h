#pragma once

#include "Runtime/Error.h"

namespace tandrel {

// The microphone recorder's own start failures.
class AudioRecorderError : public Error {
public:
    enum class Kind { fileCreationFailed, engineCreationFailed, inputNodeNotFound, converterCreationFailed };

    explicit AudioRecorderError(Kind kind);
    Kind kind() const { return kind_; }

private:
    static const char* describe(Kind kind);
    Kind kind_;
};

}  // namespace tandrel
