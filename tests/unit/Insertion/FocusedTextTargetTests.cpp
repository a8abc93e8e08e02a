/*
 * Checks captureFocusedTextTarget, which binds the focused text element to its process for a later
 * insertion. It also checks the error kind and the single error log line given when binding is
 * refused, the user-facing error texts, and that checking accessibility trust never asks for it.
 */
#include "InsertionFixture.h"

namespace tandrel::testing {
namespace {

using FocusedTextTargetTest = InsertionFixture;

// The target keeps the element that has focus and the process passed to focus, and its element
// compares equal to what the inserter's focused lookup returns.
TEST_F(FocusedTextTargetTest, BindsTheFocusedFieldWithItsProcess) {
    auto field = FakeAccessibilityElement::makeTextField("field", "hello", 5);
    focus(field, 321);
    auto target = inserter().captureFocusedTextTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->element, field);
    EXPECT_EQ(target->processIdentifier, 321);
    EXPECT_TRUE(target->element->isEqual(*inserter().focusedInsertionElement()));
}

// Builds every dependency for each case instead of using the fixture, so each case's log capture,
// created first, sees only that case's lines.
TEST(FocusedTextTarget, RefusesWithItsErrorsAndLogLines) {
    struct Case {
        const char* name;
        bool trusted;
        FakeElementRef focused;
        std::optional<std::int32_t> pid;
        TextInsertionError::Kind kind;
        const char* logLine;  // nullptr: nothing logged
    };
    // An untrusted inserter refuses without logging. The other refusals all use noFocusedElement
    // and differ only in the log line, with process 0 treated like an unknown process.
    const Case cases[] = {
        {.name = "not trusted",
         .trusted = false,
         .focused = FakeAccessibilityElement::makeTextField("field", "", 0),
         .pid = 5,
         .kind = TextInsertionError::Kind::accessibilityNotGranted,
         .logLine = nullptr},
        {.name = "focused button",
         .trusted = true,
         .focused = FakeAccessibilityElement::make("button", "AXButton"),
         .pid = 5,
         .kind = TextInsertionError::Kind::noFocusedElement,
         .logLine = "No focused text element found to bind the recording"},
        {.name = "process 0",
         .trusted = true,
         .focused = FakeAccessibilityElement::makeTextField("field", "", 0),
         .pid = 0,
         .kind = TextInsertionError::Kind::noFocusedElement,
         .logLine = "Could not identify the focused text element's application"},
        {.name = "process unknown",
         .trusted = true,
         .focused = FakeAccessibilityElement::makeTextField("field", "", 0),
         .pid = std::nullopt,
         .kind = TextInsertionError::Kind::noFocusedElement,
         .logLine = "Could not identify the focused text element's application"},
    };
    for (const auto& c : cases) {
        ScopedLogCapture capture;
        FakeUserDefaults defaults;
        FakeLoginItem loginItem;
        SettingsManager settings(defaults, loginItem);
        FakeAccessibilityService accessibility;
        FakeAccessibilityTrust trust;
        AccessibilityManager manager(trust);
        FakeRunningApplications applications;
        RecordingKeystrokeSynthesizer keystrokes;
        FakePasteboard pasteboard;
        RecordingSleeper sleeper;
        ManualMainQueue mainQueue;
        trust.trusted = c.trusted;
        // The field reports whatever process the case gives, including none.
        c.focused->pid = c.pid;
        accessibility.systemWide->set(AXAttribute::focusedUIElement, ElementRef(c.focused));
        TextInserter inserter(
            settings, manager,
            TextInserter::Platform{accessibility, applications, keystrokes, pasteboard, sleeper, mainQueue});
        try {
            inserter.captureFocusedTextTarget();
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const TextInsertionError& error) {
            EXPECT_EQ(error.kind, c.kind) << c.name;
        }
        auto lines = capture.lines();
        if (c.logLine) {
            // Exactly one line, at error level under the Insertion category.
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_NE(lines[0].find("[ERROR] [Insertion] "), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.logLine), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
}

TEST_F(FocusedTextTargetTest, ErrorDescriptionsAreTheUserFacingTexts) {
    EXPECT_STREQ(TextInsertionError(TextInsertionError::Kind::accessibilityNotGranted).what(),
                 "Accessibility permission not granted");
    EXPECT_STREQ(TextInsertionError(TextInsertionError::Kind::noFocusedElement).what(),
                 "No focused text element found");
    EXPECT_STREQ(TextInsertionError(TextInsertionError::Kind::insertionFailed).what(),
                 "Failed to insert text into focused element");
}

// isTrusted only reads the trust state; a request is counted only when requestAccess is called.
TEST_F(FocusedTextTargetTest, TrustIsCheckedWithoutAskingAndAskedOnlyOnRequest) {
    trust.trusted = false;
    EXPECT_FALSE(manager.isTrusted());
    EXPECT_EQ(trust.requests, 0);
    manager.requestAccess();
    EXPECT_EQ(trust.requests, 1);
}

}  // namespace
}  // namespace tandrel::testing
