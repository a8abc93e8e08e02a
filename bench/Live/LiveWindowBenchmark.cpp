// The live window with a long transcript, as a user has it after an hour or two: the
// real window on the desktop, a committed transcript of LIVE_WINDOW_CHARACTERS
// (default 100 000) characters, speech arriving (a provisional word every 150 ms, a
// phrase committed every ~2 s, posted to the main queue as the live coordinator posts
// the session's updates and merged as it merges them), and the user typing near the
// top of the text through real X key events.
//   - keystroke to screen: from the key event sent by XTest to the end of the first
//     paint of the transcript after the edit arrived (p50, p95, max)
//   - main-thread stalls: how late a 10 ms heartbeat posted to the main queue runs (max)
//   - CPU: the main thread's and the whole process's, as a share of one core
// Run it in a private desktop:
//   scripts/with-headless-desktop DIR build/bench/Live/live_window_benchmark
// Reference: keystroke p95 <= 50 ms, no stall over 100 ms, CPU under 40 % of a core.

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Linux/CmarkGfm/CmarkGfmMarkdownRenderer.h"
#include "Linux/Qt/QtMainQueue.h"
#include "Live/TranscriptEdits.h"
#include "LiveAudio/SystemAudioProcessDiscovery.h"
#include "LiveAudio/SystemAudioSourceCatalog.h"
#include "ProcessMeasures.h"
#include "Runtime/WorkerPool.h"
#include "Views/Live/EditableLiveTranscriptView.h"
#include "Views/Live/LiveTranscriptPane.h"
#include "Views/Live/LiveTranscriptWindowView.h"
#include "doubles/Insertion/FakePasteboard.h"
#include "doubles/Live/FakeLiveTranscriptControls.h"
#include "doubles/LiveAudio/FakePlaybackStreamDirectory.h"
#include "doubles/Settings/FakeUserDefaults.h"

// Last: Xlib's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace tandrel;
using namespace tandrel::testing;
using SteadyClock = std::chrono::steady_clock;
using tandrel::bench::percentile;

namespace {

double milliseconds(SteadyClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string transcriptOf(std::size_t characters) {
    const std::string sentence = "We reviewed the budget and agreed to ship the release on Friday after the review. ";
    std::string text;
    while (text.size() < characters) text += sentence;
    text.resize(characters);
    return text;
}

// Notes when the transcript's viewport has finished painting, and the main thread's
// CPU time for each event it handles (apart from time it waited for a core: the
// desktop this runs on may be shared).
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    std::function<void()> painted;
    double longestEventCpu = 0;
    std::string longestEvent;

    bool notify(QObject* receiver, QEvent* event) override {
        bool isPaint = receiver == watched && event->type() == QEvent::Paint;
        bool outermost = depth_++ == 0;
        double cpuBefore = outermost ? threadCpuSeconds() : 0;
        bool result = QApplication::notify(receiver, event);
        if (outermost) {
            double cpu = threadCpuSeconds() - cpuBefore;
            if (cpu > longestEventCpu) {
                longestEventCpu = cpu;
                longestEvent = std::string(receiver->metaObject()->className()) + " event " +
                               std::to_string(static_cast<int>(event->type()));
            }
        }
        --depth_;
        if (isPaint && painted) painted();
        return result;
    }

private:
    int depth_ = 0;
};

// The live coordinator's handling of one session update, for a fixed run.
struct SpeechApplier {
    LiveTranscriptModel& model;
    LiveSummaryCoordinator& summary;
    std::string source;

