#pragma once

#include <functional>

#include "Live/RecordingSavePanel.h"
#include "Views/Live/ApplicationQuitWatch.h"

class QWidget;

namespace tandrel::views {

// The save dialog of live recordings: a QFileDialog in save mode for "*.m4a" with that
// suffix by default, window-modal on the live window when asked and shown there. A
// dialog that Qt closes because the program quits is no cancel.
class QtRecordingSavePanel final : public RecordingSavePanel {
public:
    // `liveWindow` gives the live window's widget, or none while there is none.
    explicit QtRecordingSavePanel(std::function<QWidget*()> liveWindow) : liveWindow_(std::move(liveWindow)) {}

    void present(const RecordingSaveRequest& request, std::function<void(RecordingSaveAnswer)> completion) override;

private:
    std::function<QWidget*()> liveWindow_;
    ApplicationQuitWatch quitWatch_;
};

}  // namespace tandrel::views
