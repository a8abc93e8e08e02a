#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_set>

#include "Linux/AtSpi/AtSpiSession.h"

namespace tandrel::platform {

namespace {

// A large table or list is not searched child by child.
constexpr int maxChildrenPerElement = 256;
constexpr int maxWindowsPerApplication = 64;

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (!states) return false;
    bool contains = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return contains;
}

std::vector<GRef<AtspiAccessible>> childrenOf(AtspiAccessible* accessible, int limit) {
    std::vector<GRef<AtspiAccessible>> children;
    CallError countError;
    int count = atspi_accessible_get_child_count(accessible, countError.out());
    if (countError.failed() || count <= 0) return children;
    count = std::min(count, limit);
    for (int i = 0; i < count; ++i) {
        CallError error;
        GRef<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, error.out()));
        if (!error.failed() && child) children.push_back(std::move(child));
    }
    return children;
}

}  // namespace

std::string AtSpiSession::busName(AtspiAccessible* accessible) {
    auto* object = ATSPI_OBJECT(accessible);
    return object && object->app && object->app->bus_name ? object->app->bus_name : "";
}

std::string AtSpiSession::identity(AtspiAccessible* accessible) {
    auto* object = ATSPI_OBJECT(accessible);
    return busName(accessible) + ":" + (object && object->path ? object->path : "");
}

std::optional<std::int32_t> AtSpiSession::processOf(AtspiAccessible* accessible) {
    if (!accessible) return std::nullopt;
    std::string bus = busName(accessible);
    if (bus.empty()) return std::nullopt;
    auto found = processes_.find(bus);
    if (found != processes_.end()) return found->second;
    CallError error;
    guint process = atspi_accessible_get_process_id(accessible, error.out());
    std::optional<std::int32_t> result;
    if (!error.failed() && process > 0 && process != static_cast<guint>(-1))
        result = static_cast<std::int32_t>(process);
    processes_[bus] = result;
    return result;
}

bool AtSpiSession::isOwnProcess(AtspiAccessible* accessible) {
    auto process = processOf(accessible);
    // An application whose process cannot be told may be ours: leave it alone too.
    return !process || *process == ownProcess;
}

std::string AtSpiSession::toolkitOf(AtspiAccessible* accessible) {
    std::string bus = busName(accessible);
    auto found = toolkits_.find(bus);
    if (found != toolkits_.end()) return found->second;
    // The toolkit is a property of the application object, not of its elements.
    CallError applicationError;
    GRef<AtspiAccessible> application(atspi_accessible_get_application(accessible, applicationError.out()));
    if (applicationError.failed() || !application) return {};
    CallError error;
    gchar* name = atspi_accessible_get_toolkit_name(application.get(), error.out());
    std::string toolkit = name && !error.failed() ? name : "";
    g_free(name);
    std::transform(toolkit.begin(), toolkit.end(), toolkit.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!error.failed()) toolkits_[bus] = toolkit;
    return toolkit;
}

std::vector<GRef<AtspiAccessible>> AtSpiSession::applications() {
    std::vector<GRef<AtspiAccessible>> result;
    GRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return result;
    for (auto& application : childrenOf(desktop.get(), maxChildrenPerElement)) {
        if (!isOwnProcess(application.get())) result.push_back(std::move(application));
    }
    return result;
}

