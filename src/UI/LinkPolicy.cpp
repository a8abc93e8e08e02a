/*
 * Decides whether a link may be opened. It refuses any whitespace or control byte, requires an
 * http or https scheme in any letter case, and requires a non-empty host after any user-info part.
 */
#include "UI/LinkPolicy.h"

#include <cctype>

namespace tandrel {

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Only the text is lower-cased, so `prefix` must be passed in lower case.
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool isOpenableLink(std::string_view url) {
    for (unsigned char c : url) {
        // This also rejects the space itself (0x20) and DEL, before the scheme is looked at.
        if (c <= 0x20 || c == 0x7f) return false;
    }
    std::string_view rest;
    if (startsWithIgnoringCase(url, "https://")) {
        rest = url.substr(8);
    } else if (startsWithIgnoringCase(url, "http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    auto hostEnd = rest.find_first_of("/?#");
    auto authority = rest.substr(0, hostEnd);
    auto at = authority.rfind('@');
    auto host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host.front() != ':';
}

}  // namespace tandrel
