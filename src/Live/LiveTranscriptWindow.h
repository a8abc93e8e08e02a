#pragma once

#include <functional>
#include <memory>

#include "Live/LiveTranscriptModel.h"

namespace tandrel {

// The live transcription window as the coordinator sees it: made once, on first show,
// over the model, and reused for the life of the program. Main thread only.
class LiveTranscriptWindow {
public:
    virtual ~LiveTranscriptWindow() = default;
    // Shows it and brings it to the front.
    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    // Called when the user closed it (not when the program ends).
    std::function<void()> onClose;
};

using LiveTranscriptWindowFactory = std::function<std::unique_ptr<LiveTranscriptWindow>(LiveTranscriptModel&)>;

}  // namespace tandrel
