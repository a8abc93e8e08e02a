#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Assistant/CodexAppServerError.h"

namespace tandrel {

// The outcome of an asynchronous Codex operation: a value, or the error that ended it
// (a CodexAppServerError, or the system's error when the agent could not be started).
template <class T>
class CodexResult {
public:
    static CodexResult success(T value) { return CodexResult(std::move(value)); }
    static CodexResult failure(std::exception_ptr error) { return CodexResult(std::move(error)); }
    template <class E>
    static CodexResult failure(E error) {
        return CodexResult(std::make_exception_ptr(std::move(error)));
    }

    bool hasValue() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return hasValue(); }

    // The value; rethrows the error when there is none.
    const T& value() const& {
        if (!hasValue()) std::rethrow_exception(error());
        return std::get<T>(state_);
    }
    T&& value() && {
        if (!hasValue()) std::rethrow_exception(error());
        return std::get<T>(std::move(state_));
    }

    std::exception_ptr error() const { return hasValue() ? nullptr : std::get<std::exception_ptr>(state_); }
    // The error's description (what()); empty on success.
    std::string errorDescription() const {
        if (hasValue()) return {};
        try {
            std::rethrow_exception(error());
        } catch (const std::exception& failure) {
            return failure.what();
        } catch (...) {
            return "Unknown error.";
        }
    }
    // The client's own error, when the failure is one.
    std::optional<CodexAppServerError> codexError() const {
        if (hasValue()) return std::nullopt;
        try {
            std::rethrow_exception(error());
        } catch (const CodexAppServerError& failure) {
            return failure;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    explicit CodexResult(T value) : state_(std::move(value)) {}
    explicit CodexResult(std::exception_ptr error) : state_(std::move(error)) {}

    std::variant<T, std::exception_ptr> state_;
};

// The value of operations that only succeed or fail.
struct CodexDone {};

// Called on the main thread, exactly once per operation.
template <class T>
using CodexCompletion = std::function<void(CodexResult<T>)>;

}  // namespace tandrel
