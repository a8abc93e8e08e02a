// Work done on the main thread for each update of a live run, by transcript length
// in characters (an hour of speech is about 55 000): the edit merge (with and without
// a user edit), the phrase join of the session, and the summary's handling of a
// changed transcript (prefix check, counts, scheduling) while the sidebar is shown.
#include <benchmark/benchmark.h>

#include <string>

#include "Live/LiveSummaryCoordinator.h"
#include "Live/TranscriptEdits.h"
#include "Transcription/TranscriptText.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeSummaryAgent.h"
#include "doubles/Live/FakeURLOpener.h"
#include "doubles/Logging/ScopedLogCapture.h"
#include "doubles/Runtime/ManualMainQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

// Speech-like text with a few accented words, `characters` long.
std::string transcriptOf(std::size_t characters) {
    const std::string sentence = "we reviewed the caf\u00e9 budget and agreed to ship the release on friday. ";
    std::string text;
    while (text.size() < characters) text += sentence;
    text.resize(characters);
    return text;
}

void MergeWithoutEdits(benchmark::State& state) {
    auto previous = transcriptOf(static_cast<std::size_t>(state.range(0)));
    auto latest = previous + " and then";
    for (auto _ : state) benchmark::DoNotOptimize(mergingUserEdits(previous, previous, latest));
}

void MergeWithTrailingEdit(benchmark::State& state) {
    auto previous = transcriptOf(static_cast<std::size_t>(state.range(0)));
    auto displayed = previous + " (typed note)";
    auto latest = previous + " and then";
    for (auto _ : state) benchmark::DoNotOptimize(mergingUserEdits(previous, displayed, latest));
}

void MergeWithEarlyEdit(benchmark::State& state) {
    auto previous = transcriptOf(static_cast<std::size_t>(state.range(0)));
    auto displayed = "Meeting: " + previous;
    auto latest = previous + " and then";
    for (auto _ : state) benchmark::DoNotOptimize(mergingUserEdits(previous, displayed, latest));
}

void PhraseJoin(benchmark::State& state) {
    auto gathered = transcriptOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(appendingTranscript(gathered, " next phrase"));
}

void SummaryTranscriptChange(benchmark::State& state) {
    ScopedLogCapture capture;
    ManualMainQueue queue;
    FakePasteboard pasteboard;
    LiveTranscriptModel model(pasteboard);
    FakeSummaryAgents agents(queue);
    FakeURLOpener browser;
    LiveSummaryCoordinator summary(model, {queue, agents.factory(), browser});
    model.isSummaryVisible = true;
    summary.prepare();
    queue.runUntilIdle();
    auto base = transcriptOf(static_cast<std::size_t>(state.range(0)));
    summary.transcriptDidChange(base, true);
    queue.runUntilIdle();  // summarised up to `base`
    std::string words[] = {base + " one", base + " one two"};
    int i = 0;
    for (auto _ : state) {
        summary.transcriptDidChange(words[i ^= 1], false);
        queue.runUntilIdle();
    }
}

}  // namespace

BENCHMARK(MergeWithoutEdits)->Arg(1000)->Arg(55000)->Arg(250000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MergeWithTrailingEdit)->Arg(1000)->Arg(55000)->Arg(250000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MergeWithEarlyEdit)->Arg(1000)->Arg(55000)->Arg(250000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PhraseJoin)->Arg(1000)->Arg(55000)->Arg(250000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SummaryTranscriptChange)->Arg(1000)->Arg(55000)->Arg(250000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
