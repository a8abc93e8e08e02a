/*
 * Decides, from the focused application's bundle identifier and localized name, whether insertion
 * goes through synthetic key events and which typing strategy those events use. Every comparison
 * first lowercases with ICU's root locale, so matching ignores case the same way whatever the
 * user's language.
 */
#include "Insertion/InsertionRules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tandrel {

namespace {

// Converts through ICU's UTF-16 string so that case mapping covers non-ASCII letters as well as A
// to Z.
std::string lowercased(const std::string& text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

template <std::size_t N>
bool isOneOf(const std::string& value, const std::array<std::string_view, N>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

const char* caseName(EventInsertionStrategy strategy) {
    switch (strategy) {
        case EventInsertionStrategy::unicodeTyping: return "unicodeTyping";
        case EventInsertionStrategy::perCharacterTyping: return "perCharacterTyping";
    }
    return "";
}

bool shouldUseEventBasedInsertionForTargetApp(const std::optional<TargetApplicationInfo>& application) {
    static constexpr std::array<std::string_view, 3> bundleIdentifiers{
        "com.hnc.discord", "com.todesktop.230313mzl4w4u92", "com.cursor.cursor"};
    static constexpr std::array<std::string_view, 2> bundleFragments{"codex", "openai"};
    static constexpr std::array<std::string_view, 3> names{"discord", "cursor", "codex"};
    // An unknown application reads as two empty strings, which match no listed identifier,
    // fragment or name, so it gets false.
    std::string bundle = application ? lowercased(application->bundleIdentifier) : std::string();
    std::string name = application ? lowercased(application->localizedName) : std::string();
    // The checks run as exact identifiers, then substrings anywhere in the identifier, then exact
    // names; any single hit is enough.
    if (isOneOf(bundle, bundleIdentifiers)) return true;
    for (auto fragment : bundleFragments) {
        if (bundle.find(fragment) != std::string::npos) return true;
    }
    return isOneOf(name, names);
}

EventInsertionStrategy eventInsertionStrategy(const std::optional<TargetApplicationInfo>& application) {
    // Either the identifier or the name matching is enough for per-character typing; every other
    // application, known or not, gets whole-text typing.
    if (application && (lowercased(application->bundleIdentifier) == "com.hnc.discord" ||
                        lowercased(application->localizedName) == "discord")) {
        return EventInsertionStrategy::perCharacterTyping;
    }
    return EventInsertionStrategy::unicodeTyping;
}

}  // namespace tandrel
