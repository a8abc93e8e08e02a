#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tandrel {

// The save dialog of a finished live recording.
struct RecordingSaveRequest {
    std::string title;          // "Save Live Audio Recording"
    std::string prompt;         // the accepting button, "Save Recording"
    std::string suggestedName;  // the dated default name
    std::string filter;         // "*.m4a", also the default suffix
    // Window-modal on the live window when true (and the window is shown); else on its own.
    bool attachToLiveWindow = false;
};

// What came of the dialog.
struct RecordingSaveAnswer {
    enum class Kind {
        save,            // at `destination`
        cancel,          // the user does not want it
        quitUnanswered,  // the program quit while the dialog was open
    };
    Kind kind = Kind::cancel;
    std::filesystem::path destination;
};

// Asks the user where to save; the completion runs once on the main thread with the
// answer. Main thread only.
class RecordingSavePanel {
public:
    virtual ~RecordingSavePanel() = default;
    virtual void present(const RecordingSaveRequest& request, std::function<void(RecordingSaveAnswer)> completion) = 0;
};

}  // namespace tandrel
