#pragma once

#include <string>
#include <utility>

namespace tandrel {

// The living summary's state, as the summary pane shows it.
struct LiveSummaryState {
    enum class Kind { unavailable, failed, idle, checking, signedOut, signingIn, ready, updating };

    Kind kind = Kind::idle;
    std::string message;  // shown for unavailable and failed; empty otherwise

    // The agent cannot be used (its client failed to start or to read the account).
    static LiveSummaryState unavailable(std::string message) { return {Kind::unavailable, std::move(message)}; }
    static LiveSummaryState failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static LiveSummaryState idle() { return {Kind::idle, {}}; }
    static LiveSummaryState checking() { return {Kind::checking, {}}; }
    static LiveSummaryState signedOut() { return {Kind::signedOut, {}}; }
    static LiveSummaryState signingIn() { return {Kind::signingIn, {}}; }
    static LiveSummaryState ready() { return {Kind::ready, {}}; }
    static LiveSummaryState updating() { return {Kind::updating, {}}; }

    bool is(Kind other) const { return kind == other; }
    friend bool operator==(const LiveSummaryState&, const LiveSummaryState&) = default;
};

}  // namespace tandrel
