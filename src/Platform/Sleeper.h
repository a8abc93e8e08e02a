#pragma once

#include "Runtime/Time.h"

namespace tandrel {

// A blocking pause of the calling thread, for the few steps that must wait in place
// (text insertion paces another application that has to catch up).
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(Duration duration) = 0;
};

}  // namespace tandrel
