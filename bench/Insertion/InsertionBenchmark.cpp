// Wall time from the call of insertText to the phrase standing in the field, for a
// 200-character phrase, per toolkit and path. "call_ms" is the part of it during
// which the call blocked the main thread; keystrokes and pastes land after it returns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "LinuxInsertionPlatform.h"
#include "TargetApplication.h"

using namespace tandrel;
using namespace tandrel::testing;
using Toolkit = TargetApplication::Toolkit;

namespace {

// accessibility clears the application name; keystrokes and paste set one, and paste also makes
// typing fail.
enum class Path { accessibility, keystrokes, paste };

// Counts characters, not bytes, from each UTF-8 lead byte: below 0x80 one byte, from 0xF0 four,
// from 0xE0 three, else two. The sentence repeats and the inner loop stops mid-sentence at 200, so
// the ASCII phrase is 200 bytes and the unicode one is longer.
std::string phraseOf200Characters(bool unicode) {
    const std::string sentence =
        unicode ? "Grüße an François, naïve Überlegungen zum Café 👍🏽 und zur Ökonomie. "
                : "The committee reviews the quarterly budget and asks for comments. ";
    std::string phrase;
    std::size_t characters = 0;
    while (characters < 200) {
        for (std::size_t i = 0; i < sentence.size() && characters < 200;) {
            auto lead = static_cast<unsigned char>(sentence[i]);
            std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            // The emoji with its skin tone counts as one Character: keep the pair together.
            if (sentence.compare(i, 8, "👍🏽") == 0) length = 8;
            phrase.append(sentence, i, length);
            i += length;
            ++characters;
        }
    }
    return phrase;
}

struct Desktop {
    // One platform, and one application per toolkit, are shared by every registered benchmark
    // through desktop().
    LinuxInsertionPlatform platform;
    std::map<Toolkit, std::unique_ptr<TargetApplication>> applications;

    // No trailing space is added, so the field's text can equal the phrase exactly, which the
    // arrival check compares against.
    Desktop() { platform.settings.setAppendSpaceAfterInsertion(false); }

    TargetApplication& application(Toolkit toolkit) {
        // operator[] inserts an empty slot for a new toolkit, which is filled at once; later calls
        // reuse the same application.
        auto& slot = applications[toolkit];
        if (!slot) slot = std::make_unique<TargetApplication>(toolkit);
        return *slot;
    }
};

Desktop& desktop() {
    // A function-local static, built when the first benchmark runs and kept until exit.
    static Desktop instance;
    return instance;
}

void insertPhrase(benchmark::State& state, Toolkit toolkit, Path path, bool unicode) {
    Desktop& d = desktop();
    TargetApplication& app = d.application(toolkit);
    const std::string widget = toolkit == Toolkit::gtk ? "entry" : "lineedit";
    const std::string phrase = phraseOf200Characters(unicode);
    // A missing application or a failed focus skips the benchmark instead of timing nothing.
    if (!app.ready() || !app.focus(widget)) {
        state.SkipWithError("the target application is not there");
        return;
    }
    d.platform.applications.name = path == Path::accessibility ? std::optional<std::string>() : "Cursor";
    d.platform.typing.failTyping = path == Path::paste;
    double callSeconds = 0;
    for (auto _ : state) {
        app.setText(widget, "");
        // Each iteration starts from an empty field that the inserter sees as focused.
        pumpUntil([&] { return d.platform.inserter().focusedInsertionElement() != nullptr; });
        auto start = std::chrono::steady_clock::now();
        d.platform.inserter().insertText(phrase);
        auto returned = std::chrono::steady_clock::now();
        bool arrived = false;
        // Polls events for up to 10 s from the call; the time counted ends at the first poll that
        // sees the whole phrase.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            processEventsOnce();
            if (app.text(widget) == phrase) {
                arrived = true;
                break;
            }
        }
        auto end = std::chrono::steady_clock::now();
        if (!arrived) {
            state.SkipWithError("the phrase did not arrive intact");
            break;
        }
        // Manual time is the whole span from the call to arrival; the 150 ms pause after it falls
        // outside.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        callSeconds += std::chrono::duration<double>(returned - start).count();
        pumpEvents(std::chrono::milliseconds(150));  // let a clipboard restore run
    }
    // kAvgIterations divides the sum by the iteration count: five calls blocking 10 ms each add up
    // to 0.05 s and are reported as 10 ms.
    state.counters["call_ms"] = benchmark::Counter(callSeconds * 1000, benchmark::Counter::kAvgIterations);
}

void registerAll() {
    // 2 toolkits × 3 paths × 2 texts gives twelve benchmarks, named like
    // "Insert200/GtkEntry/paste/ascii", each run for exactly five iterations and reported in
    // milliseconds.
    for (auto toolkit : {Toolkit::gtk, Toolkit::qt}) {
        std::string field = toolkit == Toolkit::gtk ? "GtkEntry" : "QtLineEdit";
        for (auto [path, name] : {std::pair{Path::accessibility, "accessibility"},
                                  std::pair{Path::keystrokes, "keystrokes"}, std::pair{Path::paste, "paste"}}) {
            for (bool unicode : {false, true}) {
                std::string label = "Insert200/" + field + "/" + name + (unicode ? "/unicode" : "/ascii");
                benchmark::RegisterBenchmark(
                    label.c_str(), [=](benchmark::State& state) { insertPhrase(state, toolkit, path, unicode); })
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(5);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    testApplication();
    registerAll();
    // Initialize reads the library's own command-line flags, so a filter can pick among the
    // twelve.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
