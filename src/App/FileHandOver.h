#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/MenuBarController.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/TaskRunner.h"
#include "Status/BusyRule.h"
#include "Transcription/ImportedMediaSupport.h"

namespace tandrel {

// Files named by a later launch (or "Open With"), taken as a drop on the popover is:
// not while a dictation records or live transcription runs, and only audio and video.
// The launch waits for its answer only a short while, so the answer comes from what is
// known at once: whether either side runs, asked of the rule both coordinators keep
// (the status shows a start only a main-queue turn later), and the file names. What
// only the files' content can tell is read on the task runner after the answer, and a
// file that is no audio or video then shows the drop's error. Main thread only.
class FileHandOver {
public:
    struct Services {
        MainQueue& mainQueue;
        TaskRunner& taskRunner;
        BusyRule& busyRule;
        ImportedMediaSupport& mediaSupport;
        MenuBarController& menuBarController;
    };

    explicit FileHandOver(Services services) : services_(services) {}
    ~FileHandOver() { lifetime_.end(); }
    FileHandOver(const FileHandOver&) = delete;
    FileHandOver& operator=(const FileHandOver&) = delete;

    // Why the files (absolute paths) are not taken, for the launch to tell its user;
    // nothing when they are. Reads no file. A name that is no audio or video shows the
    // drop's error here too.
    std::optional<std::string> refusal(const std::vector<std::string>& paths);
    // Files `refusal` let through: each into its own transcript window, once the types
    // their names left open are read.
    void take(const std::vector<std::string>& paths);

private:
    Services services_;
    OwnerLifetime lifetime_;  // watched by the type check's result
};

}  // namespace tandrel
