/*
 * The exception the text inserter throws: it carries a Kind, and the fixed message for that Kind
 * becomes the Error base's description.
 */
#pragma once

#include "Runtime/Error.h"

namespace tandrel {

// The text inserter's errors; what() is the description callers show.
class TextInsertionError : public Error {
public:
    enum class Kind { accessibilityNotGranted, noFocusedElement, insertionFailed };

    explicit TextInsertionError(Kind kind) : Error(description(kind)), kind(kind) {}

    static const char* description(Kind kind) {
        switch (kind) {
            case Kind::accessibilityNotGranted: return "Accessibility permission not granted";
            case Kind::noFocusedElement: return "No focused text element found";
            case Kind::insertionFailed: return "Failed to insert text into focused element";
        }
        // Reached only for a value outside the three kinds, which then gets an empty description.
        return "";
    }

    Kind kind;
};

}  // namespace tandrel
