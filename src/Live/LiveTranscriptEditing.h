#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel {

// Positions and lengths in UTF-16 units, as the text view counts them.
struct TextRange {
    int location = 0;
    int length = 0;
    int end() const { return location + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// One change of the text view's string: `range` replaced by `replacement`.
struct TextChange {
    TextRange range{};
    std::u16string replacement{};
    friend bool operator==(const TextChange&, const TextChange&) = default;
};

// The ways a user changes the text. Drops insert a copy at the drop position (passed
// as an empty selection); an input-method commit replaces the range it names.
enum class EditAction { type, backspace, deleteForward, paste, drop, cut, inputMethodCommit };

// The change an action would make with `selection` in `text`; nothing when it would
// change nothing (Backspace at the start, Delete at the end, cut without a selection).
// Backspace and Delete take a whole surrogate pair.
std::optional<TextChange> changeFor(EditAction action, TextRange selection, std::u16string_view text,
                                    std::u16string_view inserted = {});

// What the text view changes after new texts: `change` replaces the end of its string,
// from the first unit whose text or colour differs; the committed part then ends at
// `committedLength` (the rest, the separating space and the provisional text, is
// dimmed); `selection` is the selection to set. Only what changed is replaced, so new
// words at the end of a long transcript cost the view the new words only.
struct TranscriptDisplay {
    TextChange change{};
    int committedLength = 0;
    TextRange selection{};
    friend bool operator==(const TranscriptDisplay&, const TranscriptDisplay&) = default;
};

// How a change of the view's string came about.
enum class ChangeOrigin {
    edit,     // any change by the user or an assistive technology
    typing,   // a typed character, joined to a run of typing for undo
    history,  // the view applying what undo() or redo() returned
};

// What became of a change of the view's string.
struct EditOutcome {
    // The committed text to report; none when the text stayed the same or the change
    // was refused.
    std::optional<std::string> committedText{};
    // For a refused change: the change that takes it back.
    std::optional<TextChange> revert{};
};

// The editable live transcript's rules. The string is the committed text, one space
// when both parts are non-empty, then the provisional text; only the committed part
// may change. Every change of the view's string, however it arrives (keys, paste, drop,
// cut, input methods, undo and redo, accessibility calls that edit the text directly),
// comes through `textChanged`: the gate decides on it, and an allowed change moves the
// end of the committed part by exactly what it inserted and removed. Ways in that can
// ask first (the view's own key and paste handling) ask `allows` so that the view can
// refuse before touching the text.
//
// Undo and redo act on the user's own edits only. They survive new text the recogniser
// appends (the edits' positions stay valid), and are forgotten when an update rewrites
// committed text they may refer to (a cleanup, a clear, a merge that changes earlier
// text). Typing runs of single characters undo together. Main thread only.
class LiveTranscriptEditing {
public:
    // Nothing when both texts equal those last applied (or last produced by an edit).
    // A caret at the end of the committed part of a focused view stays at its end;
    // any other selection keeps its offsets, clamped to the new length.
    std::optional<TranscriptDisplay> update(std::string_view committedText, std::string_view provisionalText,
                                            TextRange selection, bool viewHasFocus);

    // Texts to show later (the view shows the last of several updates once, at its next
    // turn). Until then an edit of the text as shown is reported merged into the
    // pending committed text, so that words the view has not shown yet are not lost.
    void setPendingTexts(std::string committedText, std::string provisionalText);
    bool hasPendingTexts() const { return pendingTexts_.has_value(); }
    // update() with the pending texts; nothing when there are none or they change nothing.
    std::optional<TranscriptDisplay> applyPendingTexts(TextRange selection, bool viewHasFocus);

    // The gate: true when a change of `range` ends inside or exactly at the end of the
    // committed part.
    bool allows(const TextRange& range) const;

    // After the view's string changed by `change` (a range of the string before it and
    // what now stands there).
    EditOutcome textChanged(const TextChange& change, ChangeOrigin origin = ChangeOrigin::edit);

    // The change that undoes (redoes) the last edit; the view applies it and reports it
    // with `ChangeOrigin::history`. Nothing when there is none.
    std::optional<TextChange> undo();
    std::optional<TextChange> redo();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }

    int committedLength() const { return committedLength_; }
    const std::u16string& text() const { return text_; }
    std::string committedText() const;

private:
    struct Edit {
        int location = 0;
        std::u16string removed{};
        std::u16string inserted{};
        bool isTyping = false;
    };

    void record(const TextChange& change, bool isTyping);
    void forgetHistory();

    std::u16string text_;
    int committedLength_ = 0;
    std::optional<std::string> lastCommittedText_;
    std::optional<std::string> lastProvisionalText_;
    std::optional<std::pair<std::string, std::string>> pendingTexts_;
    std::vector<Edit> undoStack_;
    std::vector<Edit> redoStack_;
};

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);

}  // namespace tandrel
