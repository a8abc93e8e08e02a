/*
 * Queues imported files and runs at most maxConcurrent transcriptions at a time on the task
 * runner, each job numbered in arrival order. A worker turns the transcription into an Outcome
 * (text, error or cancellation) and posts it to the main queue, where finished shows it in the
 * job's window and starts the next waiting jobs. running_ and runningWindows_ share job numbers as
 * keys and are filled in start and emptied in finished together. The owner lifetime, ended first
 * in the destructor, keeps posted results from reaching a destroyed object.
 */
#include "App/ImportedMediaTranscription.h"

#include <algorithm>

#include "Transcription/ImportedMediaSupport.h"
#include "Transcription/TranscriptionError.h"

namespace tandrel {

std::size_t ImportedMediaTranscription::defaultConcurrency(unsigned int cores) {
    // E.g. 8 cores give 4, and 1 core gives 0, raised to 1.
    return std::max<std::size_t>(1, cores / 2);
}

ImportedMediaTranscription::ImportedMediaTranscription(Services services) : services_(std::move(services)) {
    // Zero would never let a job start, so at least one slot is kept.
    services_.maxConcurrent = std::max<std::size_t>(1, services_.maxConcurrent);
}

ImportedMediaTranscription::~ImportedMediaTranscription() {
    // Ended before cancelling, so the results the cancelled workers still post are dropped instead
    // of calling finished.
    lifetime_.end();
    for (auto& [number, handle] : running_) handle.cancel();
}

void ImportedMediaTranscription::transcribe(const std::string& sourceURL) {
    // Numbers rise from 1 and key both maps of running jobs.
    Job job{.number = nextJob_++, .windowID = std::nullopt, .sourceURL = sourceURL};
    if (services_.windows != nullptr) job.windowID = services_.windows->showTranscriptionProgress(sourceURL);
    auto path = ImportedMediaSupport::localPath(sourceURL);
    logger.info("Starting imported media transcription: " + (path ? path->string() : sourceURL));
    if (running_.size() < services_.maxConcurrent) {
        start(std::move(job));
    } else {
        // Beyond the limit the job waits at the back of the queue; its window already shows
        // progress.
        waiting_.push_back(std::move(job));
    }
}

void ImportedMediaTranscription::windowClosed(const std::string& windowID) {
    // A waiting job is dropped with no outcome, since it never started.
    std::erase_if(waiting_, [&](const Job& job) { return job.windowID == windowID; });
    for (auto& [number, window] : runningWindows_) {
        // Only cancels; the job leaves the running maps when its cancelled outcome arrives in
        // finished.
        if (window == windowID) running_.at(number).cancel();
    }
}

void ImportedMediaTranscription::start(Job job) {
    auto watch = lifetime_.watch();
    auto& mainQueue = services_.mainQueue;
    auto number = job.number;
    if (job.windowID) runningWindows_[number] = *job.windowID;
    running_[number] = services_.taskRunner.start(
        [this, watch, &mainQueue, transcribe = services_.transcribe, job](std::stop_token stop) {
            if (!watch.ownerAlive()) return;  // only a hint here; the result is checked again on the main thread
            Outcome outcome;
            try {
                auto path = ImportedMediaSupport::localPath(job.sourceURL);
                // A URL that gives no local path becomes a load failure shown in the window.
                if (!path) throw TranscriptionError::audioLoadFailed();
                outcome.text = transcribe(*path, stop);
            } catch (const TranscriptionCancelled&) {
                outcome.cancelled = true;
            } catch (const std::exception& error) {
                outcome.errorDescription = error.what();
            }
            // A stop that came after the text was returned still counts as cancelled, so a closed
            // window gets no transcript.
            if (stop.stop_requested()) outcome.cancelled = true;
            mainQueue.post(watch, [this, job, outcome] { finished(job, outcome); });
        });
}

void ImportedMediaTranscription::finished(const Job& job, const Outcome& outcome) {
    // Freed before startWaiting, so the slot this job held can go to a waiting one.
    running_.erase(job.number);
    runningWindows_.erase(job.number);
    // A cancelled job leaves its window untouched.
    if (outcome.cancelled) {
        logger.info("Imported media transcription cancelled: its window was closed");
    } else if (outcome.text && !outcome.text->empty()) {
        if (services_.statusReport != nullptr) services_.statusReport->addTranscription(*outcome.text);
        if (job.windowID && services_.windows != nullptr)
            services_.windows->showTranscriptWindow(*job.windowID, *outcome.text, job.sourceURL);
        logger.info("Imported media transcription complete");
    } else if (outcome.text) {
        if (job.windowID && services_.windows != nullptr)
            services_.windows->showTranscriptWindow(*job.windowID, "", job.sourceURL);
        logger.info("Transcription produced no insertable text");
    } else {
        if (job.windowID && services_.windows != nullptr) {
            services_.windows->showTranscriptionFailure(*job.windowID, outcome.errorDescription, job.sourceURL);
        }
        logger.error("Imported media transcription failed: " + outcome.errorDescription);
    }
    startWaiting();
}

void ImportedMediaTranscription::startWaiting() {
    // Refills free slots from the front of the queue, so files start in the order they arrived.
    while (running_.size() < services_.maxConcurrent && !waiting_.empty()) {
        auto job = std::move(waiting_.front());
        waiting_.pop_front();
        start(std::move(job));
    }
}

}  // namespace tandrel
