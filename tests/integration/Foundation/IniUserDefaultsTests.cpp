/*
 * Integration tests for the INI-file user defaults store on real files. They check that values
 * written read back exactly, that hand edits and unknown sections survive writes, and that a file
 * replaced behind the reader's back is noticed. They also check that wrongly typed values fall
 * back to settings defaults and that writes from a second process are seen. Each test works in a
 * ScratchFolder, and several check that the written file grants no group or other permissions.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "Linux/Xdg/IniFormat.h"
#include "Linux/Xdg/IniUserDefaults.h"
#include "Settings/SettingsManager.h"
#include "doubles/App/FakeLoginItem.h"
#include "support/ScratchFolder.h"

using namespace tandrel;
using namespace tandrel::platform;
using tandrel::testing::ScratchFolder;

namespace {

// Reads the whole file into a string byte for byte, so tests can compare exact text, including \r
// characters and comments.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(IniUserDefaults, KeepsAnyTextThroughARoundTrip) {
    ScratchFolder folder;
    auto file = folder.path() / "Tandrel.conf";
    // Values chosen to stress the encoder: line breaks, separators, quotes, edge blanks, a leading
    // @, an empty string, and control characters followed by hex digits.
    const std::pair<const char*, const char*> values[] = {
        {"transcriptionGlossary", "one\ntwo\r\nthree\\n\t\u2028four = five"},
        {"transcriptionCorrections", "a, b -> c; d \"e\" # f"},
        {"liveTranscript.audioMode", "microphone"},
        {"padded", "  both ends  "},
        {"at", "@Variant(x)"},
        {"atAt", "@@x"},
        {"empty", ""},
        {"separators", "a, b; c = d"},
        {"escapes", "quote \" backslash \\ bell \a tab\tend"},
        {"controlThenHexDigits",
         "\x01"
         "a2f\x1f"
         "B"},
        {"unicode", "caf\u00e9 \u20ac \U0001F600"},
        {"trailingBlank", "x "},
        {"hash", "# not a comment"},
    };
    {
        // The writer lives in its own scope, so the reader opened afterwards is a separate
        // instance that must take every value from the file.
        IniUserDefaults writer(file);
        for (auto& [key, value] : values) writer.setString(key, value);
    }
    IniUserDefaults reader(file);
    for (auto& [key, value] : values) EXPECT_EQ(reader.string(key), value) << key;
    // Written over a value already there, it still reads back as written.
    IniUserDefaults rewriter(file);
    // Appending a comma sends each value through the separator quoting and makes every key an
    // overwrite of an existing line.
    for (auto& [key, value] : values) rewriter.setString(key, std::string(value) + ",");
    IniUserDefaults rereader(file);
    for (auto& [key, value] : values) EXPECT_EQ(rereader.string(key), std::string(value) + ",") << key;
}

// A file edited by hand: blanks around "=", comments, quotes, other sections. A write
// changes only the line of the key written.
TEST(IniUserDefaults, ReadsAHandEditedFileAndKeepsWhatItDoesNotKnowAcrossAWrite) {
    ScratchFolder folder;
    auto file = folder.path() / "Tandrel.conf";
    const std::string handEdited =
        "; written by hand\n[General]\na=1\r\nb = 2\n  hotkeyKeyCode =  12  ; not the default\n"
        "quoted = \" spaced \"\n\n[Other]\n# kept\nc=3\nb=4\n";
    // The file mixes \r\n and \n endings, blanks around =, an inline comment and a second section
    // repeating b. All of these must survive the writes below byte for byte.
    std::ofstream(file) << handEdited;
    IniUserDefaults defaults(file);
    EXPECT_EQ(defaults.string("a"), "1");
    EXPECT_EQ(defaults.string("b"), "2");
    EXPECT_EQ(defaults.integer("hotkeyKeyCode"), 12);
    EXPECT_EQ(defaults.string("quoted"), " spaced ");
    EXPECT_EQ(defaults.string("c"), std::nullopt);  // only [General] holds the user defaults

    defaults.setBoolean("soundFeedbackEnabled", false);
    // The existing hotkeyKeyCode line keeps its indent, spacing and trailing comment with only the
    // number changed. The new soundFeedbackEnabled line goes after the last [General] key, before
    // the blank line.
    defaults.setInteger("hotkeyKeyCode", 13);
    EXPECT_EQ(fileText(file),
              "; written by hand\n[General]\na=1\r\nb = 2\n  hotkeyKeyCode =  13  ; not the default\n"
              "quoted = \" spaced \"\nsoundFeedbackEnabled=false\n\n[Other]\n# kept\nc=3\nb=4\n");
    IniUserDefaults reread(file);
    EXPECT_EQ(reread.string("b"), "2");
    EXPECT_EQ(reread.integer("hotkeyKeyCode"), 13);
    EXPECT_EQ(reread.boolean("soundFeedbackEnabled"), false);

    reread.remove("hotkeyKeyCode");
    EXPECT_EQ(fileText(file),
              "; written by hand\n[General]\na=1\r\nb = 2\nquoted = \" spaced \"\nsoundFeedbackEnabled=false\n"
              "\n[Other]\n# kept\nc=3\nb=4\n");
    // After a write, the file may carry only the owner's permission bits.
    auto mode = std::filesystem::status(file).permissions();
    EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// Another process replaces the file with a value of the same length in the same
// millisecond: the reader's cache of the parsed file must not hide the change.
TEST(IniUserDefaults, AReplacedFileOfTheSameSizeAndTimeIsReadAgain) {
    ScratchFolder folder;
    auto file = folder.path() / "Tandrel.conf";
    std::ofstream(file) << "[General]\nhotkeyKeyCode=12\n";
    // The replacement below gets this same modification time and the same size, so a cache keyed
    // on size and time alone would serve the stale 12.
    auto written = std::filesystem::last_write_time(file);
    IniUserDefaults defaults(file);
    EXPECT_EQ(defaults.integer("hotkeyKeyCode"), 12);

    auto replacement = folder.path() / "replacement";
    std::ofstream(replacement) << "[General]\nhotkeyKeyCode=13\n";
    std::filesystem::last_write_time(replacement, written);
    // rename swaps the name over to a different file in one step, while name, size and time all
    // match the old one.
    std::filesystem::rename(replacement, file);
    EXPECT_EQ(defaults.integer("hotkeyKeyCode"), 13);
    EXPECT_EQ(IniUserDefaults(file).integer("hotkeyKeyCode"), 13);
}

TEST(IniFormat, StrictTypes) {
    // Parsing is strict. Trailing characters, empty text, non-numeric reals and words like yes
    // give nullopt rather than a partial value.
    EXPECT_EQ(iniInteger("42"), 42);
    EXPECT_EQ(iniInteger("4x"), std::nullopt);
    EXPECT_EQ(iniInteger(""), std::nullopt);
    EXPECT_EQ(iniReal("0.25"), 0.25);
    EXPECT_EQ(iniReal("fast"), std::nullopt);
    EXPECT_EQ(iniBoolean("true"), true);
    EXPECT_EQ(iniBoolean("yes"), std::nullopt);
}

TEST(IniUserDefaults, WrongTypesInTheFileReadAsDefaults) {
    ScratchFolder folder;
    auto file = folder.path() / "Tandrel" / "Tandrel.conf";
    std::filesystem::create_directories(file.parent_path());
    // Each value is of a form rejected for its key, such as a word for a key code, a negative
    // threshold, nan, or 1 for a boolean, so the getters below return defaults. 524288 is 0x80000,
    // the value hotkeyModifiers is expected to show.
    std::ofstream(file) << "[General]\nhotkeyKeyCode=space\nhotkeyModifiers=524288\ndoubleTapThreshold=-2\n"
                           "maxRecordingDuration=nan\nsoundFeedbackEnabled=1\nhotkeyMode=CAPSLOCK\n";
    IniUserDefaults defaults(file);
    tandrel::testing::FakeLoginItem loginItem;
    SettingsManager settings(defaults, loginItem);
    EXPECT_EQ(settings.hotkeyKeyCode(), 49);
    EXPECT_EQ(settings.hotkeyModifiers(), 0x80000);
    EXPECT_DOUBLE_EQ(settings.doubleTapThreshold(), 0.3);
    EXPECT_DOUBLE_EQ(settings.maxRecordingDuration(), 300);
    EXPECT_TRUE(settings.soundFeedbackEnabled());
    EXPECT_EQ(settings.hotkeyMode(), HotkeyMode::standard);
}

TEST(IniUserDefaults, AValueWrittenByOneProcessIsReadByAnother) {
    ScratchFolder folder;
    auto file = folder.path() / "Tandrel" / "Tandrel.conf";
    IniUserDefaults reader(file);
    EXPECT_EQ(reader.string("transcriptionGlossary"), std::nullopt);  // loads the (absent) file first

    // The child writes through its own IniUserDefaults and leaves with _exit, skipping the forked
    // copy of the process's exit handlers. The parent's reader, loaded before the fork, must then
    // pick up the new file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        IniUserDefaults writer(file);
        writer.setString("transcriptionGlossary", "Tandrel\nPulseAudio");
        writer.setInteger("hotkeyKeyCode", 12);
        writer.setReal("doubleTapThreshold", 0.45);
        writer.setBoolean("soundFeedbackEnabled", false);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(reader.string("transcriptionGlossary"), "Tandrel\nPulseAudio");
    EXPECT_EQ(reader.integer("hotkeyKeyCode"), 12);
    EXPECT_EQ(reader.real("doubleTapThreshold"), 0.45);
    EXPECT_EQ(reader.boolean("soundFeedbackEnabled"), false);

    // A removal through the reader must rewrite the file. A fresh instance then no longer sees the
    // key but still sees the other values the child wrote.
    reader.remove("hotkeyKeyCode");
    IniUserDefaults another(file);
    EXPECT_EQ(another.integer("hotkeyKeyCode"), std::nullopt);
    EXPECT_EQ(another.string("transcriptionGlossary"), "Tandrel\nPulseAudio");
    auto mode = std::filesystem::status(file).permissions();
    EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}
