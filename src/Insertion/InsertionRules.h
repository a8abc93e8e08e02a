#pragma once

#include <optional>
#include <string>

namespace tandrel {

// The application that owns the keyboard focus; empty strings for what it does not report.
struct TargetApplicationInfo {
    std::string bundleIdentifier;
    std::string localizedName;
};

// How the event path types: the whole text as one unit, or one Character at a time
// with pauses (for applications that drop parts of a fast burst).
enum class EventInsertionStrategy { unicodeTyping, perCharacterTyping };

const char* caseName(EventInsertionStrategy strategy);

// Applications whose fields ignore or mangle accessibility writes.
bool shouldUseEventBasedInsertionForTargetApp(const std::optional<TargetApplicationInfo>& application);
EventInsertionStrategy eventInsertionStrategy(const std::optional<TargetApplicationInfo>& application);

}  // namespace tandrel
