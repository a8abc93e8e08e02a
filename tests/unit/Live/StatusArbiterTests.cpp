/*
 * Replays sequences of status reports from the dictation and live sources into a StatusArbiter and
 * checks the one state it shows after the last report. The cases pin the rules it keeps. A source
 * still working wins over one that stopped, and a dictation recording wins over a finishing live
 * run. An error waits until nothing runs and is cleared by any new start. The newest error wins,
 * and a source reporting a state that is not its own is ignored.
 */
#include <gtest/gtest.h>

#include <vector>

#include "App/StatusArbiter.h"

using namespace tandrel;

namespace {

// One replayed report: which source spoke and the state it claims.
struct Report {
    StatusSource source;
    AppState state;
};

// Short aliases that keep the case table readable.
constexpr auto dictation = StatusSource::dictation;
constexpr auto live = StatusSource::live;

}  // namespace

TEST(StatusArbiter, OneSideEndingNeverHidesTheOthersWork) {
    // Each case names itself for the failure message, lists its reports in order, and gives the
    // state the arbiter must show after the last of them.
    struct Case {
        const char* label;
        std::vector<Report> reports;
        AppState expected;
    };
    // In "live finishing under a new dictation", live's last report is idle but dictation's
    // recording is still current, so recording shows; in "both done", idle shows only once each
    // side has reported idle.
    const std::vector<Case> cases = {
        {"nothing reported", {}, AppState::idle()},
        {"dictation alone", {{dictation, AppState::recording()}}, AppState::recording()},
        {"dictation finishing",
         {{dictation, AppState::recording()}, {dictation, AppState::transcribing()}},
         AppState::transcribing()},
        {"live alone", {{live, AppState::liveTranscribing()}}, AppState::liveTranscribing()},
        {"dictation finishes while live runs",
         {{dictation, AppState::transcribing()}, {live, AppState::liveTranscribing()}, {dictation, AppState::idle()}},
         AppState::liveTranscribing()},
        {"live stops while a dictation transcribes",
         {{dictation, AppState::transcribing()}, {live, AppState::transcribing()}, {live, AppState::idle()}},
         AppState::transcribing()},
        {"live finishing under a new dictation",
         {{live, AppState::liveTranscribing()},
          {live, AppState::transcribing()},
          {dictation, AppState::recording()},
          {live, AppState::idle()}},
         AppState::recording()},
        {"a dictation recording wins over a stopping live run",
         {{live, AppState::transcribing()}, {dictation, AppState::recording()}},
         AppState::recording()},
        {"both done",
         {{live, AppState::transcribing()},
          {dictation, AppState::transcribing()},
          {live, AppState::idle()},
          {dictation, AppState::idle()}},
         AppState::idle()},
        {"live failure shown once nothing runs",
         {{live, AppState::liveTranscribing()}, {live, AppState::error("Live transcription failed: x")}},
         AppState::error("Live transcription failed: x")},
        {"error waits behind a running dictation",
         {{dictation, AppState::recording()}, {live, AppState::error("late")}},
         AppState::recording()},
        {"error shown after the work it waited behind",
         {{dictation, AppState::transcribing()}, {live, AppState::error("late")}, {dictation, AppState::idle()}},
         AppState::error("late")},
        {"a start clears the error",
         {{dictation, AppState::error("Click in a text field before starting dictation.")},
          {dictation, AppState::recording()},
          {dictation, AppState::transcribing()},
          {dictation, AppState::idle()}},
         AppState::idle()},
        {"a live start clears the dictation's error",
         {{dictation, AppState::error("x")}, {live, AppState::liveTranscribing()}},
         AppState::liveTranscribing()},
        {"the newest error is shown",
         {{dictation, AppState::error("a")}, {live, AppState::error("b")}},
         AppState::error("b")},
        {"a state that is not the source's own is ignored",
         {{dictation, AppState::liveTranscribing()}, {live, AppState::recording()}},
         AppState::idle()},
    };
    for (const auto& c : cases) {
        // A fresh arbiter for each case keeps one case's reports from leaking into the next; only
        // the final state is compared.
        StatusArbiter arbiter;
        for (const auto& report : c.reports) arbiter.report(report.source, report.state);
        EXPECT_EQ(arbiter.state(), c.expected) << c.label;
    }
}
