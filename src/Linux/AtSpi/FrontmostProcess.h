#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tandrel::platform {

// The process whose window has the X input focus, if known.
using FrontmostProcess = std::function<std::optional<std::int32_t>()>;

}  // namespace tandrel::platform
