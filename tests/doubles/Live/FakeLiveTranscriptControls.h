#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Live/LiveTranscriptWindow.h"
#include "doubles/Live/FakeSummaryAgent.h"
#include "doubles/Live/FakeURLOpener.h"

namespace tandrel::testing {

// The live window's controls without live transcription: records every action in
// order. Toggling the summary flips the model's flag and reports it to the window, as
// the coordinator does; the summary actions reach a real summary coordinator over a
// fake agent (`agent`, made afresh for each start).
class FakeLiveTranscriptControls final : public LiveTranscriptControls {
public:
    FakeLiveTranscriptControls(LiveTranscriptModel& model, MainQueue& mainQueue)
        : model_(model),
          summary_(model, {.mainQueue = mainQueue,
                           .makeAgent =
                               [this, &mainQueue] {
                                   agent = std::make_shared<FakeSummaryAgent>(mainQueue);
                                   return agent;
                               },
                           .browser = browser}) {}

    // start() and stop() set the model's listening flag, as a run that starts and ends
    // at once; otherwise they only record the call.
    bool listensAtOnce = false;

    // What was asked, in order: "start", "stop", "startAudioRecording",
    // "finishAudioRecording", "toggleSummary", "setAudioConfiguration",
    // "clearTranscript", "editCommittedTranscript", "cleanupTranscript".
    std::vector<std::string> calls;
    std::vector<bool> finishAttachedToWindow;
    std::vector<LiveAudioConfiguration> configurations;
    std::vector<std::string> edits;

    std::shared_ptr<FakeSummaryAgent> agent;
    FakeURLOpener browser;

    void start() override {
        calls.push_back("start");
        if (listensAtOnce) model_.isListening = true;
    }
    void stop() override {
        calls.push_back("stop");
        if (listensAtOnce) model_.isListening = false;
    }
    void startAudioRecording() override { calls.push_back("startAudioRecording"); }
    void finishAudioRecordingAndPromptForSave(bool attachToTranscriptWindow) override {
        calls.push_back("finishAudioRecording");
        finishAttachedToWindow.push_back(attachToTranscriptWindow);
    }
    void toggleSummary() override {
        calls.push_back("toggleSummary");
        bool visible = !model_.isSummaryVisible.get();
        model_.isSummaryVisible = visible;
    }
    void setAudioConfiguration(const LiveAudioConfiguration& configuration) override {
        calls.push_back("setAudioConfiguration");
        configurations.push_back(configuration);
    }
    void clearTranscript() override {
        calls.push_back("clearTranscript");
        model_.clear();
    }
    void editCommittedTranscript(const std::string& text) override {
        calls.push_back("editCommittedTranscript");
        edits.push_back(text);
        model_.committedText = text;
    }
    void cleanupTranscript() override { calls.push_back("cleanupTranscript"); }
    LiveSummaryCoordinator& summaryCoordinator() override { return summary_; }

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call ? 1 : 0;
        return n;
    }

private:
    LiveTranscriptModel& model_;
    LiveSummaryCoordinator summary_;
};

}  // namespace tandrel::testing
