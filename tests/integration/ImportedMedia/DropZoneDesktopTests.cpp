/*
 * Tests the drop zone in a real tray popover, built from DictationHarness's doubles and
 * DroppedFilesHarness, with real media-type detection. The constructor puts a one-second WAV made
 * by sox and a plain text file in a folder of this process's own, and records what the detection
 * says of each. A drag is simulated by sending enter, move and drop events straight to the zone.
 * Each test checks what the zone answered and, after draining the main queue, which transcription
 * windows the recording host reported.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>
#include <fstream>

#include "DictationHarness.h"
#include "DroppedFilesHarness.h"
#include "Linux/Qt/QtMediaTypeDetection.h"
#include "Transcription/ImportedMediaSupport.h"
#include "Views/Tray/DropZoneView.h"
#include "Views/Tray/TrayMenuBarView.h"
#include "support/QtTestApplication.h"

using namespace tandrel;
using namespace tandrel::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The popover of a real tray icon on the private desktop, over the dictation path's
// doubles; the drop handler reaches the real imported-file transcription and real
// file-type detection.
struct DropZoneDesktopTest : ::testing::Test, DictationHarness {
    DropZoneDesktopTest() {
        application();
        // The process id in the folder name keeps test processes that run at the same time apart.
        folder = std::filesystem::temp_directory_path() / ("tandrel-drop-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        audio = folder / "spoken words.wav";
        // Any audio will do: the transcription itself is not what is tested here.
        std::string command = "sox -n -r 16000 -c 1 '" + audio.string() + "' synth 1 sine 440";
        EXPECT_EQ(std::system(command.c_str()), 0);
        notes = folder / "notes.txt";
        std::ofstream(notes) << "not audio\n";
        // The desktop's own detection names the two files; the menu bar asks through the
        // harness's support, which answers as it did.
        for (const auto& file : {audio, notes}) {
            // A file the detection cannot type is left out of byPath.
            if (auto type = detection.typeOf(file)) mediaTypes.byPath[file] = *type;
        }
        menuBar.setup(tray);
    }
    ~DropZoneDesktopTest() override {
        finish();
        std::filesystem::remove_all(folder);
    }

    views::DropZoneView* openPopoverAndFindDropZone() {
        menuBar.togglePopover();
        auto* popover = tray.popoverWindow();
        // Returns null if the popover is not visible before waitUntil gives up.
        if (!waitUntil([&] { return popover->isVisible(); })) return nullptr;
        return popover->findChild<views::DropZoneView*>();
    }

    static std::unique_ptr<QMimeData> drag(const std::vector<QUrl>& urls, const QString& text = {}) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(QList<QUrl>(urls.begin(), urls.end()));
        // An empty text sets no text format, so URL-only drags carry no text.
        if (!text.isEmpty()) data->setText(text);
        return data;
    }

    // Enter, move and drop over the zone's centre, as a drag from a file manager
    // delivers them; returns what the zone answered to each.
    struct Answers {
        bool enter, move, drop;
    };
    // All three events share the same data and the zone's centre, and each is delivered
    // synchronously with sendEvent.
    static Answers dragAndDrop(views::DropZoneView& zone, const QMimeData& data) {
        QPoint centre = zone.rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        QDragMoveEvent move(centre, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &move);
        QDropEvent drop(QPointF(centre), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &drop);
        // Enter and move count only if they are accepted with the copy action; an accepted move
        // action counts as a refusal. For the drop, acceptance alone is checked.
        return {enter.isAccepted() && enter.dropAction() == Qt::CopyAction,
                move.isAccepted() && move.dropAction() == Qt::CopyAction, drop.isAccepted()};
    }

    std::filesystem::path folder, audio, notes;
    platform::QtMediaTypeDetection detection;
    // mainQueue, taskRunner and menuBar come from the DictationHarness base, which is constructed
    // before these members.
    DroppedFilesHarness dropped{mainQueue, taskRunner, menuBar};
    RecordingTranscriptWindowHost& windows = dropped.windows;
    Published<bool> liveActive{false};
    // The tray is built with live dictation reported as inactive and with empty start and stop
    // actions.
    views::TrayMenuBarView tray{menuBar, permissions, trust, {.isActive = liveActive, .start = {}, .stop = {}}, [] {}};
};

TEST_F(DropZoneDesktopTest, DroppingAnAudioFileOnThePopoversZoneStartsItsTranscription) {
    auto* zone = openPopoverAndFindDropZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->isVisible());
    EXPECT_TRUE(zone->acceptDrops());
    auto data = drag({QUrl::fromLocalFile(QString::fromStdString(audio.string()))});
    auto answers = dragAndDrop(*zone, *data);
    EXPECT_TRUE(answers.enter);
    EXPECT_TRUE(answers.move);
    EXPECT_TRUE(answers.drop);
    mainQueue.runUntilIdle();
    // Exactly one report is expected: progress for the file's URL, shown in window "w1".
    EXPECT_THAT(windows.reports, ElementsAre("progress " + ImportedMediaSupport::fileURL(audio) + " -> w1"));
}

TEST_F(DropZoneDesktopTest, DragsOfTextLinksOrMixedFilesAreRefusedAndNothingStarts) {
    auto* zone = openPopoverAndFindDropZone();
    ASSERT_NE(zone, nullptr);
    auto audioURL = QUrl::fromLocalFile(QString::fromStdString(audio.string()));
    auto notesURL = QUrl::fromLocalFile(QString::fromStdString(notes.string()));
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
    };
    // Each case must be refused at all three steps: a non-audio file, a mix with one, a remote
    // URL, and text with no URLs.
    Case cases[] = {
        {"a text file", drag({notesURL})},
        {"audio with a text file", drag({audioURL, notesURL})},
        {"a web link", drag({QUrl("https://example.com/talk.wav")})},
        {"plain text", drag({}, "hello")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answers = dragAndDrop(*zone, *c.data);
        EXPECT_FALSE(answers.enter);
        EXPECT_FALSE(answers.move);
        EXPECT_FALSE(answers.drop);
    }
    mainQueue.runUntilIdle();
    EXPECT_THAT(windows.reports, IsEmpty());
}

TEST_F(DropZoneDesktopTest, WhileADictationRecordsTheZoneIsHiddenAndRefusesDrops) {
    // The recording state is set and the queue drained before the popover opens, so the zone
    // starts out hidden.
    menuBar.updateState(AppState::recording());
    mainQueue.runUntilIdle();
    auto* zone = openPopoverAndFindDropZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_FALSE(zone->isVisible());
    auto data = drag({QUrl::fromLocalFile(QString::fromStdString(audio.string()))});
    // sendEvent reaches the zone even while it is hidden, so the zone itself must refuse the drop.
    EXPECT_FALSE(dragAndDrop(*zone, *data).drop);
    mainQueue.runUntilIdle();
    EXPECT_THAT(windows.reports, IsEmpty());
}

}  // namespace
