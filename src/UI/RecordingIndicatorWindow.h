#pragma once

#include <memory>
#include <optional>

#include "UI/Geometry.h"
#include "UI/RecordingIndicatorViewModel.h"

namespace tandrel {

// The indicator's window as a view implements it: frameless, above normal windows,
// never focused, transparent to the pointer.
class RecordingIndicatorWindow {
public:
    virtual ~RecordingIndicatorWindow() = default;
    virtual void setAlpha(double alpha) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

class RecordingIndicatorDisplay {
public:
    virtual ~RecordingIndicatorDisplay() = default;
    // The full frame of the main screen, if there is a screen.
    virtual std::optional<Rect> mainScreenFrame() const = 0;
    virtual std::unique_ptr<RecordingIndicatorWindow> makeWindow(const Rect& frame,
                                                                 RecordingIndicatorViewModel& model) = 0;
};

}  // namespace tandrel
