/*
 * Tests the recording indicator in two layers: pure look functions (window frame, bar heights,
 * glow, sine wave), easing curves, and the window controller running on a manual main queue with a
 * fake display. The fixture wires published levels and peak into level bands, and the controller
 * reads those bands. Tests move virtual time forward to watch fades, mode blends and redraw
 * counts. show and hide create and release fake windows, and a mode change takes effect only on
 * the next queue turn.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UI/Easing.h"
#include "UI/RecordingIndicatorLook.h"
#include "UI/RecordingIndicatorWindowController.h"
#include "doubles/Runtime/ManualMainQueue.h"
#include "doubles/UI/FakeRecordingIndicatorDisplay.h"

using namespace tandrel;
using namespace tandrel::testing;
namespace Look = RecordingIndicatorLook;
using Mode = RecordingIndicatorMode;

namespace {

// The pill is 56x30, inset 20 from the right and bottom edges of the full frame: 0+1280-56-20 =
// 1204 and 0+1024-30-20 = 974; on the offset screen 1280+1920-56-20 = 3124 and 100+1080-30-20 =
// 1130.
TEST(RecordingIndicatorLook, WindowSitsTwentyPointsFromTheBottomRightOfTheFullFrame) {
    EXPECT_EQ(Look::windowFrame({0, 0, 1280, 1024}), (Rect{1204, 974, 56, 30}));
    EXPECT_EQ(Look::windowFrame({1280, 100, 1920, 1080}), (Rect{3124, 1130, 56, 30}));
}

TEST(RecordingIndicatorLook, BarHeights) {
    std::vector<float> levels = {-0.5f, 0.0f, 0.5f, 1.0f, 3.0f};
    std::vector<double> expected = {4, 4, 11, 18, 18};
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_DOUBLE_EQ(Look::barHeight(i, levels), expected[i]) << i;
    // An index past the end or an empty level list gives the 4-point floor instead of failing.
    EXPECT_DOUBLE_EQ(Look::barHeight(5, levels), 4) << "beyond the levels";
    EXPECT_DOUBLE_EQ(Look::barHeight(0, {}), 4);
    // 0.1f is not exactly 0.1 once widened to double, so an exact compare would fail.
    EXPECT_NEAR(Look::barHeight(0, {0.1f}), 4 + 14 * 0.1, 1e-6) << "single precision widened";
}

TEST(RecordingIndicatorLook, GlowOpacity) {
    // Recording fits 0.24 + 0.28 * peak (1.0 gives 0.52); transcribing starts lower, at 0.12, with
    // the same 0.28 slope.
    EXPECT_DOUBLE_EQ(Look::glowOpacity(Mode::recording, 1.0f), 0.52);
    EXPECT_DOUBLE_EQ(Look::glowOpacity(Mode::recording, 0.0f), 0.24);
    EXPECT_DOUBLE_EQ(Look::glowOpacity(Mode::transcribing, 0.0f), 0.12);
    EXPECT_DOUBLE_EQ(Look::glowOpacity(Mode::transcribing, 0.5f), 0.12 + 0.28 * 0.5);
}

TEST(RecordingIndicatorLook, SineWaveOverThePillsWaveArea) {
    auto path = Look::sineWavePath(0.0, 40, 18);
    // 28 steps of 40/28 give 29 points, from x = 0 through x = 40.
    ASSERT_EQ(path.size(), 29u);  // step 40/28 from 0 to 40
    EXPECT_DOUBLE_EQ(path[0].x, 0);
    // The middle line is half the height: 18 / 2 = 9.
    EXPECT_DOUBLE_EQ(path[0].y, 9) << "phase 0 starts on the middle line";
    EXPECT_NEAR(path.back().x, 40, 1e-9);
    for (double t : {0.0, 0.3, 1.7, 12.25}) {
        // This amplitude lies between 3.0 and 5.5 because sin stays in [-1, 1]; every point must
        // stay within it of the middle line.
        double amplitude = (std::sin(3.4 * t) * 0.5 + 0.5) * 2.5 + 3.0;
        for (auto& p : Look::sineWavePath(t, 40, 18)) {
            EXPECT_LE(std::abs(p.y - 9), amplitude + 1e-9);
            EXPECT_GE(amplitude, 3.0);
            EXPECT_LE(amplitude, 5.5);
        }
    }
    // A negative width yields no points. A zero width yields one point whose y must not turn into
    // NaN through the step division.
    EXPECT_TRUE(Look::sineWavePath(1, -1, 18).empty());
    EXPECT_EQ(Look::sineWavePath(1, 0, 18).size(), 1u);
    EXPECT_FALSE(std::isnan(Look::sineWavePath(1, 0, 18)[0].y));
}

TEST(Easing, CurvesKeepTheirEndsAndShape) {
    for (auto curve : {Easing::linear, Easing::easeIn, Easing::easeOut, Easing::easeInOut}) {
        // Every curve must map 0 to 0 and 1 to 1, and must clamp inputs past 1 (here 2) to 1.
        EXPECT_DOUBLE_EQ(eased(curve, 0), 0);
        EXPECT_DOUBLE_EQ(eased(curve, 1), 1);
        EXPECT_DOUBLE_EQ(eased(curve, 2), 1);
    }
    EXPECT_GT(eased(Easing::easeOut, 0.5), 0.5);
    EXPECT_LT(eased(Easing::easeIn, 0.5), 0.5);
    EXPECT_NEAR(eased(Easing::easeInOut, 0.5), 0.5, 1e-6);
}

// levels starts with five silent bands. The controller sees later assignments to levels and peak
// through bands.
struct IndicatorFixture : ::testing::Test {
    ManualMainQueue queue;
    Published<std::vector<float>> levels{std::vector<float>(5, 0.0f)};
    Published<float> peak{0.0f};
    PublishedLevelBands bands{levels, peak};
    FakeRecordingIndicatorDisplay display;
    RecordingIndicatorWindowController indicator{bands, display, queue};

    // Moves the manual queue's clock forward, which runs any delayed work that falls due.
    void runFor(Duration duration) { queue.advance(duration); }
};

TEST_F(IndicatorFixture, ShowPlacesTheWindowAndFadesItIn) {
    indicator.show();
    // show creates exactly one window on the fake display, placed with the same frame that
    // Look::windowFrame gives for the fake screen.
    ASSERT_EQ(display.windows.size(), 1u);
    auto& window = *display.windows[0];
    EXPECT_EQ(window.frame, (Rect{1204, 974, 56, 30}));
    EXPECT_TRUE(window.front);
    ASSERT_FALSE(window.alphas.empty());
    // The first alpha set is 0, so the fade starts from fully transparent.
    EXPECT_DOUBLE_EQ(window.alphas.front(), 0);
    EXPECT_TRUE(indicator.indicatorState().isVisible.get());
    EXPECT_FALSE(indicator.isHiding());

    runFor(milliseconds(80));
    // At 80 ms the alpha is already past 0.5 but below 1, and by 180 ms it is exactly 1.
    EXPECT_GT(indicator.windowAlpha(), 0.5) << "ease-out: more than half way at half time";
    EXPECT_LT(indicator.windowAlpha(), 1.0);
    runFor(milliseconds(100));
    EXPECT_DOUBLE_EQ(indicator.windowAlpha(), 1.0);
    // No alpha step may go down during the fade-in.
    for (std::size_t i = 1; i < window.alphas.size(); ++i) EXPECT_GE(window.alphas[i], window.alphas[i - 1]);

    indicator.show();  // while shown: nothing
    EXPECT_EQ(display.windows.size(), 1u);
    // A second show while visible neither creates a window nor orders it front again.
    EXPECT_EQ(window.orderFronts, 1);
}

TEST_F(IndicatorFixture, HideFadesOutThenReleasesTheWindow) {
    indicator.show();
    runFor(milliseconds(200));
    indicator.hide();
    auto& window = *display.windows[0];
    // hide clears the visible state at once, but the window stays until the fade-out ends.
    EXPECT_FALSE(indicator.indicatorState().isVisible.get()) << "content goes at once";
    EXPECT_TRUE(indicator.hasWindow());
    EXPECT_TRUE(indicator.isHiding());

    // Both calls during the fade-out are ignored: no new window and no restarted fade.
    indicator.show();  // during the fade-out: nothing
    indicator.hide();
    EXPECT_EQ(display.windows.size(), 1u);

    runFor(milliseconds(75));
    EXPECT_LT(indicator.windowAlpha(), 1.0);
    // At 75 ms more than half the alpha remains, and by 175 ms the window has been released.
    EXPECT_GT(indicator.windowAlpha(), 0.5) << "ease-in: less than half gone at half time";
    EXPECT_TRUE(window.front);
    runFor(milliseconds(100));
    EXPECT_FALSE(indicator.hasWindow());
    EXPECT_FALSE(indicator.isHiding());
    EXPECT_TRUE(window.released);
    EXPECT_EQ(window.orderOuts, 1);
    EXPECT_DOUBLE_EQ(window.alphas.back(), 0);
    // Once hidden, no delayed frame work stays queued.
    EXPECT_EQ(queue.delayedCount(), 0u) << "no frames while hidden";

    indicator.hide();  // hidden: nothing
    // Each new showing after a full hide creates a fresh window rather than reusing the released
    // one.
    indicator.show();  // a new window every showing
    EXPECT_EQ(display.windows.size(), 2u);
}

TEST_F(IndicatorFixture, WithoutAScreenNothingIsShownOrHidden) {
    // With no screen there is nowhere to place a window, so show and hide leave every observable
    // state untouched.
    display.screen.reset();
    indicator.show();
    indicator.hide();
    EXPECT_TRUE(display.windows.empty());
    EXPECT_FALSE(indicator.hasWindow());
    EXPECT_FALSE(indicator.isHiding());
    EXPECT_FALSE(indicator.indicatorState().isVisible.get());
}

TEST_F(IndicatorFixture, SetModeTakesEffectOnTheNextTurnAndBlendsOver180ms) {
    indicator.setMode(Mode::transcribing);
    // The first mode change is applied and given a full second to settle, so the blend tested
    // below starts from a settled transcribing look.
    queue.runUntilIdle();
    runFor(seconds(1));
    indicator.setMode(Mode::recording);
    indicator.show();
    // setMode and show happen in the same turn, so the state and the frame still report
    // transcribing until the queue runs.
    EXPECT_EQ(indicator.indicatorState().mode.get(), Mode::transcribing) << "the previous mode until the next turn";
    auto frame = indicator.viewModel().frame();
    EXPECT_EQ(frame.accent, Look::accentColor(Mode::transcribing));
    EXPECT_DOUBLE_EQ(frame.waveOpacity, 1);

    queue.runUntilIdle();
    EXPECT_EQ(indicator.indicatorState().mode.get(), Mode::recording);
    runFor(milliseconds(90));
    frame = indicator.viewModel().frame();
    // Halfway through the 180 ms blend, bar opacity and scale sit strictly between their start and
    // end values.
    EXPECT_GT(frame.barsOpacity, 0.2);
    EXPECT_LT(frame.barsOpacity, 0.8);
    EXPECT_GT(frame.barsScale, 0.96);
    EXPECT_LT(frame.barsScale, 1.0);
    runFor(milliseconds(100));
    frame = indicator.viewModel().frame();
    // By 190 ms the accent, gradient, bar opacity and scale match recording fully, and the
    // transcribing wave has faded to 0.
    EXPECT_EQ(frame.accent, Look::accentColor(Mode::recording));
    EXPECT_EQ(frame.backgroundGradient, Look::backgroundGradient(Mode::recording));
    EXPECT_DOUBLE_EQ(frame.barsOpacity, 1);
    EXPECT_DOUBLE_EQ(frame.barsScale, 1);
    EXPECT_DOUBLE_EQ(frame.waveOpacity, 0);
}

TEST_F(IndicatorFixture, BarsFollowTheLevelsWithAShortEaseAndGlowFollowsThePeak) {
    indicator.show();
    runFor(milliseconds(200));
    auto frame = indicator.viewModel().frame();
    // Silent levels give the 4-point floor on every bar, and a zero peak gives recording's 0.24
    // glow.
    EXPECT_EQ(frame.barHeights, std::vector<double>(5, 4.0));
    EXPECT_DOUBLE_EQ(frame.glowOpacity, 0.24);

    levels = std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f, 2.0f};
    peak = 1.0f;
    runFor(milliseconds(40));
    frame = indicator.viewModel().frame();
    EXPECT_GT(frame.barHeights[3], 4.0);
    EXPECT_LT(frame.barHeights[3], 18.0);
    // The glow jumps to the new peak at once, while the bars are still easing at 40 ms.
    EXPECT_DOUBLE_EQ(frame.glowOpacity, 0.52);
    runFor(milliseconds(50));
    frame = indicator.viewModel().frame();
    // After 90 ms the bars reach 4 + 14 * clamp(level): 0.25 gives 7.5 and 2.0 clamps to 18.
    EXPECT_EQ(frame.barHeights, (std::vector<double>{4, 7.5, 11, 18, 18}));

    levels = std::vector<float>{};
    // An empty level list empties the bars at once, with no time advanced.
    EXPECT_TRUE(indicator.viewModel().frame().barHeights.empty()) << "no levels, no bars";
}

TEST_F(IndicatorFixture, FramesRedrawWhileShownAndTheWaveClockAdvances) {
    std::uint64_t redraws = 0;
    auto subscription = indicator.viewModel().frameNumber.subscribe([&](std::uint64_t) { ++redraws; });
    indicator.setMode(Mode::transcribing);
    indicator.show();
    queue.runUntilIdle();
    double t0 = indicator.viewModel().frame().waveTime;
    redraws = 0;
    runFor(seconds(1));
    // Transcribing redraws at least 55 times in a second of virtual time.
    EXPECT_GE(redraws, 55u);
    // The wave clock moves by exactly the elapsed virtual time, with no drift from the frame
    // count.
    EXPECT_NEAR(indicator.viewModel().frame().waveTime - t0, 1.0, 1e-9);
}

// Recording silence: once the fade-in and the bars have settled, nothing changes on
// screen and nothing is redrawn; the next level change draws again.
TEST_F(IndicatorFixture, RecordingSilenceRedrawsNothingUntilTheLevelsChange) {
    std::uint64_t redraws = 0;
    auto subscription = indicator.viewModel().frameNumber.subscribe([&](std::uint64_t) { ++redraws; });
    indicator.show();
    // 500 ms is well past both the 180 ms fade-in and the 80 ms bar ease.
    runFor(milliseconds(500));  // fade-in and bars settled
    redraws = 0;
    runFor(seconds(1));
    EXPECT_EQ(redraws, 0u);

    levels = std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f, 2.0f};
    runFor(milliseconds(100));
    // An 80 ms ease drawn once per frame gives about five redraws; the bounds leave room for frame
    // timing.
    EXPECT_GE(redraws, 3u);
    EXPECT_LE(redraws, 7u);  // the 80 ms ease, one per frame
}

}  // namespace