namespace {

// What a search makes of one element: the one looked for, one whose children are
// searched too, or one whose subtree is left out.
enum class Visit { found, descend, prune };

// Breadth first from `root` (visited at depth 0), bounded in depth and size; an
// element seen twice (a tree that links back) is visited once.
template <class Visitor>
GRef<AtspiAccessible> searchTree(AtspiAccessible* root, const SearchLimits& limits, Visitor visit) {
    std::deque<std::pair<GRef<AtspiAccessible>, std::size_t>> queue;
    std::unordered_set<std::string> visited;
    queue.emplace_back(GRef<AtspiAccessible>::retain(root), 0);
    while (!queue.empty() && visited.size() < limits.maxElements) {
        auto [accessible, depth] = std::move(queue.front());
        queue.pop_front();
        if (!visited.insert(AtSpiSession::identity(accessible.get())).second) continue;
        Visit verdict = visit(accessible.get(), depth);
        if (verdict == Visit::found) return std::move(accessible);
        if (verdict == Visit::prune || depth >= limits.maxDepth) continue;
        for (auto& child : childrenOf(accessible.get(), maxChildrenPerElement)) {
            queue.emplace_back(std::move(child), depth + 1);
        }
    }
    return {};
}

enum class HiddenSubtrees { skip, search };

// The element with the focused state below `root`. Skipping subtrees that are not
// showing saves the hidden tabs and pages of most toolkits; GTK 4 sets SHOWING on no
// element below the frame at all.
GRef<AtspiAccessible> findFocusedBelow(AtspiAccessible* root, const SearchLimits& limits,
                                       HiddenSubtrees hidden = HiddenSubtrees::skip) {
    return searchTree(root, limits, [hidden](AtspiAccessible* accessible, std::size_t depth) {
        if (depth == 0) return Visit::descend;
        AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
        bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        if (states) g_object_unref(states);
        if (focused) return Visit::found;
        return hidden == HiddenSubtrees::skip && !showing ? Visit::prune : Visit::descend;
    });
}

bool holdsTheCaret(AtspiAccessible* accessible) {
    if (!hasState(accessible, ATSPI_STATE_EDITABLE)) return false;
    GRef<AtspiText> text(atspi_accessible_get_text_iface(accessible));
    if (!text) return false;
    CallError error;
    const gint caret = atspi_text_get_caret_offset(text.get(), error.out());
    return !error.failed() && caret >= 0;
}

// Below a focused container that is no text itself (LibreOffice's document while
// another client holds the keyboard: its paragraph keeps the caret but not the
// focused state), the editable text that holds the caret.
GRef<AtspiAccessible> findCaretBelow(AtspiAccessible* root, const SearchLimits& limits) {
    return searchTree(root, limits, [](AtspiAccessible* accessible, std::size_t depth) {
        if (depth > 0 && holdsTheCaret(accessible)) return Visit::found;
        return hasState(accessible, ATSPI_STATE_SHOWING) ? Visit::descend : Visit::prune;
    });
}

// The focused element, or the editable text holding the caret below it when it is a
// container without text. A document LibreOffice has just opened keeps the focused
// state on its root pane: the caret moved with the keyboard sends no focus event.
GRef<AtspiAccessible> textAtTheFocus(GRef<AtspiAccessible> focused, const SearchLimits& limits) {
    if (!focused) return focused;
    GRef<AtspiText> text(atspi_accessible_get_text_iface(focused.get()));
    if (text) return focused;
    if (auto caret = findCaretBelow(focused.get(), limits)) return caret;
    return focused;
}

}  // namespace

GRef<AtspiAccessible> AtSpiSession::focusedAccessible() { return textAtTheFocus(focusedElement(), limits); }

GRef<AtspiAccessible> AtSpiSession::focusedElement() {
    if (trackedFocus_ && hasState(trackedFocus_.get(), ATSPI_STATE_FOCUSED)) return trackedFocus_;
    for (auto& application : applications()) {
        for (auto& window : childrenOf(application.get(), maxWindowsPerApplication)) {
            if (hasState(window.get(), ATSPI_STATE_ACTIVE)) {
                auto focused = findFocusedBelow(window.get(), limits);
                if (!focused) focused = findFocusedBelow(window.get(), limits, HiddenSubtrees::search);
                if (focused && !isOwnProcess(focused.get())) lastFocused_ = focused;
                if (focused) return focused;
                return lastFocusedOfFrontmostProcess();
            }
        }
    }
    // No window is active (a toolkit that reports none while another client, our own
    // shortcut grab for one, holds the keyboard): the X input focus tells which
    // process the user types into.
    if (auto focused = focusedOfFrontmostProcess()) return focused;
    return lastFocusedOfFrontmostProcess();
}

