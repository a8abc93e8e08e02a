#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// What the text view shows after new texts: the string, where its committed part
// ends (the rest, the separating space and the provisional text, is dimmed) and the
// selection to set.
struct TranscriptDisplay {
    std::u16string text{};
    int committedLength = 0;
    TextRange selection{};
    friend bool operator==(const TranscriptDisplay&, const TranscriptDisplay&) = default;
};

// The editable live transcript's rules. The string is the committed text, one space
// when both parts are non-empty, then the provisional text; only the committed part
// may change. Every way in (keys, paste, drop, cut, input methods, undo and redo) asks
// `shouldChange` first, and each change the view then makes is reported through
// `textDidChange`, which yields the committed text to hand on.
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

    // The gate: true when the change ends inside or exactly at the end of the committed
    // part; the committed length then follows the change and the change is kept for
    // undo (`continuesTyping` joins it to a directly preceding run of typing).
    bool shouldChange(const TextChange& change, bool continuesTyping = false);

    // After the view changed its string: the committed text to report.
    std::string textDidChange(std::u16string_view text);

    // The change that undoes (redoes) the last edit, already let through the gate;
    // the view applies it and reports it like any edit. Nothing when there is none.
    std::optional<TextChange> undo();
    std::optional<TextChange> redo();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }

    int committedLength() const { return committedLength_; }
    const std::u16string& text() const { return text_; }

private:
    struct Edit {
        int location = 0;
        std::u16string removed{};
        std::u16string inserted{};
        bool isTyping = false;
    };

    bool allows(const TextRange& range) const;
    void apply(const TextChange& change);
    void forgetHistory();

    std::u16string text_;
    int committedLength_ = 0;
    std::optional<std::string> lastCommittedText_;
    std::optional<std::string> lastProvisionalText_;
    std::vector<Edit> undoStack_;
    std::vector<Edit> redoStack_;
};

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);

}  // namespace tandrel
