/*
 * Keeps a transcript view's text in UTF-16 units as the recogniser's committed text, a space, then
 * its provisional text, and turns each new pair of recogniser texts into the smallest replacement
 * the view must apply. Edits the view reports are narrowed to what really differs, accepted only
 * inside the committed part, and recorded on undo and redo stacks; an edit outside it comes back
 * as a revert. While recogniser texts are held as pending, an edit returns its committed text
 * merged with them through mergingUserEdits, and applyPendingTexts later passes them to update.
 * changeFor turns a key or menu action on a selection into the change it makes.
 */
#include "Live/LiveTranscriptEditing.h"

#include <unicode/unistr.h>

#include "Live/TranscriptEdits.h"

#include <algorithm>

namespace tandrel {

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int unitCount(std::u16string_view text) { return static_cast<int>(text.size()); }

}  // namespace

// ICU does the conversion; the result is copied out of the UnicodeString's buffer, so it does not
// depend on that temporary.
std::u16string toUtf16(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

// Ranges are in UTF-16 units of `text`; a result of nullopt means the action changes nothing.
std::optional<TextChange> changeFor(EditAction action, TextRange selection, std::u16string_view text,
                                    std::u16string_view inserted) {
    switch (action) {
        case EditAction::type:
        case EditAction::paste:
        case EditAction::inputMethodCommit:
            return TextChange{.range = selection, .replacement = std::u16string(inserted)};
        // A drop inserts at the selection's start and leaves the selected text in place.
        case EditAction::drop:
            return TextChange{.range = {.location = selection.location, .length = 0},
                              .replacement = std::u16string(inserted)};
        case EditAction::cut:
            if (selection.length == 0) return std::nullopt;
            return TextChange{.range = selection, .replacement = {}};
        case EditAction::backspace: {
            if (selection.length > 0) return TextChange{.range = selection, .replacement = {}};
            int caret = selection.location;
            if (caret <= 0 || caret > unitCount(text)) return std::nullopt;
            // A surrogate pair before the caret is removed whole, so that no lone half is left:
            // with a caret at 3 after one character and an emoji, units 1 and 2 go.
            int units = caret >= 2 && isLowSurrogate(text[caret - 1]) && isHighSurrogate(text[caret - 2]) ? 2 : 1;
            return TextChange{.range = {.location = caret - units, .length = units}, .replacement = {}};
        }
        case EditAction::deleteForward: {
            if (selection.length > 0) return TextChange{.range = selection, .replacement = {}};
            int caret = selection.location;
            // A caret at or past the end has nothing after it to delete.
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
    // The same pair of texts as last time yields no display change, so the view is not touched.
    if (lastCommittedText_ && lastProvisionalText_ && *lastCommittedText_ == committedText &&
        *lastProvisionalText_ == provisionalText) {
        return std::nullopt;
    }
    // Taken before committedLength_ moves, so that a caret sitting where the old committed text
    // ended follows it to the new end.
    bool caretAtCommittedEnd = viewHasFocus && selection.length == 0 && selection.location == committedLength_;

    auto committed = toUtf16(committedText);
    auto provisional = toUtf16(provisionalText);
    // Recognised text appended behind the committed text leaves the user's edits where
    // they were; anything else may have moved them.
    auto oldCommitted = std::u16string_view(text_).substr(0, static_cast<std::size_t>(committedLength_));
    // A committed text that no longer begins with the old one may have moved the text the undo
    // entries point at, so their locations cannot be trusted.
    if (!std::u16string_view(committed).starts_with(oldCommitted)) forgetHistory();

    auto text = committed;
    // The space separates the two parts only when both are non-empty.
    if (!committed.empty() && !provisional.empty()) text += u' ';
    text += provisional;
    // Replaced from the first unit that differs, or whose colour changes because the
    // committed part grew or shrank over it.
    auto firstDifference = std::mismatch(text_.begin(), text_.end(), text.begin(), text.end()).first - text_.begin();
    // With old text "hello wor" (committed 5) and new committed "hello world" with no provisional,
    // the mismatch is at 9 but from is min(9, 5, 11) = 5, so units 5 to 9 are replaced by " world"
    // and the part that became committed is redrawn.
    int from = std::min({static_cast<int>(firstDifference), committedLength_, unitCount(committed)});
    TranscriptDisplay display{
        .change = {.range = {.location = from, .length = unitCount(text_) - from}, .replacement = text.substr(from)},
        .committedLength = unitCount(committed)};

    text_ = std::move(text);
    committedLength_ = display.committedLength;
    lastCommittedText_ = std::string(committedText);
    lastProvisionalText_ = std::string(provisionalText);

    // Otherwise the old selection is clamped into the new text, which may be shorter.
    if (caretAtCommittedEnd) {
        display.selection = {.location = committedLength_, .length = 0};
    } else {
        int total = unitCount(text_);
        int location = std::clamp(selection.location, 0, total);
        display.selection = {.location = location, .length = std::clamp(selection.length, 0, total - location)};
    }
    return display;
}

void LiveTranscriptEditing::setPendingTexts(std::string committedText, std::string provisionalText) {
    pendingTexts_ = {std::move(committedText), std::move(provisionalText)};
}

std::optional<TranscriptDisplay> LiveTranscriptEditing::applyPendingTexts(TextRange selection, bool viewHasFocus) {
    if (!pendingTexts_) return std::nullopt;
    // Moved out and reset before update runs, so a pending pair is applied at most once.
    auto [committed, provisional] = std::move(*pendingTexts_);
    pendingTexts_.reset();
    return update(committed, provisional, selection, viewHasFocus);
}

bool LiveTranscriptEditing::allows(const TextRange& range) const {
    // Edits may touch the committed part only, including its end; a range reaching into the
    // provisional text is refused.
    return range.location >= 0 && range.length >= 0 && range.end() <= committedLength_;
}

EditOutcome LiveTranscriptEditing::textChanged(const TextChange& reported, ChangeOrigin origin) {
    // A view may report more than changed (a restyled run counts as removed and added
    // again): only what differs is the edit. Trimmed from the end first, so that text
    // inserted where the committed part ends counts as inserted there.
    auto change = reported;
    int location = std::clamp(change.range.location, 0, unitCount(text_));
    change.range = {.location = location, .length = std::clamp(change.range.length, 0, unitCount(text_) - location)};
    std::u16string_view before = std::u16string_view(text_).substr(static_cast<std::size_t>(change.range.location),
                                                                   static_cast<std::size_t>(change.range.length));
    std::u16string_view after = change.replacement;
    // With text "ab cd" (committed 2) and the user typing "x" at 2, a view reporting 2..5 replaced
    // by "x cd" trims to an insertion of "x" at 2, inside the committed part.
    while (!before.empty() && !after.empty() && before.back() == after.back()) {
        before.remove_suffix(1);
        after.remove_suffix(1);
    }
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
    before.remove_prefix(same);
    after.remove_prefix(same);
    change = {.range = {.location = change.range.location + static_cast<int>(same),
                        .length = static_cast<int>(before.size())},
              .replacement = std::u16string(after)};
    if (change.range.length == 0 && change.replacement.empty()) return {};

    if (!allows(change.range)) {
        // The revert takes out what the view inserted and puts back the text it removed, undoing
        // the view's own change.
        return {.revert =
                    TextChange{.range = {.location = change.range.location, .length = unitCount(change.replacement)},
                               .replacement = std::u16string(before)}};
    }
    // Changes replayed from undo or redo are not recorded again, so they do not clear the redo
    // stack.
    if (origin != ChangeOrigin::history) record(change, origin == ChangeOrigin::typing);
    std::optional<std::string> shownBefore;
    // Taken before the edit so that the merge can see what the user changed in the committed text.
    if (pendingTexts_) shownBefore = committedText();
    committedLength_ += unitCount(change.replacement) - change.range.length;
    text_.replace(static_cast<std::size_t>(change.range.location), static_cast<std::size_t>(change.range.length),
                  change.replacement);
    auto committed = committedText();
    // Set so that a later update carrying exactly the edited text counts as unchanged.
    lastCommittedText_ = committed;
    // While recogniser texts are pending, the user's edit is carried over onto the pending
    // committed text instead of being lost when those texts are applied.
    if (shownBefore) return {.committedText = mergingUserEdits(*shownBefore, committed, pendingTexts_->first)};
    return {.committedText = std::move(committed)};
}

std::string LiveTranscriptEditing::committedText() const {
    return toUtf8(std::u16string_view(text_).substr(0, static_cast<std::size_t>(committedLength_)));
}

void LiveTranscriptEditing::record(const TextChange& change, bool isTyping) {
    // Consecutive typed insertions join one entry when each starts where the last ended and
    // nothing waits to be redone: "a" at 4 then "b" at 5 become one entry inserting "ab" at 4.
    bool joins = isTyping && change.range.length == 0 && redoStack_.empty() && !undoStack_.empty() &&
                 undoStack_.back().isTyping &&
                 undoStack_.back().location + unitCount(undoStack_.back().inserted) == change.range.location;
    if (joins) {
        undoStack_.back().inserted += change.replacement;
    } else {
        undoStack_.push_back({.location = change.range.location,
                              .removed = text_.substr(static_cast<std::size_t>(change.range.location),
                                                      static_cast<std::size_t>(change.range.length)),
                              .inserted = change.replacement,
                              .isTyping = isTyping && change.range.length == 0});
    }
    // Any new edit makes the undone entries unreachable.
    redoStack_.clear();
}

std::optional<TextChange> LiveTranscriptEditing::undo() {
    if (undoStack_.empty()) return std::nullopt;
    auto edit = std::move(undoStack_.back());
    undoStack_.pop_back();
    // Undo replaces what the entry inserted with what it removed.
    TextChange change{.range = {.location = edit.location, .length = unitCount(edit.inserted)},
                      .replacement = edit.removed};
    // When recognised text changed the committed part so the entry no longer fits inside it, the
    // whole history is dropped.
    if (!allows(change.range)) {
        forgetHistory();
        return std::nullopt;
    }
    redoStack_.push_back(std::move(edit));
    return change;
}

std::optional<TextChange> LiveTranscriptEditing::redo() {
    if (redoStack_.empty()) return std::nullopt;
    auto edit = std::move(redoStack_.back());
    redoStack_.pop_back();
    TextChange change{.range = {.location = edit.location, .length = unitCount(edit.removed)},
                      .replacement = edit.inserted};
    if (!allows(change.range)) {
        forgetHistory();
        return std::nullopt;
    }
    // A redone entry never absorbs later typing.
    edit.isTyping = false;
    undoStack_.push_back(std::move(edit));
    return change;
}

void LiveTranscriptEditing::forgetHistory() {
    undoStack_.clear();
    redoStack_.clear();
}

}  // namespace tandrel
