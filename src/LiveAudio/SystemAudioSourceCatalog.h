#pragma once

#include <vector>

#include "LiveAudio/SystemAudioApplication.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "Runtime/MainQueue.h"
#include "Runtime/Published.h"
#include "Runtime/RepeatingTimer.h"
#include "Runtime/Shared.h"

namespace tandrel {

// The applications offered as system-audio sources, kept sorted and refreshed every
// 2 s on the main thread. `applications` is published only when it changed, so an
// open menu over it stays open.
class SystemAudioSourceCatalog : public Shared<SystemAudioSourceCatalog> {
public:
    static constexpr Duration refreshInterval = std::chrono::seconds(2);

    // Refreshes at once, then every refreshInterval until destroyed. Main thread.
    SystemAudioSourceCatalog(SystemAudioProcessDiscovery& discovery, MainQueue& mainQueue);
    SystemAudioSourceCatalog(const SystemAudioSourceCatalog&) = delete;
    SystemAudioSourceCatalog& operator=(const SystemAudioSourceCatalog&) = delete;

    Published<std::vector<SystemAudioApplication>> applications;

    void refresh();

    // One entry per application (named after its first stream), playing ones first,
    // then by name ignoring case, then by identity.
    static std::vector<SystemAudioApplication> applicationsFrom(const std::vector<SystemAudioProcess>& processes);

private:
    SystemAudioProcessDiscovery& discovery_;
    RepeatingTimer refreshTimer_;
};

}  // namespace tandrel
