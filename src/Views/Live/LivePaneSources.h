#pragma once

#include <functional>

#include "Assistant/CodexCapabilityModel.h"
#include "Live/LiveTranscriptWindow.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "Platform/MarkdownRenderer.h"
#include "Runtime/MainQueue.h"

namespace tandrel::views {

// What the live window's title bar and panes show and where their actions go; the
// window gives the same to each.
struct LivePaneSources {
    LiveTranscriptModel& model;
    LiveTranscriptControls& controls;
    CodexCapabilityModel& codexCapability;
    MainQueue& mainQueue;
    SystemAudioSourceCatalog& sourceCatalog;
    const MarkdownRenderer& markdownRenderer;
    // "Get Codex CLI" of the summary pane and of the AI cleanup button's popover.
    std::function<void()> openCodexInstallPage;
};

}  // namespace tandrel::views
