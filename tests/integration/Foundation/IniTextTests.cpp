/*
 * Table-driven tests for the text-level INI editing functions: iniTextSettingValue rewrites or
 * removes one key of the [General] section within a file's text, and iniEncodedValue and
 * iniEncodedKey escape values and keys for writing. Each case pairs an input text and an edit with
 * the exact expected text. Any change to untouched lines, line endings or section placement
 * therefore fails the comparison.
 */
#include <gtest/gtest.h>

#include "Linux/Xdg/IniText.h"

namespace tandrel::platform {
namespace {

TEST(IniText, ChangesOnlyTheLinesOfTheKeyWritten) {
    // A std::nullopt value means remove the key. The label is streamed into the failure message to
    // name the case.
    struct Case {
        const char* label;
        std::string text;
        std::string key;
        std::optional<std::string> value;
        std::string expected;
    };
    // A shared input with comments, indentation, an inline comment, blank lines and a second
    // section holding a key of the same name.
    const std::string handEdited =
        "; my settings\n"
        "\n"
        "[General]\n"
        "; the shortcut\n"
        "  hotkeyKeyCode   =  12  ; was 49\n"
        "soundFeedbackEnabled=false\n"
        "\n"
        "[Other]\n"
        "hotkeyKeyCode=5\n"
        "unknown = kept\n";
    // The rows show that section names match regardless of case, so [general] counts as [General].
    // A section with keys takes new keys after its last key line. A file with neither [General]
    // nor top-level keys gets a new section appended after a blank line.
    const Case cases[] = {
        {"an empty file gets a [General] section", "", "a", "1", "[General]\na=1\n"},
        {"the value changes in place; blanks, comments and other sections stay", handEdited, "hotkeyKeyCode", "49",
         "; my settings\n\n[General]\n; the shortcut\n  hotkeyKeyCode   =  49  ; was 49\n"
         "soundFeedbackEnabled=false\n\n[Other]\nhotkeyKeyCode=5\nunknown = kept\n"},
        {"a new key goes after the last key of [General], before the blank line", handEdited, "maxRecordingDuration",
         "60",
         "; my settings\n\n[General]\n; the shortcut\n  hotkeyKeyCode   =  12  ; was 49\n"
         "soundFeedbackEnabled=false\nmaxRecordingDuration=60\n\n[Other]\nhotkeyKeyCode=5\nunknown = kept\n"},
        {"removing takes the key's line with its comment, nothing else", handEdited, "hotkeyKeyCode", std::nullopt,
         "; my settings\n\n[General]\n; the shortcut\nsoundFeedbackEnabled=false\n\n[Other]\nhotkeyKeyCode=5\n"
         "unknown = kept\n"},
        {"removing a key that is not there changes nothing", handEdited, "absent", std::nullopt, handEdited},
        {"a key moved to another section by hand is left there; [General] gets its own", "[Other]\nhotkeyKeyCode=5\n",
         "hotkeyKeyCode", "12", "[Other]\nhotkeyKeyCode=5\n\n[General]\nhotkeyKeyCode=12\n"},
        {"of a key in two [General] sections the last counts and the earlier goes",
         "[General]\na=1\nb=2\n[Other]\nc=3\n[general]\na=4\n", "a", "5",
         "[General]\nb=2\n[Other]\nc=3\n[general]\na=5\n"},
        {"keys before any section are top-level keys", "a=1\n\n[Other]\nb=2\n", "c", "3", "a=1\nc=3\n\n[Other]\nb=2\n"},
        {"leading comments alone are no section for new keys", "; only a comment\n", "c", "3",
         "; only a comment\n\n[General]\nc=3\n"},
        {"a commented-out key is no key; a section without keys gets one after its header", "[General]\n;a=1\n", "a",
         "2", "[General]\na=2\n;a=1\n"},
        {"a quoted value over two lines is replaced whole", "[General]\ng=\"one\ntwo\"\nnext=1\n", "g", "x",
         "[General]\ng=x\nnext=1\n"},
        {"a value continued after a backslash is replaced whole", "[General]\ng=one\\\ntwo\nnext=1\n", "g", "x",
         "[General]\ng=x\nnext=1\n"},
        {"a file without a final line break keeps none", "[General]\na=1", "b", "2", "[General]\na=1\nb=2"},
        {"a [General] header at the end", "[General]", "b", "2", "[General]\nb=2"},
        {"new lines end as the file's lines do", "[General]\r\na=1\r\n[Other]\r\n", "b", "2",
         "[General]\r\na=1\r\nb=2\r\n[Other]\r\n"},
        {"a byte order mark stays",
         "\xEF\xBB\xBF"
         "a=1\n",
         "a", std::nullopt, "\xEF\xBB\xBF"},
        {"a %-escaped key in the file is the same key", "[General]\nlive%2Emode=a\n", "live.mode", "b",
         "[General]\nlive%2Emode=b\n"},
        {"the new value is written as the reader reads it", "[General]\na = 1\n", "a", " x, y ",
         "[General]\na = \" x, y \"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iniTextSettingValue(c.text, c.key, c.value), c.expected) << c.label;
    }
}

TEST(IniText, EncodesValuesAndKeysAsTheReaderTakesThem) {
    // Each pair is a raw value and the exact text the encoder must produce. Values with separators
    // or edge blanks are quoted, quotes and backslashes are backslash-escaped, and control
    // characters become C-style or \x escapes. A leading @ is doubled, and non-ASCII bytes pass
    // through.
    const std::pair<std::string, std::string> values[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a, b", "\"a, b\""},
        {"a; b", "\"a; b\""},
        {"a = b", "\"a = b\""},
        {" padded ", "\" padded \""},
        {"say \"hi\" \\ bye", "say \\\"hi\\\" \\\\ bye"},
        {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
        {std::string("nul\0"
                     "7",
                     5),
         "nul\\0\\x37"},
        {"\x01"
         "a2z",
         "\\x1\\x61\\x32z"},
        {"\x1f", "\\x1f"},
        {"@Variant(x)", "@@Variant(x)"},
        {"caf\xC3\xA9 \xE2\x80\xA8", "caf\xC3\xA9 \xE2\x80\xA8"},
        {"# not a comment", "# not a comment"},
    };
    // A character that would otherwise extend a preceding numeric escape is escaped itself, like
    // the a and 2 after \x1 or the 7 after \0. z is not a hex digit, so it stays plain.
    for (const auto& [value, encoded] : values) EXPECT_EQ(iniEncodedValue(value), encoded) << value;

    // Keys keep letters, digits, dot, underscore and dash. A space becomes %20 and a slash becomes
    // a backslash. Characters beyond ASCII become %-escapes of their code point: two hex digits
    // when they fit, and %U with four otherwise.
    EXPECT_EQ(iniEncodedKey("liveTranscript.audio_mode-2"), "liveTranscript.audio_mode-2");
    EXPECT_EQ(iniEncodedKey("a b/c"), "a%20b\\c");
    EXPECT_EQ(iniEncodedKey("caf\xC3\xA9\xE2\x82\xAC"), "caf%E9%U20AC");
}

}  // namespace
}  // namespace tandrel::platform
