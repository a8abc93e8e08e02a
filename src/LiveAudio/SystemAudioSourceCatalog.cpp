/*
 * Builds the sorted application list for the source menu. refresh runs discovery and
 * applicationsFrom on a worker task and posts the result to the main queue, where isListing_ is
 * cleared and applications is replaced only if it differs. The repeating timer keeps calling
 * refresh; lifetime_ and the stop token keep late results from reaching a destroyed catalog.
 */
#include "LiveAudio/SystemAudioSourceCatalog.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace tandrel {

namespace {

// Names compared as the user's language sorts them, ignoring case (and accents).
class NameOrder {
public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        // If the collator cannot be created, compare falls back to byte order.
        collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) collator_.reset();
        // SECONDARY strength ignores case differences, so "alpha" and "Alpha" compare equal.
        if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
    }

    int compare(const std::string& a, const std::string& b) const {
        if (!collator_) return a.compare(b);
        UErrorCode status = U_ZERO_ERROR;
        auto result = collator_->compareUTF8(a, b, status);
        if (U_FAILURE(status)) return a.compare(b);
        return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

SystemAudioSourceCatalog::SystemAudioSourceCatalog(SystemAudioProcessDiscovery& discovery, MainQueue& mainQueue,
                                                   TaskRunner& tasks)
    : discovery_(discovery), mainQueue_(mainQueue), tasks_(tasks), refreshTimer_(mainQueue) {}

SystemAudioSourceCatalog::~SystemAudioSourceCatalog() {
    // Ending the lifetime first drops any result already posted to the main queue; cancel then
    // asks a running listing to stop.
    lifetime_.end();
    listing_.cancel();
}

void SystemAudioSourceCatalog::refresh() {
    // The timer's callback calls refresh again, and the isRunning check keeps it from being
    // started twice.
    if (!refreshTimer_.isRunning()) refreshTimer_.start(refreshInterval, [this] { refresh(); });
    // While a listing runs, this call does nothing; the flag is cleared only when that listing's
    // result is handled on the main queue.
    if (isListing_) return;
    isListing_ = true;
    listing_ = tasks_.start(
        [&discovery = discovery_, &mainQueue = mainQueue_, watch = lifetime_.watch(), this](std::stop_token stop) {
            auto fresh = applicationsFrom(discovery.processes());
            // A stopped listing posts nothing, so isListing_ stays set; in this file a stop is
            // requested only by the destructor.
            if (stop.stop_requested()) return;
            mainQueue.post(watch, [this, fresh = std::move(fresh)]() mutable {
                isListing_ = false;
                if (fresh != applications.get()) applications = std::move(fresh);
            });
        });
}

std::vector<SystemAudioApplication> SystemAudioSourceCatalog::applicationsFrom(
    const std::vector<SystemAudioProcess>& processes) {
    struct Entry {
        SystemAudioApplication application;
        bool isRunningOutput = false;
    };
    std::vector<Entry> entries;
    for (const auto& process : processes) {
        auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
            return entry.application.bundleIdentifier == process.applicationBundleIdentifier;
        });
        if (same == entries.end()) {
            entries.push_back({.application = {.bundleIdentifier = process.applicationBundleIdentifier,
                                               .name = process.applicationName,
                                               .processObjectIDs = {}}});
            // A new entry takes the name of the first stream seen with that identity.
            same = entries.end() - 1;
        }
        same->application.processObjectIDs.push_back(process.objectID);
        // An application counts as playing when any of its streams is playing.
        same->isRunningOutput = same->isRunningOutput || process.isRunningOutput;
    }
    NameOrder names;
    // A playing "zeta" sorts before an idle "alpha", and among idle entries "alpha" sorts before
    // "Beta" despite the capital letter.
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.isRunningOutput != b.isRunningOutput) return a.isRunningOutput;
        int byName = names.compare(a.application.name, b.application.name);
        if (byName != 0) return byName < 0;
        return a.application.bundleIdentifier < b.application.bundleIdentifier;
    });
    std::vector<SystemAudioApplication> applications;
    applications.reserve(entries.size());
    for (auto& entry : entries) applications.push_back(std::move(entry.application));
    return applications;
}

}  // namespace tandrel
