#pragma once

#include <stdexcept>
#include <string>

namespace tandrel {

// Base of the system's errors: what() is the English description callers show.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
};

}  // namespace tandrel
