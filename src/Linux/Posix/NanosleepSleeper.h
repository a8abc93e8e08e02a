#pragma once

#include <cerrno>
#include <ctime>

#include "Platform/Sleeper.h"

namespace tandrel::platform {

// A blocking pause with nanosleep, resumed after signal interruptions.
class NanosleepSleeper final : public Sleeper {
public:
    void sleep(Duration duration) override {
        if (duration <= Duration::zero()) return;
        auto count = duration.count();
        timespec remaining{static_cast<time_t>(count / 1'000'000'000), static_cast<long>(count % 1'000'000'000)};
        while (::nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
        }
    }
};

}  // namespace tandrel::platform
