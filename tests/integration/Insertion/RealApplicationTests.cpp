// Dictation into the applications people use, each with the caret inside existing
// text: the faults these tests keep out showed only there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>

#include "Insertion/ElementAttributes.h"
#include "LinuxInsertionPlatform.h"
#include "RealApplication.h"
#include "TargetApplication.h"
#include "doubles/Logging/ScopedLogCapture.h"

// Last: Xlib's macros clash with the Qt headers above.
#include <X11/Xlib.h>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = RealApplication::Kind;

// A textarea holding "alpha omega" with the caret before "omega"; the page reports
// the textarea's text in its title.
const char* const textareaPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>loading</title></head><body>
<textarea id="field" rows="4" cols="40">alpha omega</textarea>
<script>
const field = document.getElementById("field");
const report = () => { document.title = "[" + field.value + "]"; };
field.addEventListener("input", report);
field.focus();
field.setSelectionRange(6, 6);
report();
</script></body></html>
)";

// A Writer document of one paragraph, "alpha omega".
const char* const writerDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
  office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text><text:p>alpha omega</text:p></office:text></office:body></office:document>
)";

// Another X client holding the keyboard, as the shortcut's grab does while a dictation
// starts; let go when released or destroyed.
class KeyboardGrab {
public:
    KeyboardGrab() : display_(XOpenDisplay(nullptr)) {
        held_ = display_ && XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync,
                                          CurrentTime) == GrabSuccess;
        if (display_) XSync(display_, False);
    }
    ~KeyboardGrab() { release(); }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    bool held() const { return held_; }
    void release() {
        if (!display_) return;
        XUngrabKeyboard(display_, CurrentTime);
        XCloseDisplay(std::exchange(display_, nullptr));
    }

private:
    Display* display_;
    bool held_ = false;
};

class RealApplicationTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HasFailure()) {
            for (auto& line : log.lines()) std::cerr << line << "\n";
        }
    }

    std::filesystem::path write(const std::string& name, const std::string& contents) {
        auto path = folder / name;
        std::ofstream(path) << contents;
        return path;
    }

    // Waits until the focus inside the application shows on the accessibility bus.
    bool focusShows(RealApplication& app, LinuxInsertionPlatform& platform) {
        return pumpUntil(
            [&] {
                auto element = platform.inserter().focusedInsertionElement();
                return element && element->processIdentifier() == app.pid();
            },
            20s);
    }

    // The focused text target, bound as a dictation binds it; none (and a failure) when
    // that failed.
    static std::shared_ptr<TextInserter::FocusedTextTarget> bind(LinuxInsertionPlatform& platform) {
        try {
            return platform.inserter().captureFocusedTextTarget();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not bound: " << error.what();
            return nullptr;
        }
    }

    static std::string textareaOf(const std::string& title) {
        auto open = title.find('[');
        auto close = title.rfind(']');
        if (open == std::string::npos || close == std::string::npos || close < open) return "<" + title + ">";
        return title.substr(open + 1, close - open - 1);
    }

    ScopedLogCapture log;
    std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("tandrel-realapps-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
};

// Firefox's textarea answers the accessibility insert with success and changes
// nothing: the typing that follows must land where the user's caret was.
TEST_F(RealApplicationTest, FirefoxTextareaGetsTheTextAtTheCaret) {
    RealApplication firefox(Kind::firefox, write("firefox.html", textareaPage));
    ASSERT_TRUE(firefox.ready()) << "firefox-esr did not start";
    ASSERT_TRUE(pumpUntil([&] { return firefox.title().starts_with("[alpha omega]"); }, 30s)) << firefox.title();
    LinuxInsertionPlatform platform;
    ASSERT_TRUE(focusShows(firefox, platform));

    try {
        EXPECT_TRUE(platform.inserter().insertText("please").textWaitingForKeys.empty());
    } catch (const TextInsertionError&) {
        // The typed text may show on the bus only after the verification gave up (a
        // loaded machine); where it went is what this test is about.
    }
    EXPECT_TRUE(pumpUntil([&] { return textareaOf(firefox.title()) == "alpha please omega"; }, 5s)) << firefox.title();
    pumpEvents(300ms);
    EXPECT_EQ(textareaOf(firefox.title()), "alpha please omega");
}

