#pragma once

#include <vector>

#include "LiveAudio/SystemAudioApplication.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "Runtime/MainQueue.h"
#include "Runtime/OwnerLifetime.h"
#include "Runtime/Published.h"
#include "Runtime/RepeatingTimer.h"
#include "Runtime/TaskRunner.h"

namespace tandrel {

// The applications offered as system-audio sources, kept sorted. Dormant until the
// source control first asks for a refresh; from then on it refreshes every 2 s. The
// sound server is listed on a worker, never on the main thread (a stopped server would
// hold it up), one listing at a time; `applications` is published on the main thread,
// only when it changed, so an open menu over it stays open.
class SystemAudioSourceCatalog {
public:
    static constexpr Duration refreshInterval = std::chrono::seconds(2);

    // Lists nothing yet. Main thread.
    SystemAudioSourceCatalog(SystemAudioProcessDiscovery& discovery, MainQueue& mainQueue, TaskRunner& tasks);
    ~SystemAudioSourceCatalog();
    SystemAudioSourceCatalog(const SystemAudioSourceCatalog&) = delete;
    SystemAudioSourceCatalog& operator=(const SystemAudioSourceCatalog&) = delete;

    Published<std::vector<SystemAudioApplication>> applications;

    // Starts a listing unless one is under way; the first call also starts the 2 s
    // refreshes. Main thread.
    void refresh();

    // One entry per application (named after its first stream), playing ones first,
    // then by name ignoring case, then by identity.
    static std::vector<SystemAudioApplication> applicationsFrom(const std::vector<SystemAudioProcess>& processes);

private:
    SystemAudioProcessDiscovery& discovery_;
    MainQueue& mainQueue_;
    TaskRunner& tasks_;
    RepeatingTimer refreshTimer_;
    TaskHandle listing_;
    bool isListing_ = false;
    OwnerLifetime lifetime_;  // watched by the listings' results
};

}  // namespace tandrel
