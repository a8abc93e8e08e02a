#pragma once

#include <functional>

#include <atspi/atspi.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Linux/AtSpi/FrontmostProcess.h"
#include "Linux/AtSpi/ToolkitTextUnits.h"
#include "Platform/AccessibilityElement.h"
#include "Platform/KeystrokeSynthesizer.h"

namespace tandrel::platform {

// A GObject reference owned by one holder.
template <class T>
class GRef {
public:
    GRef() = default;
    explicit GRef(T* object) : object_(object) {}  // takes over a reference
    static GRef retain(T* object) {
        if (object) g_object_ref(object);
        return GRef(object);
    }
    ~GRef() { reset(); }
    GRef(GRef&& other) noexcept : object_(other.release()) {}
    GRef& operator=(GRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.release();
        }
        return *this;
    }
    GRef(const GRef& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    GRef& operator=(const GRef& other) {
        if (this != &other) *this = retain(other.object_);
        return *this;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset() {
        if (object_) g_object_unref(object_);
        object_ = nullptr;
    }

private:
    T* object_ = nullptr;
};

// Collects a GError of one libatspi call and frees it.
class CallError {
public:
    ~CallError() {
        if (error_) g_error_free(error_);
    }
    GError** out() { return &error_; }
    bool failed() const { return error_ != nullptr; }

private:
    GError* error_ = nullptr;
};

// What the service and its elements share: who we are, what each application's bus
// name stands for, and the means of the paste fallback.
class AtSpiSession {
public:
    AtSpiSession(std::int32_t ownProcess, KeystrokeSynthesizer* keystrokes, SearchLimits limits,
                 FrontmostProcess frontmostProcess = {})
        : ownProcess(ownProcess),
          keystrokes(keystrokes),
          limits(limits),
          frontmostProcess_(std::move(frontmostProcess)) {}

    // The process behind the accessible's bus name, asked of the bus daemon once.
    std::optional<std::int32_t> processOf(AtspiAccessible* accessible);
    // Our own windows are never asked anything: the main thread, which would have to
    // answer, is the one waiting.
    bool isOwnProcess(AtspiAccessible* accessible);
    // The application's toolkit name in lower case ("gtk", "qt"...), empty when unknown.
    std::string toolkitOf(AtspiAccessible* accessible);
    ToolkitTextUnits textUnitsOf(AtspiAccessible* accessible) {
        return ToolkitTextUnits::forToolkit(toolkitOf(accessible));
    }

    static std::string busName(AtspiAccessible* accessible);
    static std::string identity(AtspiAccessible* accessible);

    // The focus as the last focus event told it, while that element still has it;
    // else a bounded search of the active window. Of a focused container without text,
    // the editable text below it that holds the caret.
    GRef<AtspiAccessible> focusedAccessible();
    // The same within one application: its tracked focus, else a search of its windows.
    GRef<AtspiAccessible> focusedAccessibleIn(AtspiAccessible* application);
    // The application of the focus, else the one with the active window.
    GRef<AtspiAccessible> focusedApplication();
    GRef<AtspiAccessible> applicationOfProcess(std::int32_t process);
    // Every application on the bus but our own.
    std::vector<GRef<AtspiAccessible>> applications();

    void focusGained(AtspiAccessible* accessible);
    void focusLost(AtspiAccessible* accessible);
    bool hasTrackedFocus() const { return static_cast<bool>(trackedFocus_); }
    void forgetTrackedFocus() {
        trackedFocus_.reset();
        lastFocused_.reset();
    }

    const std::int32_t ownProcess;
    KeystrokeSynthesizer* const keystrokes;
    const SearchLimits limits;

private:
    std::map<std::string, std::optional<std::int32_t>> processes_;
    std::map<std::string, std::string> toolkits_;
    GRef<AtspiAccessible> trackedFocus_;
    // The last element that gained the focus, kept when it loses it: while another
    // client holds the keyboard (our own shortcut grab, for one), toolkits report no
    // focused element and no active window at all.
    GRef<AtspiAccessible> lastFocused_;
    FrontmostProcess frontmostProcess_;
    // The focused element in the process that owns the X input focus, searched
    // without relying on SHOWING or ACTIVE.
    // The element with the focus, which may be a container of the text with the caret.
    GRef<AtspiAccessible> focusedElement();
    GRef<AtspiAccessible> focusedOfFrontmostProcess();
    // lastFocused_, while its process still owns the window with the input focus.
    GRef<AtspiAccessible> lastFocusedOfFrontmostProcess();
};

}  // namespace tandrel::platform
