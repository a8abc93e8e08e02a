/*
 * Holds the rules of the editable live transcript. `toUtf16` and `toUtf8` convert through ICU
 * between the recogniser's UTF-8 and the view's UTF-16 units. `changeFor` turns a user action into
 * a `TextChange`. `LiveTranscriptEditing` keeps the shown string, the committed length and two
 * undo stacks. `update` rebuilds the string from new texts. `shouldChange` gates each change and
 * records it. The view then applies the change and reports it through `textDidChange`. `undo` and
 * `redo` produce changes that have already passed the gate.
 */
#include "UI/LiveTranscriptEditing.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace tandrel {

namespace {

// These ranges identify the halves of a surrogate pair, so Backspace and Delete never split a
// character outside the Basic Multilingual Plane.
bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int unitCount(std::u16string_view text) { return static_cast<int>(text.size()); }

}  // namespace

std::u16string toUtf16(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

std::optional<TextChange> changeFor(EditAction action, TextRange selection, std::u16string_view text,
                                    std::u16string_view inserted) {
    switch (action) {
        case EditAction::type:
        case EditAction::paste:
        case EditAction::inputMethodCommit:
            // These actions replace the selection. A drop instead inserts at the selection's start
            // with length 0, leaving any selected text in place.
            return TextChange{.range = selection, .replacement = std::u16string(inserted)};
        case EditAction::drop:
            return TextChange{.range = {.location = selection.location, .length = 0},
                              .replacement = std::u16string(inserted)};
        case EditAction::cut:
            if (selection.length == 0) return std::nullopt;
            return TextChange{.range = selection, .replacement = {}};
        case EditAction::backspace: {
            if (selection.length > 0) return TextChange{.range = selection, .replacement = {}};
            int caret = selection.location;
            // Returns nothing when there is nothing before the caret or the caret is past the end.
            if (caret <= 0 || caret > unitCount(text)) return std::nullopt;
            // For example, with "a😀" as units a, D83D, DE00 and the caret at 3, both units are
            // removed: location 1, length 2.
            int units = caret >= 2 && isLowSurrogate(text[caret - 1]) && isHighSurrogate(text[caret - 2]) ? 2 : 1;
            return TextChange{.range = {.location = caret - units, .length = units}, .replacement = {}};
        }
        case EditAction::deleteForward: {
            if (selection.length > 0) return TextChange{.range = selection, .replacement = {}};
            int caret = selection.location;
            // Returns nothing at or past the end, where there is nothing to delete.
            if (caret < 0 || caret >= unitCount(text)) return std::nullopt;
            int units =
                caret + 1 < unitCount(text) && isHighSurrogate(text[caret]) && isLowSurrogate(text[caret + 1]) ? 2 : 1;
            return TextChange{.range = {.location = caret, .length = units}, .replacement = {}};
        }
    }
    return std::nullopt;
}

std::optional<TranscriptDisplay> LiveTranscriptEditing::update(std::string_view committedText,
                                                               std::string_view provisionalText, TextRange selection,
                                                               bool viewHasFocus) {
    // Both texts must be remembered and equal. The first call always builds the display.
    if (lastCommittedText_ && lastProvisionalText_ && *lastCommittedText_ == committedText &&
        *lastProvisionalText_ == provisionalText) {
        return std::nullopt;
    }
    // Measured against the committed length from before this update, so the caret follows the
    // committed end as it grows.
    bool caretAtCommittedEnd = viewHasFocus && selection.length == 0 && selection.location == committedLength_;

    auto committed = toUtf16(committedText);
    auto provisional = toUtf16(provisionalText);
    // Recognised text appended behind the committed text leaves the user's edits where
    // they were; anything else may have moved them.
    auto oldCommitted = std::u16string_view(text_).substr(0, static_cast<std::size_t>(committedLength_));
    if (!std::u16string_view(committed).starts_with(oldCommitted)) forgetHistory();

    text_ = committed;
    // The space separates only two non-empty parts, so either part alone shows with no extra
    // space.
    if (!committed.empty() && !provisional.empty()) text_ += u' ';
    text_ += provisional;
    committedLength_ = unitCount(committed);
    lastCommittedText_ = std::string(committedText);
    lastProvisionalText_ = std::string(provisionalText);

    TranscriptDisplay display{.text = text_, .committedLength = committedLength_};
    if (caretAtCommittedEnd) {
        display.selection = {.location = committedLength_, .length = 0};
    } else {
        int total = unitCount(text_);
        int location = std::clamp(selection.location, 0, total);
        // For example, with a new total of 10, a selection {8, 5} becomes {8, 2}, and a location
        // of 12 becomes 10 with length 0.
        display.selection = {.location = location, .length = std::clamp(selection.length, 0, total - location)};
    }
    return display;
}

bool LiveTranscriptEditing::allows(const TextRange& range) const {
    // An insertion exactly at `committedLength_` passes, so the committed text can be extended at
    // its end but never reach into the provisional part.
    return range.location >= 0 && range.length >= 0 && range.end() <= committedLength_;
}

bool LiveTranscriptEditing::shouldChange(const TextChange& change, bool continuesTyping) {
    if (!allows(change.range)) return false;
    // Captured before `apply` rewrites `text_`, so undo can restore exactly these units.
    auto removed = std::u16string(std::u16string_view(text_).substr(static_cast<std::size_t>(change.range.location),
                                                                    static_cast<std::size_t>(change.range.length)));
    // Joins only a pure insertion right after the last typed run. For example, typing "a" at 5 and
    // then "b" at 6 leaves one edit inserting "ab". With redo pending, the typing starts a new
    // edit.
    bool joins =
        continuesTyping && change.range.length == 0 && redoStack_.empty() && !undoStack_.empty() &&
        undoStack_.back().isTyping &&
        undoStack_.back().location + static_cast<int>(undoStack_.back().inserted.size()) == change.range.location;
    if (joins) {
        undoStack_.back().inserted += change.replacement;
    } else {
        undoStack_.push_back({.location = change.range.location,
                              .removed = std::move(removed),
                              .inserted = change.replacement,
                              .isTyping = continuesTyping && change.range.length == 0});
    }
    redoStack_.clear();
    apply(change);
    return true;
}

void LiveTranscriptEditing::apply(const TextChange& change) {
    // The gate keeps the whole range inside the committed part, so the committed length moves by
    // the net size. For example, 3 units replacing 1 adds 2.
    committedLength_ += unitCount(change.replacement) - change.range.length;
    text_.replace(static_cast<std::size_t>(change.range.location), static_cast<std::size_t>(change.range.length),
                  change.replacement);
}

std::string LiveTranscriptEditing::textDidChange(std::u16string_view text) {
    text_ = std::u16string(text);
    // The view's string is taken whole. The committed length only shrinks, to fit a shorter
    // string.
    committedLength_ = std::min(unitCount(text), committedLength_);
    auto committed = toUtf8(std::u16string_view(text_).substr(0, static_cast<std::size_t>(committedLength_)));
    // Only the committed text is remembered, so an `update` that repeats it and the unchanged
    // provisional text returns nothing.
    lastCommittedText_ = committed;
    return committed;
}

std::optional<TextChange> LiveTranscriptEditing::undo() {
    if (undoStack_.empty()) return std::nullopt;
    auto edit = std::move(undoStack_.back());
    undoStack_.pop_back();
    // Undo replaces the inserted span with what it removed. For example, an edit at 4 that removed
    // "x" and inserted "yz" undoes as range {4, 2} becoming "x".
    TextChange change{.range = {.location = edit.location, .length = static_cast<int>(edit.inserted.size())},
                      .replacement = edit.removed};
    // A range that no longer lies in the committed part drops the whole history instead of
    // changing text outside it.
    if (!allows(change.range)) {
        forgetHistory();
        return std::nullopt;
    }
    apply(change);
    redoStack_.push_back(std::move(edit));
    return change;
}

std::optional<TextChange> LiveTranscriptEditing::redo() {
    if (redoStack_.empty()) return std::nullopt;
    auto edit = std::move(redoStack_.back());
    redoStack_.pop_back();
    TextChange change{.range = {.location = edit.location, .length = static_cast<int>(edit.removed.size())},
                      .replacement = edit.inserted};
    if (!allows(change.range)) {
        forgetHistory();
        return std::nullopt;
    }
    apply(change);
    // Cleared so that typing after a redo starts its own undo step instead of joining the redone
    // one.
    edit.isTyping = false;
    undoStack_.push_back(std::move(edit));
    return change;
}

void LiveTranscriptEditing::forgetHistory() {
    undoStack_.clear();
    redoStack_.clear();
}

}  // namespace tandrel
