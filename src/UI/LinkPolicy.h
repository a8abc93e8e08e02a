#pragma once

#include <string_view>

namespace tandrel {

// Whether a link in shown Markdown may be handed to the browser: only an absolute
// http or https address with a host. Relative addresses (there is no base to resolve
// them against), javascript:, file:, data: and every other scheme are refused, as is
// anything holding whitespace or control characters.
bool isOpenableLink(std::string_view url);

}  // namespace tandrel
