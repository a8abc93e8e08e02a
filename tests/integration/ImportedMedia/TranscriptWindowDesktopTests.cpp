/*
 * Opens real transcript windows through TranscriptWindowRegistry, each controller's window being a
 * QtTranscriptWindow with a pasteboard, activation and capability model that stand in for the
 * program's. Every test opens a window by file name, optionally reports a failure or a result to
 * its controller, pumps the event loop so layout settles, and then inspects the view's labels. The
 * checks are that wrapped text is never cut, clipped or overlapping, that long names shrink to two
 * lines with a middle ellipsis, that markup-looking text shows and reads out literally, and that
 * successive windows cascade. Each window is closed before the next case.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <memory>
#include <string>
#include <vector>

#include "App/TranscriptWindowRegistry.h"
#include "Assistant/CodexCapabilityModel.h"
#include "Live/SummaryContextProvider.h"
#include "UI/TranscriptWindowPlacement.h"
#include "Views/TranscriptWindow/TranscriptWindowView.h"
#include "Views/TranscriptWindow/WrappedTextLabel.h"
#include "doubles/App/FakeApplicationActivation.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "support/MarkupLookingText.h"
#include "support/QtTestApplication.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

void pump(int milliseconds) {
    // The condition never holds, so waitUntil simply runs the event loop for the whole time.
    waitUntil([] { return false; }, milliseconds);
}

struct NoSummaryContext final : SummaryContextProvider {
    // Supplies no summary context, so an empty string is returned.
    std::string summaryContext() const override { return {}; }
};

// Real transcript windows on the private desktop, opened through the registry as the
// program opens them.
struct TranscriptWindowDesktopTest : ::testing::Test {
    TranscriptWindowDesktopTest() { application(); }

    std::string open(const std::string& name) {
        auto id = registry.showTranscriptionProgress("file:///m/" + name);
        pump(300);
        return id;
    }
    TranscriptWindowController& controller(const std::string& id) { return *registry.controller(id); }
    views::TranscriptWindowView& view(const std::string& id) {
        // The cast relies on the registry's factory below, which gives every controller a
        // QtTranscriptWindow.
        return *static_cast<views::QtTranscriptWindow*>(registry.controller(id)->window())->view();
    }

    FakePasteboard pasteboard;
    FakeApplicationActivation activation;
    CodexCapabilityModel capability{[] { return false; }};
    NoSummaryContext context;
    views::TranscriptWindowViewServices services{
        .capability = capability, .openInstallPage = [] {}, .summaryContext = context};
    // Each new controller gets the shared doubles and a window factory that builds a
    // QtTranscriptWindow on the shared services.
    TranscriptWindowRegistry registry{[this] {
        return std::make_unique<TranscriptWindowController>(
            pasteboard, TranscriptWindowModel::Cleanup{}, activation, [this](TranscriptWindowController& controller) {
                return std::make_unique<views::QtTranscriptWindow>(controller, services);
            });
    }};
};

// Every text shown has the height its wrapped lines take, lies inside the window and
// overlaps no other text.
void expectEveryTextInFull(QWidget& window, const std::string& situation) {
    std::vector<QRect> boxes;
    for (auto* label : window.findChildren<QLabel*>()) {
        // Hidden and empty labels are skipped, so only text actually on screen is checked.
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        auto text = label->text().toStdString();
        QRect box(label->mapTo(&window, QPoint(0, 0)), label->size());
        // A label shorter than heightForWidth at its current width would cut off its last wrapped
        // lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << situation << ": cut at " << label->width() << "x" << label->height() << ": " << text;
        EXPECT_TRUE(window.rect().contains(box)) << situation << ": outside the window: " << text;
        // Each label is checked against all earlier ones, so every pair is compared once.
        for (const auto& other : boxes) EXPECT_FALSE(box.intersects(other)) << situation << ": overlaps: " << text;
        boxes.push_back(box);
    }
}

const std::string longName =
    "Quarterly planning meeting with the design, research and engineering teams (full recording).mp4";
// The name appears between curly quotes, as a reader's failure message would show it.
const std::string failure = "The file \u201C" + longName +
                            "\u201D could not be read as audio or video: Invalid data found when processing input.";

TEST_F(TranscriptWindowDesktopTest, EveryMessageWrapsInFullWithinTheWindow) {
    struct Case {
        const char* situation;
        void (*report)(TranscriptWindowController&);
    };
    const std::vector<Case> cases = {
        {"transcribing", [](TranscriptWindowController&) {}},
        {"failed", [](TranscriptWindowController& c) { c.showFailure(failure, longName); }},
        {"cleanup error",
         [](TranscriptWindowController& c) {
             c.show("Some words.", longName);
             c.model.cleanupErrorMessage = std::string(
                 "AI cleanup failed: The agent ended before it answered; its last words were: the model "
                 "refused the request because the organisation's quota is spent.");
         }},
    };
    // Each case opens a fresh window with the long name and closes it afterwards, so the cases do
    // not share a layout.
    for (const auto& c : cases) {
        auto id = open(longName);
        c.report(controller(id));
        pump(100);
        expectEveryTextInFull(view(id), c.situation);
        view(id).close();
    }
}

TEST_F(TranscriptWindowDesktopTest, TheFileNameTakesAtMostTwoLinesShortenedInTheMiddle) {
    struct Case {
        std::string name;
        bool mustBeShortened;  // else it may be, where the font is too wide for two lines
    };
    const std::vector<Case> cases = {
        {"talk.wav", false},
        {longName, false},
        {std::string(180, 'x') + ".mp3", true},  // no space to break at
        {longName + " " + longName, true},
    };
    for (const auto& c : cases) {
        auto id = open(c.name);
        views::WrappedTextLabel* title = nullptr;
        for (auto* label : view(id).findChildren<views::WrappedTextLabel*>()) {
            // The title is found by its full text: the label keeps the whole name even when it
            // shows a shortened one.
            if (label->text().toStdString() == c.name) title = label;
        }
        ASSERT_NE(title, nullptr) << c.name;
        auto lines = title->shownLines();
        auto shown = lines.join(QString()).toStdString();
        EXPECT_LE(lines.size(), 2) << c.name;
        // If the shown lines joined with spaces differ from the name, it was shortened. It must
        // then hold an ellipsis, keep the first 20 characters and keep the last 6, e.g. "xx.mp3"
        // for the 180-x name.
        if (c.mustBeShortened || lines.join(QLatin1Char(' ')).toStdString() != c.name) {
            EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
            EXPECT_EQ(shown.substr(0, 20), c.name.substr(0, 20)) << shown;
            EXPECT_EQ(shown.substr(shown.size() - 6), c.name.substr(c.name.size() - 6)) << shown;
        } else {
            EXPECT_EQ(lines.join(QLatin1Char(' ')).toStdString(), c.name);
        }
        expectEveryTextInFull(view(id), c.name);
        view(id).close();
    }
}

// A file's name and the reader's error come from outside the program: drawn and read
// out (the accessible name) as they are, never as markup.
TEST_F(TranscriptWindowDesktopTest, NamesAndErrorsThatLookLikeMarkupShowAsTheyAre) {
    MarkupLookingText markup;
    for (const auto& text : markup.texts()) {
        SCOPED_TRACE(text.toStdString());
        const auto name = text + ".wav";
        const auto error = "Could not read: " + text;
        auto id = open(name.toStdString());
        controller(id).showFailure(error.toStdString(), name.toStdString());
        pump(100);
        // Lines break at spaces (which they drop) or inside a word: compared without spaces.
        auto withoutSpaces = [](QString text) { return text.remove(QLatin1Char(' ')); };
        QStringList shown, readOut;
        for (auto* label : view(id).findChildren<views::WrappedTextLabel*>()) {
            if (!label->isVisibleTo(&view(id))) continue;
            shown << withoutSpaces(label->shownLines().join(QString()));
            // The accessible name must equal the text exactly, spaces included, unlike the drawn
            // lines compared above.
            readOut << QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        }
        for (const auto& expected : {name, error}) {
            EXPECT_TRUE(shown.contains(withoutSpaces(expected))) << shown.join(" | ").toStdString();
            EXPECT_TRUE(readOut.contains(expected)) << readOut.join(" | ").toStdString();
        }
        EXPECT_FALSE(MarkupLookingText::showsImage(view(id)));
        view(id).close();
    }
}

TEST_F(TranscriptWindowDesktopTest, SeveralFilesOpenTheirWindowsCascadedSoThatEachIsInSight) {
    std::vector<QPoint> corners;
    for (auto name : {"one.wav", "two.wav", "three.wav"}) {
        auto id = open(name);
        ASSERT_TRUE(waitUntil([&] { return view(id).isVisible(); }));
        // The frame's corner is used, so window decorations are included in the position.
        corners.push_back(view(id).frameGeometry().topLeft());
    }
    for (std::size_t i = 1; i < corners.size(); ++i) {
        auto offset = corners[i] - corners[i - 1];
        // Each window must sit at least half a cascade step (integer division) right of and below
        // the one before it.
        EXPECT_GE(offset.x(), transcriptWindowCascadeStep / 2) << i;
        EXPECT_GE(offset.y(), transcriptWindowCascadeStep / 2) << i;
    }
    for (auto& id : registry.windowIDs()) view(id).close();
}

}  // namespace
