/*
 * Tests the pieces of live mixing: the per-sample mix of microphone and system audio, the
 * SampleFIFO each source is buffered in, PCM16LiveMixer's tick-driven output, BacklogTrim's
 * squeeze, and SystemAudioStreamMix's joining of several playback streams. The mixer fixture runs
 * the serial queue by hand; one tick() delivers any queued appends, then fires the repeating timer
 * once, and each firing emits at most one chunk of 960 samples. The local pcm and samplesOf
 * helpers write and read little-endian int16 samples.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "LiveAudio/PCM16LiveMixer.h"
#include "LiveAudio/SampleFIFO.h"
#include "LiveAudio/SystemAudioStreamMix.h"
#include "doubles/Runtime/ManualSerialQueue.h"

using namespace tandrel;
using namespace tandrel::testing;

namespace {

std::vector<std::byte> pcm(const std::vector<std::int16_t>& samples) {
    std::vector<std::byte> bytes;
    for (auto sample : samples) {
        // The cast to unsigned keeps the two's-complement bits, so -1 is encoded as 0xff, 0xff.
        auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::byte>(value & 0xff));
        bytes.push_back(static_cast<std::byte>(value >> 8));
    }
    return bytes;
}

std::vector<std::int16_t> samplesOf(std::span<const std::byte> bytes) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i]) |
                                                    (static_cast<std::uint16_t>(bytes[i + 1]) << 8)));
    }
    return samples;
}

// The mix is 0.75 × (a + b), rounded half away from zero and clamped to int16. For example, 100 +
// 200 gives 225, and 3 + 3 = 6 gives 4.5, which rounds to 5. Each case is also checked with the
// inputs swapped.
TEST(PCM16LiveMixer, MixesByThreeQuartersRoundingHalvesAwayFromZeroAndClamping) {
    struct Case {
        std::int16_t microphone, systemAudio, mixed;
    };
    const Case cases[] = {
        {32767, 32767, 32767},     // 49150.5 rounds to 49151, clamped
        {-32768, -32768, -32768},  // clamped below
        {1, 0, 1},                 // 0.75 rounds up
        {-1, 0, -1},
        {2, 0, 2},  // 1.5 away from zero
        {-2, 0, -2},
        {0, 0, 0},
        {1000, -1000, 0},
        {100, 200, 225},
        {3, 3, 5},  // 4.5 away from zero
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.microphone) + " + " + std::to_string(test.systemAudio));
        EXPECT_EQ(PCM16LiveMixer::mix(test.microphone, test.systemAudio), test.mixed);
        EXPECT_EQ(PCM16LiveMixer::mix(test.systemAudio, test.microphone), test.mixed);
    }
}

TEST(SampleFIFO, TakesZeroPadsCapsAndCompacts) {
    SampleFIFO fifo;
    fifo.append(std::vector<std::byte>(5, std::byte{1}));
    // 5 bytes make 2 samples; the fifth byte is not counted.
    EXPECT_EQ(fifo.unreadCount(), 2u) << "a trailing odd byte is ignored";

    SampleFIFO hundred;
    hundred.append(pcm(std::vector<std::int16_t>(100, 7)));
    // Asking for more samples than are unread returns the 100 sevens followed by 860 zeros and
    // leaves the FIFO empty.
    auto taken = hundred.take(960);
    ASSERT_EQ(taken.size(), 960u);
    EXPECT_EQ(std::count(taken.begin(), taken.begin() + 100, 7), 100);
    EXPECT_EQ(std::count(taken.begin() + 100, taken.end(), 0), 860);
    EXPECT_EQ(hundred.unreadCount(), 0u);

    // Two seconds at once: only the newest second stays.
    std::vector<std::int16_t> twoSeconds(96000);
    for (std::size_t i = 0; i < twoSeconds.size(); ++i) twoSeconds[i] = static_cast<std::int16_t>(i % 30000);
    // The FIFO keeps at most 48000 samples. Of the 96000 appended, the first one kept is index
    // 48000, whose value is 48000 % 30000 = 18000, and it sits at read index 0.
    SampleFIFO capped;
    capped.append(pcm(twoSeconds));
    EXPECT_EQ(capped.unreadCount(), 48000u);
    EXPECT_EQ(capped.readIndex, 0u);
    EXPECT_EQ(capped.take(1)[0], static_cast<std::int16_t>(48000 % 30000));

    // Consumed samples stay until they outnumber the unread ones or pass 8000.
    SampleFIFO compacting;
    compacting.append(pcm(std::vector<std::int16_t>(3000, 1)));
    compacting.take(1000);
    EXPECT_EQ(compacting.readIndex, 1000u) << "1000 consumed, 2000 unread: kept";
    compacting.take(600);
    EXPECT_EQ(compacting.readIndex, 0u) << "1600 consumed outnumber 1400 unread: compacted";
    EXPECT_EQ(compacting.samples.size(), 1400u);

    SampleFIFO large;
    // With 40000 unread, taking 8000 leaves 8000 consumed against 32000 unread, which is neither a
    // majority nor over 8000, so nothing is compacted. One more take makes 8001 consumed, so the
    // FIFO compacts, leaving 31999.
    large.append(pcm(std::vector<std::int16_t>(40000, 1)));
    large.take(8000);
    EXPECT_EQ(large.readIndex, 8000u);
    large.take(1);
    EXPECT_EQ(large.readIndex, 0u) << "more than 8000 consumed";
    EXPECT_EQ(large.unreadCount(), 31999u);
}

class MixerFixture : public ::testing::Test {
protected:
    MixerFixture() {
        mixer.onPCM16Data = [this](std::span<const std::byte> bytes) { chunks.push_back(samplesOf(bytes)); };
    }
    // Queued appends run before the timer fires, so a tick's chunk includes samples appended
    // before that tick.
    void tick() {
        queue.runAll();
        queue.fireRepeating();
    }

    ManualSerialQueue queue;
    PCM16LiveMixer mixer{queue};
    std::vector<std::vector<std::int16_t>> chunks;
};

TEST_F(MixerFixture, WaitsFourTicksForBothSourcesThenOneIsEnough) {
    mixer.start();
    // Ticks one to three emit nothing. The microphone samples arrive before tick four, which still
    // waits; tick five emits 400 × 0.75 = 300.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(chunks.empty()) << "nothing delivered: nothing emitted";

    mixer.appendMicrophone(pcm(std::vector<std::int16_t>(4800, 400)));
    tick();  // the fourth tick
    EXPECT_TRUE(chunks.empty()) << "the first four ticks wait for both";
    tick();  // the fifth
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].size(), 960u);
    EXPECT_EQ(chunks[0].front(), 300) << "0.75 of the microphone";
    tick();
    EXPECT_EQ(chunks.size(), 2u) << "once open, a chunk every tick";
}

TEST_F(MixerFixture, BothSourcesOpenTheGateAtOnceAndASilentSourceGivesZeros) {
    mixer.start();
    // Both sources have samples at the first tick, so output starts at once. The 960 microphone
    // samples are used up by the first chunk, while the 1920 system-audio samples last two chunks:
    // 200 × 0.75 = 150. The third chunk is all zeros, because an open gate emits even when both
    // sources are empty.
    mixer.appendMicrophone(pcm(std::vector<std::int16_t>(960, 100)));
    mixer.appendSystemAudio(pcm(std::vector<std::int16_t>(1920, 200)));
    tick();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0][0], 225);
    tick();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1][0], 150) << "the microphone ran dry: zeros";
    tick();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2], std::vector<std::int16_t>(960, 0));
}

TEST_F(MixerFixture, StopResetsSoTheNextStartWaitsAgainAndTicksEnd) {
    mixer.start();
    mixer.appendMicrophone(pcm(std::vector<std::int16_t>(9600, 100)));
    for (int i = 0; i < 6; ++i) tick();
    auto emitted = chunks.size();
    EXPECT_GT(emitted, 0u);
    // stop cancels the repeating tick and drops the 9600 − 960 × emitted microphone samples that
    // remain buffered.
    mixer.stop();
    tick();
    EXPECT_EQ(chunks.size(), emitted) << "no tick after stop";

    mixer.start();
    tick();
    EXPECT_EQ(chunks.size(), emitted) << "the old microphone samples were dropped at stop";
    // After the restart, 960 system-audio samples of value 4 come out after four fresh ticks as 4
    // × 0.75 = 3.
    mixer.appendSystemAudio(pcm(std::vector<std::int16_t>(960, 4)));
    for (int i = 0; i < 4; ++i) tick();
    ASSERT_EQ(chunks.size(), emitted + 1) << "the gate counts ticks afresh";
    EXPECT_EQ(chunks.back()[0], 3);
}

TEST_F(MixerFixture, AMicrophoneFasterThanTheTicksIsTrimmedBackWithoutGapsOrDrops) {
    // One per cent fast: 4848 samples every five ticks of 960. Left alone, an hour of it
    // would hit the one-second cap and drop audio; here a minute would stand 600 ms behind.
    mixer.start();
    // 600 appends of 4848 against 3000 ticks of 960 leave 28800 extra samples, 600 ms at 48
    // samples per ms. Every tick after the first four must emit a full chunk of 300s, giving 2996
    // chunks.
    const int ticks = 3000;
    for (int i = 0; i < ticks; ++i) {
        if (i % 5 == 0) mixer.appendMicrophone(pcm(std::vector<std::int16_t>(4848, 400)));
        tick();
    }
    ASSERT_EQ(chunks.size(), static_cast<std::size_t>(ticks - 4));
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(chunks[i], std::vector<std::int16_t>(960, 300)) << "chunk " << i << ": no gap, nothing lost";
    }
    int backlogTicks = 0;
    // Ticks continue until a chunk of zeros shows the backlog is gone; at most three full chunks
    // may remain.
    for (;;) {
        tick();
        if (chunks.back().front() == 0) break;
        ++backlogTicks;
    }
    EXPECT_LE(backlogTicks, 3) << "what stayed behind after a minute, in 20 ms ticks";
}

TEST(BacklogTrim, SqueezingKeepsTheEndsAndInterpolates) {
    std::vector<std::int16_t> into;
    // Five samples squeezed into three keep the first and last, and the middle comes from position
    // 2, giving 0, 20, 40.
    BacklogTrim::squeeze(std::vector<std::int16_t>{0, 10, 20, 30, 40}, into, 3);
    EXPECT_EQ(into, (std::vector<std::int16_t>{0, 20, 40}));
    BacklogTrim::squeeze(std::vector<std::int16_t>{5, 6, 7}, into, 3);
    EXPECT_EQ(into, (std::vector<std::int16_t>{5, 6, 7})) << "nothing to squeeze: unchanged";
}

TEST(SystemAudioStreamMix, OneStreamPassesThroughSeveralAreSummedAndClamped) {
    SystemAudioStreamMix mix;
    std::vector<std::int16_t> out;
    auto collect = [&](std::span<const std::int16_t> samples) {
        out.insert(out.end(), samples.begin(), samples.end());
    };

    // A lone stream passes straight through.
    mix.append(1, std::vector<std::int16_t>{1, 2, 3}, collect);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3}));

    // Stream 2's samples wait until stream 1 has samples at the same positions. The next append
    // pairs 30000 + 10 and 5 + 20, while 6 waits for stream 2.
    mix.append(2, std::vector<std::int16_t>{10, 20}, collect);
    EXPECT_EQ(out.size(), 3u) << "stream 1 has not delivered past these yet";
    mix.append(1, std::vector<std::int16_t>{30000, 5, 6}, collect);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3, 30010, 25}));
    // Stream 2's 30000 pairs with the waiting 6 to give 30006; then 30000 + 30000 = 60000 is
    // clamped to 32767.
    mix.append(2, std::vector<std::int16_t>{30000}, collect);
    EXPECT_EQ(out.back(), 30006);
    mix.append(1, std::vector<std::int16_t>{30000}, collect);
    mix.append(2, std::vector<std::int16_t>{30000}, collect);
    EXPECT_EQ(out.back(), 32767) << "clamped";

    // A stream that falls silent holds the other back by at most maximumLead samples.
    out.clear();
    // With stream 2 silent, stream 1 may run ahead by at most maximumLead samples, so only the 100
    // beyond that come out. Removing stream 2 releases the rest.
    mix.append(1, std::vector<std::int16_t>(SystemAudioStreamMix::maximumLead + 100, 1), collect);
    EXPECT_EQ(out.size(), 100u);
    mix.remove(2, collect);
    EXPECT_EQ(out.size(), SystemAudioStreamMix::maximumLead + 100) << "an ended stream no longer holds it back";
}

}  // namespace
