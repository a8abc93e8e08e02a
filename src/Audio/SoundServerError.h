#pragma once

#include <optional>

#include "Platform/SoundServerStatus.h"
#include "Runtime/Error.h"

namespace tandrel {

// The sound server itself failed (gone, never there, hung): told in words, whichever
// source was using it.
class SoundServerError : public Error {
public:
    // The error for a code that names a problem of the server; none for any other code.
    static std::optional<SoundServerError> from(int status);

    SoundServerProblem problem() const { return problem_; }

private:
    explicit SoundServerError(SoundServerProblem problem);
    static const char* describe(SoundServerProblem problem);

    SoundServerProblem problem_;
};

}  // namespace tandrel