GRef<AtspiAccessible> AtSpiSession::focusedOfFrontmostProcess() {
    if (!frontmostProcess_) return {};
    auto frontmost = frontmostProcess_();
    if (!frontmost) return {};
    auto application = applicationOfProcess(*frontmost);
    if (!application) return {};
    for (auto& window : childrenOf(application.get(), maxWindowsPerApplication)) {
        if (auto focused = textAtTheFocus(findFocusedBelow(window.get(), limits, HiddenSubtrees::search), limits)) {
            lastFocused_ = focused;
            return focused;
        }
    }
    return {};
}

// While another client holds the keyboard (our own shortcut grab, for one), toolkits
// report no focused element and no active window at all; the element that had the
// focus last is still the one the user means, as long as its window has the input focus.
GRef<AtspiAccessible> AtSpiSession::lastFocusedOfFrontmostProcess() {
    if (!lastFocused_ || !frontmostProcess_) return {};
    // Still on screen. GTK 4 never marks its elements showing, and while the keyboard is
    // grabbed it takes the focused state away too: visible is all it keeps.
    if (!hasState(lastFocused_.get(), ATSPI_STATE_SHOWING) && !hasState(lastFocused_.get(), ATSPI_STATE_FOCUSED) &&
        !hasState(lastFocused_.get(), ATSPI_STATE_VISIBLE))
        return {};
    auto frontmost = frontmostProcess_();
    if (!frontmost || processOf(lastFocused_.get()) != frontmost) return {};
    return lastFocused_;
}

GRef<AtspiAccessible> AtSpiSession::focusedAccessibleIn(AtspiAccessible* application) {
    if (!application || isOwnProcess(application)) return {};
    if (trackedFocus_ && busName(trackedFocus_.get()) == busName(application) &&
        hasState(trackedFocus_.get(), ATSPI_STATE_FOCUSED)) {
        return trackedFocus_;
    }
    auto windows = childrenOf(application, maxWindowsPerApplication);
    for (auto& window : windows) {
        if (hasState(window.get(), ATSPI_STATE_ACTIVE)) {
            if (auto focused = findFocusedBelow(window.get(), limits)) return focused;
            return findFocusedBelow(window.get(), limits, HiddenSubtrees::search);
        }
    }
    for (auto& window : windows) {
        if (auto focused = findFocusedBelow(window.get(), limits, HiddenSubtrees::search)) return focused;
    }
    if (lastFocused_ && busName(lastFocused_.get()) == busName(application)) return lastFocusedOfFrontmostProcess();
    return {};
}

GRef<AtspiAccessible> AtSpiSession::focusedApplication() {
    if (auto focused = focusedAccessible()) {
        CallError error;
        GRef<AtspiAccessible> application(atspi_accessible_get_application(focused.get(), error.out()));
        if (!error.failed() && application) return application;
    }
    for (auto& application : applications()) {
        for (auto& window : childrenOf(application.get(), maxWindowsPerApplication)) {
            if (hasState(window.get(), ATSPI_STATE_ACTIVE)) return std::move(application);
        }
    }
    return {};
}

GRef<AtspiAccessible> AtSpiSession::applicationOfProcess(std::int32_t process) {
    if (process == ownProcess) return {};
    for (auto& application : applications()) {
        if (processOf(application.get()) == process) return std::move(application);
    }
    return {};
}

void AtSpiSession::focusGained(AtspiAccessible* accessible) {
    if (!accessible || isOwnProcess(accessible)) return;
    trackedFocus_ = GRef<AtspiAccessible>::retain(accessible);
    lastFocused_ = trackedFocus_;
}

void AtSpiSession::focusLost(AtspiAccessible* accessible) {
    if (trackedFocus_ && accessible && identity(trackedFocus_.get()) == identity(accessible)) trackedFocus_.reset();
}

}  // namespace tandrel::platform
