#pragma once

#include <filesystem>
#include <functional>
#include <optional>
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

// Asks the user where to save; the completion runs once on the main thread with the
// chosen path, or none when the user cancelled. Main thread only.
class RecordingSavePanel {
public:
    virtual ~RecordingSavePanel() = default;
    virtual void present(const RecordingSaveRequest& request,
                         std::function<void(std::optional<std::filesystem::path>)> completion) = 0;
};

}  // namespace tandrel
