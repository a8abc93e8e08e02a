/*
 * Runs the platform's text inserter against real GTK and Qt target windows, a button, a
 * placeholder field, the desktop application lookup and the accessibility switch. The
 * parameterised fixture builds the log capture, the platform and a TargetApplication in member
 * order. focusField focuses a widget, seeds its text and caret, and waits until the inserter sees
 * that process's focus. The tests then insert text and read the field back through the target's
 * line protocol until it settles. Log lines name the path the inserter took, and tests check them
 * to tell the accessibility path from keystrokes or pasting.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include <csignal>
#include <iostream>

#include "Insertion/ElementAttributes.h"
#include "LinuxInsertionPlatform.h"
#include "TargetApplication.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "support/QtTestApplication.h"

namespace tandrel::testing {
namespace {

using Toolkit = TargetApplication::Toolkit;
using namespace std::chrono_literals;

// Mixes letters with diacritics and an emoji with a skin-tone modifier, so the text holds
// characters of several encoded lengths.
const std::string unicodeText = "Grüße 👍🏽 naïve";

struct Field {
    Toolkit toolkit;
    const char* widget;
    const char* role;
};

// Gives test names such as Gtk_entry or Qt_textedit.
std::string fieldName(const ::testing::TestParamInfo<Field>& info) {
    return std::string(info.param.toolkit == Toolkit::gtk ? "Gtk_" : "Qt_") + info.param.widget;
}

class RealTextFieldTest : public ::testing::TestWithParam<Field> {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body, so nothing runs against a missing window
        // or a disabled bus.
        ASSERT_TRUE(app.ready()) << "the target application did not start";
        ASSERT_TRUE(platform.manager.isTrusted()) << "accessibility bus, IsEnabled and XTest are needed";
    }

    // Focuses the field, empty or holding `text`, and waits until the focus is known.
    void focusField(const std::string& text = "", std::optional<int> caret = std::nullopt) {
        // Focus first: a GTK entry selects all its text when it takes the focus.
        ASSERT_TRUE(app.focus(GetParam().widget));
        // An empty string is set too, clearing whatever the widget held before.
        ASSERT_TRUE(app.setText(GetParam().widget, text));
        if (caret) {
            ASSERT_TRUE(app.setCaret(GetParam().widget, *caret));
        }
        // Uses pumpUntil's default 5 s timeout.
        ASSERT_TRUE(pumpUntil([&] {
            auto element = platform.inserter().focusedInsertionElement();
            return element && element->processIdentifier() == app.pid();
        })) << "the field's focus never showed on the accessibility bus";
    }

    void TearDown() override {
        if (HasFailure()) {
            for (auto& line : log.lines()) std::cerr << line << "\n";
        }
    }

    std::string fieldText() { return app.text(GetParam().widget).value_or("<unreadable>"); }

    // The text the field holds once it stops changing (keystrokes arrive late).
    std::string settledFieldText(const std::string& expected) {
        // The wait result is ignored; the final read is returned so a failing EXPECT shows what
        // the field really holds.
        pumpUntil([&] { return fieldText() == expected; }, 5s);
        return fieldText();
    }

    // Declared first so it is constructed before the platform and records its log lines.
    ScopedLogCapture log;
    LinuxInsertionPlatform platform;
    // Built from GetParam, which is available during member initialisation in a parameterised
    // fixture.
    TargetApplication app{GetParam().toolkit};
};

TEST_P(RealTextFieldTest, BindsTheFocusedFieldWithItsRoleAndProcess) {
    focusField("bound");
    auto target = platform.inserter().captureFocusedTextTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->processIdentifier, app.pid());
    EXPECT_EQ(readStringAttribute(*target->element, AXAttribute::role), std::optional<std::string>(GetParam().role));
    EXPECT_EQ(readStringAttribute(*target->element, AXAttribute::value), std::optional<std::string>("bound"));
    // The bound element must be the same one the focus lookup returns.
    EXPECT_TRUE(target->element->isEqual(*platform.inserter().focusedInsertionElement()));
}

TEST_P(RealTextFieldTest, TracksTheFocusFromEventsAndFindsItWithoutThem) {
    focusField("tracked");
    EXPECT_TRUE(pumpUntil([&] { return platform.accessibility.hasTrackedFocus(); }));

    // Started after the focus moved: no event tells it, the active window is searched.
    platform::AtSpiAccessibility late(&platform.keystrokes);
    EXPECT_FALSE(late.hasTrackedFocus());
    auto systemWide = late.systemWideElement();
    auto focused = readElementAttribute(*systemWide, AXAttribute::focusedUIElement);
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->processIdentifier(), std::optional<std::int32_t>(app.pid()));
    EXPECT_EQ(readStringAttribute(*focused, AXAttribute::value), std::optional<std::string>("tracked"));
}

TEST_P(RealTextFieldTest, InsertsAtTheCaretWithTheSpaceAfter) {
    focusField("hello world", 5);
    platform.inserter().insertText("X");
    // Caret 5 sits between "hello" and " world"; "X" plus the appended space gives "helloX" + " "
    // + " world", which is two spaces.
    EXPECT_EQ(settledFieldText("helloX  world"), "helloX  world");
    EXPECT_TRUE(log.contains("eventPath=false"));
}

TEST_P(RealTextFieldTest, InsertsUnicodeExactlyThroughTheAccessibilityPath) {
    platform.settings.setAppendSpaceAfterInsertion(false);
    // The emoji is two code points that lie outside the basic plane, so its end is offset 2 in
    // code points or 4 in UTF-16 units.
    focusField("👍🏽ab", GetParam().toolkit == Toolkit::qt ? 4 : 2);  // after the emoji, in the toolkit's units
    platform.inserter().insertText(unicodeText);
    EXPECT_EQ(settledFieldText("👍🏽" + unicodeText + "ab"), "👍🏽" + unicodeText + "ab");
    EXPECT_TRUE(log.contains("eventPath=false"));
}

TEST_P(RealTextFieldTest, InsertsUnicodeExactlyThroughKeystrokes) {
    platform.settings.setAppendSpaceAfterInsertion(false);
    // The application name set here leads the inserter to keystroke typing, which the log check
    // below confirms.
    platform.applications.name = "Cursor";
    focusField();
    platform.inserter().insertText(unicodeText);
    EXPECT_EQ(settledFieldText(unicodeText), unicodeText);
    EXPECT_TRUE(log.contains("Inserted via event-based strategy unicodeTyping"));
}

// A held modifier is the user's: it is never released behind their back, and the
// typing waits for them to let go.
TEST_P(RealTextFieldTest, KeystrokesWaitWhileTheUserHoldsShift) {
    platform.settings.setAppendSpaceAfterInsertion(false);
    platform.applications.name = "Cursor";
    focusField();
    // The key is held through XTest on the real display, so the inserter sees a modifier it did
    // not press.
    ASSERT_TRUE(ChildProcess::run({"xdotool", "keydown", "shift"}));
    auto result = platform.inserter().insertText("abc Grüße");
    pumpEvents(300ms);
    const std::string whileHeld = fieldText();
    ChildProcess::run({"xdotool", "keyup", "shift"});
    // Nothing was typed, so the whole text comes back for the caller to insert again.
    EXPECT_EQ(result.textWaitingForKeys, "abc Grüße");
    EXPECT_EQ(whileHeld, "");
    // Inserting the leftover after the release must type it all, leaving nothing waiting.
    EXPECT_TRUE(platform.inserter().insertText(result.textWaitingForKeys).textWaitingForKeys.empty());
    EXPECT_EQ(settledFieldText("abc Grüße"), "abc Grüße");
}

TEST_P(RealTextFieldTest, PastesTheTextAndGivesTheClipboardBack) {
    platform.settings.setAppendSpaceAfterInsertion(false);
    platform.applications.name = "Cursor";
    // Typing is made to fail, so the inserter falls back to pasting.
    platform.typing.failTyping = true;
    // xclip takes ownership of the clipboard holding "orig"; its exit code 0 is checked before the
    // field is focused.
    ChildProcess owner({"xclip", "-selection", "clipboard"});
    owner.write("orig");
    owner.closeInput();
    ASSERT_EQ(owner.wait(5s, processEventsOnce), std::optional<int>(0));
    // Caret 6 is the end of "hello ", so the pasted text is appended.
    focusField("hello ", 6);

    platform.inserter().insertText("pasted text");
    EXPECT_EQ(settledFieldText("hello pasted text"), "hello pasted text");
    EXPECT_TRUE(log.contains("Inserted via AXPaste action"));
    // The clipboard is given back only after the field's read, so this pause comes before the
    // check.
    pumpEvents(300ms);
    EXPECT_EQ(ChildProcess::run({"xclip", "-o", "-selection", "clipboard"}, 5s, processEventsOnce),
              std::optional<std::string>("orig"));
}

// A clipboard manager reads every new clipboard at once: only the read of the
// application the paste went to may give the clipboard back early, so each read must
// name its process.
TEST_P(RealTextFieldTest, EachReadOfTheClipboardNamesTheProcessThatAsked) {
    std::vector<std::optional<std::int32_t>> readers;
    // Each clipboard read is recorded with the process that asked; the returned value is kept in a
    // local for the whole test.
    auto reads = platform.pasteboard.observeTextRequests(
        [&readers](std::optional<std::int32_t> process) { readers.push_back(process); });
    platform.settings.setAppendSpaceAfterInsertion(false);
    platform.applications.name = "Cursor";
    platform.typing.failTyping = true;
    focusField();
    platform.inserter().insertText("pasted text");
    EXPECT_EQ(settledFieldText("pasted text"), "pasted text");
    ASSERT_FALSE(readers.empty()) << "the paste read nothing";
    // The first read after the paste must come from the target field's process.
    EXPECT_EQ(readers.front(), std::optional<std::int32_t>(app.pid()));
    // The field's read gives the earlier clipboard back a moment later: let that happen
    // first, or it replaces what is set next.
    pumpEvents(500ms);

    readers.clear();
    // Setting our own string must not be answered as the field's read, even though xclip reads it
    // next.
    platform.pasteboard.setString("ours");
    EXPECT_EQ(ChildProcess::run({"xclip", "-o", "-selection", "clipboard"}, 5s, processEventsOnce),
              std::optional<std::string>("ours"));
    ASSERT_FALSE(readers.empty());
    EXPECT_NE(readers.front(), std::optional<std::int32_t>(app.pid())) << "another reader taken for the field's";
}

TEST_P(RealTextFieldTest, TypingStepsOverASelectionWithRightArrow) {
    platform.applications.name = "Cursor";
    focusField("hello world", 0);
    auto field = platform.inserter().focusedInsertionElement();
    ASSERT_TRUE(field);
    // Selects offsets 0 to 5, "hello"; typing must step past the selection with Right rather than
    // replace it, so the result matches the caret-5 case.
    ASSERT_TRUE(field->setAttributeValue(AXAttribute::selectedTextRange, AccessibilityRange{0, 5}));
    ASSERT_EQ(readStringAttribute(*field, AXAttribute::selectedText), std::optional<std::string>("hello"));
    platform.inserter().insertText("X");
    EXPECT_EQ(settledFieldText("helloX  world"), "helloX  world");
}

// Each of the four fields runs every RealTextFieldTest, with the accessibility role its element
// must report.
INSTANTIATE_TEST_SUITE_P(Toolkits, RealTextFieldTest,
                         ::testing::Values(Field{Toolkit::gtk, "entry", "AXTextField"},
                                           Field{Toolkit::gtk, "textview", "AXTextArea"},
                                           Field{Toolkit::qt, "lineedit", "AXTextField"},
                                           Field{Toolkit::qt, "textedit", "AXTextArea"}),
                         fieldName);

class RealButtonTest : public ::testing::TestWithParam<Toolkit> {};

// A focused button must make the capture throw noFocusedElement rather than bind it.
TEST_P(RealButtonTest, AFocusedButtonBindsNothing) {
    ScopedLogCapture log;
    LinuxInsertionPlatform platform;
    TargetApplication app(GetParam());
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.focus("button"));
    ASSERT_TRUE(pumpUntil([&] {
        auto systemWide = platform.accessibility.systemWideElement();
        auto focused = readElementAttribute(*systemWide, AXAttribute::focusedUIElement);
        return focused && readStringAttribute(*focused, AXAttribute::role) == std::optional<std::string>("AXButton");
    }));
    try {
        platform.inserter().captureFocusedTextTarget();
        ADD_FAILURE() << "a button was bound";
    } catch (const TextInsertionError& error) {
        EXPECT_EQ(error.kind, TextInsertionError::Kind::noFocusedElement);
    }
    EXPECT_TRUE(log.contains("No focused text element found to bind the recording"));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, RealButtonTest, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& info) { return std::string(info.param == Toolkit::gtk ? "Gtk" : "Qt"); });

class RealTextViewTest : public ::testing::TestWithParam<Toolkit> {};

TEST_P(RealTextViewTest, PerCharacterTypingEndsWithAReturnForTheLineBreak) {
    ScopedLogCapture log;
    LinuxInsertionPlatform platform;
    // With a newline appended, "hi 👍🏽" becomes "hi 👍🏽 \n", with the space appended before the
    // Return.
    platform.settings.setAppendNewlineAfterInsertion(true);
    // This application name selects per-character typing, which the final log check confirms.
    platform.applications.name = "Discord";
    TargetApplication app(GetParam());
    ASSERT_TRUE(app.ready());
    std::string widget = GetParam() == Toolkit::gtk ? "textview" : "textedit";
    ASSERT_TRUE(app.focus(widget));
    ASSERT_TRUE(pumpUntil([&] { return platform.inserter().focusedInsertionElement() != nullptr; }));
    platform.inserter().insertText("hi 👍🏽");
    pumpUntil([&] { return app.text(widget) == std::optional<std::string>("hi 👍🏽 \n"); });
    EXPECT_EQ(app.text(widget), std::optional<std::string>("hi 👍🏽 \n"));
    EXPECT_TRUE(log.contains("Inserted via event-based strategy perCharacterTyping"));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, RealTextViewTest, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& info) { return std::string(info.param == Toolkit::gtk ? "Gtk" : "Qt"); });

TEST(RealDesktop, NamesTheFrontmostApplicationFromItsWindowAndAccessibilityName) {
    LinuxInsertionPlatform platform;
    TargetApplication app(Toolkit::qt);
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.focus("lineedit"));
    // After focus, the frontmost application must be the target's pid, found from its active
    // window.
    EXPECT_EQ(platform.desktopApplications.frontmostApplication(), std::optional<std::int32_t>(app.pid()));
    auto application = platform.desktopApplications.application(app.pid());
    ASSERT_TRUE(application);
    EXPECT_EQ(application->bundleIdentifier, std::optional<std::string>("QtTextTarget"));
    EXPECT_EQ(application->localizedName, std::optional<std::string>("QtTextTarget"));
    EXPECT_TRUE(platform.desktopApplications.activate(app.pid()));
    // Pid 0 yields no application.
    EXPECT_FALSE(platform.desktopApplications.application(0));
}

TEST(RealDesktop, RequestingAccessSwitchesTheDesktopsAccessibilityOn) {
    LinuxInsertionPlatform platform;
    platform::AtSpiStatus status;
    // The other tests of this program need it on, however this one ends: on a loaded
    // machine the bus may switch it after the call stopped waiting for its answer.
    struct BackOn {
        platform::AtSpiStatus& status;
        ~BackOn() {
            testing::waitUntil([this] { return status.setEnabled(true) && status.isEnabled() == true; });
        }
    } backOn{status};
    // Switching accessibility off makes isTrusted false, which requestAccess must then reverse.
    status.setEnabled(false);
    ASSERT_TRUE(testing::waitUntil([&] { return status.isEnabled() == std::optional<bool>(false); }));
    EXPECT_FALSE(platform.manager.isTrusted());
    platform.manager.requestAccess();
    EXPECT_TRUE(testing::waitUntil([&] { return status.isEnabled() == std::optional<bool>(true); }));
    EXPECT_TRUE(platform.manager.isTrusted());
}

TEST(UnresponsiveApplication, MakesTheLookupSlowButNotStuck) {
    LinuxInsertionPlatform platform;
    TargetApplication app(Toolkit::gtk);
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.focus("entry"));
    ASSERT_TRUE(pumpUntil([&] { return platform.inserter().focusedInsertionElement() != nullptr; }));
    // The stopped process can no longer answer on the accessibility bus; the capture must give up
    // with noFocusedElement rather than hang.
    ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
    try {
        platform.inserter().captureFocusedTextTarget();
        ADD_FAILURE() << "a stopped application's field was bound";
    } catch (const TextInsertionError& error) {
        EXPECT_EQ(error.kind, TextInsertionError::Kind::noFocusedElement);
    }
    ::kill(app.pid(), SIGCONT);
    // After SIGCONT the same lookup must succeed again within the default 5 s.
    EXPECT_TRUE(pumpUntil([&] { return platform.inserter().focusedInsertionElement() != nullptr; }))
        << "answers again once it runs";
}

TEST(RealPlaceholderField, TakesTheEventPath) {
    ScopedLogCapture log;
    LinuxInsertionPlatform platform;
    TargetApplication app(Toolkit::gtk);
    ASSERT_TRUE(app.ready());
    ASSERT_TRUE(app.focus("placeholder"));
    ASSERT_TRUE(pumpUntil([&] { return platform.inserter().focusedInsertionElement() != nullptr; }));
    platform.inserter().insertText("hi");
    pumpUntil([&] { return app.text("placeholder") == std::optional<std::string>("hi "); });
    EXPECT_EQ(app.text("placeholder"), std::optional<std::string>("hi "));
    // The logged placeholder must match the field's hint, and that field takes the event path.
    EXPECT_TRUE(log.contains("eventPath=true placeholder=Type a message"));
    EXPECT_TRUE(log.contains("Inserted via event-based strategy unicodeTyping"));
}

TEST(OwnWindows, AreNeverTakenForTheFocusedField) {
    LinuxInsertionPlatform platform;
    // A widget of this test process itself, focused in its own window.
    QLineEdit ownField;
    ownField.setWindowTitle("Tandrel own window");
    ownField.show();
    ownField.activateWindow();
    ownField.setFocus();
    pumpUntil([&] { return ownField.hasFocus(); });
    pumpEvents(200ms);
    // The inserter must skip its own process: neither the focus lookup nor the application lookup
    // for its pid returns an element.
    EXPECT_EQ(platform.inserter().focusedInsertionElement(), nullptr);
    EXPECT_EQ(platform.accessibility.applicationElement(static_cast<std::int32_t>(::getpid())), nullptr);
}

}  // namespace
}  // namespace tandrel::testing