    void apply(const std::string& committed, const std::string& provisional) {
        auto merged = mergingUserEdits(source, model.committedText.get(), committed);
        source = committed;
        model.committedText = merged;
        model.provisionalText = provisional;
        model.isProcessing = true;
        summary.transcriptDidChange(merged, false);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const auto characters = static_cast<std::size_t>(
        std::getenv("LIVE_WINDOW_CHARACTERS") ? std::atol(std::getenv("LIVE_WINDOW_CHARACTERS")) : 100000);
    const int keystrokes = 150;
    const auto keyInterval = std::chrono::milliseconds(120);

    TimedApplication app(argc, argv);
    platform::QtMainQueue mainQueue;
    FakePasteboard pasteboard;
    LiveTranscriptModel model{pasteboard};
    FakeLiveTranscriptControls controls{model, mainQueue};
    FakeUserDefaults defaults;
    CodexCapabilityModel capability{[] { return false; }};
    FakePlaybackStreamDirectory streams;
    SystemAudioProcessDiscovery discovery{streams};
    WorkerPool workers;
    SystemAudioSourceCatalog catalog{discovery, mainQueue, workers};
    platform::CmarkGfmMarkdownRenderer renderer;
    auto window = views::makeLiveTranscriptWindowFactory({.mainQueue = mainQueue,
                                                          .userDefaults = defaults,
                                                          .codexCapability = capability,
                                                          .sourceCatalog = catalog,
                                                          .markdownRenderer = renderer,
                                                          .openSoundSettings = [] {},
                                                          .openCodexInstallPage = [] {},
                                                          .showOnAllWorkspaces = [](std::uint32_t) { return true; },
                                                          .isCompositing = [] { return false; }})(model, controls);
    auto* view = static_cast<views::LiveTranscriptWindowView*>(window.get());

    SpeechApplier speech{model, controls.summaryCoordinator(), transcriptOf(characters)};
    model.isListening = true;
    model.committedText = speech.source;
    view->show();
    auto* transcript = view->transcriptPane()->transcriptView();
    app.watched = transcript->viewport();
    auto settle = [&](std::chrono::milliseconds duration) {
        auto until = SteadyClock::now() + duration;
        while (SteadyClock::now() < until) {
            app.processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    settle(std::chrono::milliseconds(1500));

    // The user clicks into the first line and starts typing there.
    view->activateWindow();
    view->raise();
    settle(std::chrono::milliseconds(300));
    transcript->setFocus();
    auto cursor = transcript->textCursor();
    cursor.setPosition(10);
    transcript->setTextCursor(cursor);
    settle(std::chrono::milliseconds(300));
    if (!transcript->hasFocus()) std::fprintf(stderr, "warning: the transcript has no keyboard focus\n");

    std::atomic<bool> running{true};
    // Speech: a word of provisional text every 150 ms, the phrase committed after eight.
    std::thread speaker([&] {
        const char* words[] = {"and", "then", "we", "moved", "on", "to", "the", "schedule"};
        std::string committed = speech.source;
        std::string provisional;
        int word = 0;
        while (running) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            if (word == 8) {
                committed += " " + provisional + ".";
                provisional.clear();
                word = 0;
            } else {
                provisional += (provisional.empty() ? "" : " ") + std::string(words[word++]);
            }
            mainQueue.post([&speech, committed, provisional] { speech.apply(committed, provisional); });
        }
    });

    // Heartbeat: how late work posted to the main queue runs.
    std::mutex heartbeatLock;
    std::vector<double> heartbeatDelays;
    std::thread heartbeat([&] {
        while (running) {
            auto posted = SteadyClock::now();
            mainQueue.post([&heartbeatLock, &heartbeatDelays, posted] {
                std::lock_guard lock(heartbeatLock);
                heartbeatDelays.push_back(milliseconds(SteadyClock::now() - posted));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // Keys: XTest events from a thread of their own, timed from the moment they are sent.
    std::mutex keyLock;
    std::vector<SteadyClock::time_point> sent;
    std::vector<double> latencies;
    std::size_t shown = 0;
    const std::size_t editsBefore = controls.edits.size();
    app.painted = [&] {
        std::lock_guard lock(keyLock);
        auto now = SteadyClock::now();
        std::size_t edited = controls.edits.size() - editsBefore;
        while (shown < edited && shown < sent.size()) latencies.push_back(milliseconds(now - sent[shown++]));
    };
    std::thread typist([&] {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        KeyCode key = XKeysymToKeycode(display, XK_x);
        for (int i = 0; i < keystrokes && running; ++i) {
            {
                std::lock_guard lock(keyLock);
                sent.push_back(SteadyClock::now());
            }
            XTestFakeKeyEvent(display, key, True, 0);
            XTestFakeKeyEvent(display, key, False, 0);
            XFlush(display);
            std::this_thread::sleep_for(keyInterval);
        }
        XCloseDisplay(display);
    });

    app.longestEventCpu = 0;
    double mainCpuStart = threadCpuSeconds();
    double processCpuStart = processCpuSeconds();
    auto wallStart = SteadyClock::now();
    settle(keyInterval * keystrokes + std::chrono::milliseconds(1000));
    double mainCpu = threadCpuSeconds() - mainCpuStart;
    double processCpu = processCpuSeconds() - processCpuStart;
    double wall = milliseconds(SteadyClock::now() - wallStart) / 1000.0;
    running = false;
    typist.join();
    speaker.join();
    heartbeat.join();
    app.processEvents();

    std::lock_guard lock(keyLock);
    std::printf("live window, %zu characters committed at the start, %zu at the end; %d keys typed at offset 10\n",
                characters, model.committedText.get().size(), keystrokes);
    std::printf(
        "  keystroke to screen: %zu of %d seen; p50 %.1f ms, p95 %.1f ms, max %.1f ms (reference: p95 <= 50 ms)\n",
        latencies.size(), keystrokes, percentile(latencies, 0.5), percentile(latencies, 0.95),
        latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
    std::lock_guard heartbeatGuard(heartbeatLock);
    std::printf("  main-thread stall: max %.1f ms, p99 %.1f ms over %zu heartbeats (reference: none over 100 ms)\n",
                heartbeatDelays.empty() ? 0.0 : *std::max_element(heartbeatDelays.begin(), heartbeatDelays.end()),
                percentile(heartbeatDelays, 0.99), heartbeatDelays.size());
    std::printf("  longest single event on the main thread: %.1f ms of CPU (%s)\n", 1000 * app.longestEventCpu,
                app.longestEvent.c_str());
    std::printf("  CPU: main thread %.0f %%, process %.0f %% of one core over %.1f s (reference: under 40 %%)\n",
                100 * mainCpu / wall, 100 * processCpu / wall, wall);
    auto typed = transcript->currentText().left(10 + keystrokes + 5);
    std::printf("  start of the text: %s\n", typed.toStdString().c_str());
    return 0;
}