// Chromium's textarea offers no editable text: the text is typed at once, without
// the attribute attempts and their waits.
TEST_F(RealApplicationTest, ChromiumTextareaIsTypedIntoWithoutAttributeAttempts) {
    RealApplication chromium(Kind::chromium, write("chromium.html", textareaPage));
    ASSERT_TRUE(chromium.ready()) << "chromium did not start";
    ASSERT_TRUE(pumpUntil([&] { return chromium.title().starts_with("[alpha omega]"); }, 30s)) << chromium.title();
    LinuxInsertionPlatform platform;
    ASSERT_TRUE(focusShows(chromium, platform));

    EXPECT_TRUE(platform.inserter().insertText("please").textWaitingForKeys.empty());
    EXPECT_TRUE(log.contains("eventPath=true"));
    EXPECT_TRUE(log.contains("Inserted via event-based strategy unicodeTyping"));
    EXPECT_TRUE(pumpUntil([&] { return textareaOf(chromium.title()) == "alpha please omega"; }, 5s))
        << chromium.title();
}

// GTK 4 sets SHOWING on nothing below the frame, and while the shortcut's grab holds
// the keyboard it drops FOCUSED and ACTIVE too: the focused view is still found.
TEST_F(RealApplicationTest, GnomeTextEditorIsBoundAndGetsTheTextAtTheCaret) {
    RealApplication editor(Kind::gnomeTextEditor, write("notes.txt", "alpha omega"));
    ASSERT_TRUE(editor.ready()) << "gnome-text-editor did not start";
    LinuxInsertionPlatform platform;
    pumpEvents(1s);
    ASSERT_TRUE(RealApplication::keys({"ctrl+End", "Left", "Left", "Left", "Left", "Left"}));
    ASSERT_TRUE(focusShows(editor, platform)) << "the text view's focus was never found";

    KeyboardGrab grab;
    ASSERT_TRUE(grab.held());
    pumpEvents(500ms);
    auto target = bind(platform);
    grab.release();
    pumpEvents(300ms);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->processIdentifier, editor.pid());
    EXPECT_TRUE(platform.inserter().insertText("please").textWaitingForKeys.empty());
    auto text = [&] { return readStringAttribute(*target->element, AXAttribute::value).value_or("<unreadable>"); };
    EXPECT_TRUE(pumpUntil([&] { return text().starts_with("alpha please omega"); }, 5s)) << text();
}

// The program runs before the document opens, as it does for a user: a document
// LibreOffice has just opened keeps the focused state on its root pane, and a caret
// moved with the keyboard sends no focus event. The first tap binds the paragraph
// that holds the caret.
TEST_F(RealApplicationTest, LibreOfficeWriterJustOpenedIsBoundAtTheKeyboardCaret) {
    LinuxInsertionPlatform platform;
    RealApplication writer(Kind::libreOfficeWriter, write("opened.fodt", writerDocument));
    ASSERT_TRUE(writer.ready()) << "LibreOffice Writer did not start";
    pumpEvents(1s);
    ASSERT_TRUE(RealApplication::keys({"ctrl+Home", "Right", "Right", "Right", "Right", "Right", "Right"}));
    pumpEvents(300ms);

    KeyboardGrab grab;
    ASSERT_TRUE(grab.held());
    auto target = bind(platform);
    grab.release();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->processIdentifier, writer.pid());
    pumpEvents(300ms);
    EXPECT_TRUE(platform.inserter().insertText("please").textWaitingForKeys.empty());
    auto text = [&] { return readStringAttribute(*target->element, AXAttribute::value).value_or("<unreadable>"); };
    EXPECT_TRUE(pumpUntil([&] { return text().starts_with("alpha please omega"); }, 5s)) << text();
}

// Right after a document opens no focus event has come, and while the shortcut's
// grab holds the keyboard LibreOffice reports no active frame: the process that has
// the X input focus is searched for its focused element.
TEST_F(RealApplicationTest, LibreOfficeWriterIsBoundWhileAnotherClientHoldsTheKeyboard) {
    RealApplication writer(Kind::libreOfficeWriter, write("letter.fodt", writerDocument));
    ASSERT_TRUE(writer.ready()) << "LibreOffice Writer did not start";
    pumpEvents(3s);  // the document settles; its focus event comes before we listen
    ASSERT_TRUE(writer.activate());
    ASSERT_TRUE(RealApplication::keys({"ctrl+End", "Left", "Left", "Left", "Left", "Left"}));
    pumpEvents(500ms);

    KeyboardGrab grab;
    ASSERT_TRUE(grab.held());
    pumpEvents(500ms);
    {
        LinuxInsertionPlatform platform;
        auto target = bind(platform);
        grab.release();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->processIdentifier, writer.pid());
        pumpEvents(300ms);
        EXPECT_TRUE(platform.inserter().insertText("please").textWaitingForKeys.empty());
        auto text = [&] { return readStringAttribute(*target->element, AXAttribute::value).value_or("<unreadable>"); };
        EXPECT_TRUE(pumpUntil([&] { return text().starts_with("alpha please omega"); }, 5s)) << text();
    }
}

}  // namespace
}  // namespace tandrel::testing
