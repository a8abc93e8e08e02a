#pragma once

#include <string>
#include <string_view>

namespace tandrel::platform {

// Pronunciations from flite's CMU lexicon and letter-to-sound rules, in the phone set of
// the en-US acoustic model ("T AE N D R AH L"). Safe from any thread.
class FliteLetterToSound {
public:
    // `word` in lower-case ASCII letters; empty when flite gives nothing usable.
    static std::string pronunciation(std::string_view word);
};

}  // namespace tandrel::platform
