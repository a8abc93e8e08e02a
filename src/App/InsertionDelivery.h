#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/MenuBarController.h"
#include "Insertion/TextInserter.h"
#include "Logging/Logger.h"
#include "Runtime/MainQueue.h"
#include "Runtime/RepeatingTimer.h"

namespace tandrel {

// Delivery of the dictations' recognised text, one delivery per recording that still
// has text to deliver, served in the order the recordings started. Each finished
// phrase waits for the field bound at the start of its recording; once the recording's
// audio is complete, text goes into whatever field has the focus. Text that would be
// typed waits, as for the focus, while the user holds keys. What cannot be inserted
// goes to the clipboard, never lost. Main thread only.
class InsertionDelivery {
public:
    struct Services {
        MainQueue& mainQueue;
        TextInserter& textInserter;
        // The last transcription and the clipboard copies go there.
        MenuBarController& menuBarController;
    };

    static Duration focusMonitorInterval() { return milliseconds(250); }

    explicit InsertionDelivery(Services services);
    InsertionDelivery(const InsertionDelivery&) = delete;
    InsertionDelivery& operator=(const InsertionDelivery&) = delete;

    // A recording began with `target` focused: its text goes only there until its audio is complete.
    void open(const std::string& sessionID, std::shared_ptr<TextInserter::FocusedTextTarget> target);
    bool isOpen(const std::string& sessionID) const { return deliveries_.count(sessionID) != 0; }
    // The recording's audio is complete: its waiting text goes into the field focused now.
    void unbind(const std::string& sessionID);
    // The recording never started: every trace of it goes.
    void discard(const std::string& sessionID);

    // A phrase of the recording was finalised; `accumulatedText` is its whole committed text so far.
    void insertFinalizedPhrase(const std::string& phrase, const std::string& accumulatedText,
                               const std::string& sessionID);
    void flushPendingInsertions();
    void ensureFocusMonitor();
    // Ends a recording's delivery, given the session's final text (empty after a failure).
    void finishInsertionDelivery(const std::string& sessionID, const std::string& transcript);

    // Quitting (the main queue runs no more): the session's final committed text still
    // holds words no phrase brought; they join the recording's waiting text.
    void takeUnhandledText(const std::string& sessionID, const std::string& committedText);
    // Quitting: all text not yet inserted goes to the clipboard, together.
    void copyWaitingTextAtExit();

private:
    struct Delivery {
        std::shared_ptr<TextInserter::FocusedTextTarget> target;
        std::string pendingText;
        bool isRecording = true;
        // The recording's transcript is complete; only text waiting for keys remains.
        bool isFinished = false;
        // Everything of this dictation that could not be inserted, so that the
        // clipboard ends up holding all of it, not only the last failure.
        std::string clipboardText;
        // The session's committed text as of the last phrase handled here: what the
        // session returns beyond it never reached the delivery.
        std::string handledCommittedText;
    };

    void copyUninsertedText(Delivery& delivery, const std::string& text);
    // Inserts the text; a tail left waiting for the user's keys goes back to pending.
    void deliver(Delivery& delivery, const std::string& text, const char* insertedLine, const char* failedLine);
    bool hasPendingText() const;

    Services services_;
    std::map<std::string, Delivery> deliveries_;
    std::vector<std::string> order_;  // session identifiers, in the order the recordings started
    RepeatingTimer focusMonitor_;     // polls for the bound field while text waits
    Logger logger{LogCategory::app};
};

}  // namespace tandrel
