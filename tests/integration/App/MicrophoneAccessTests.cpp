#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"

using namespace tandrel;
using namespace tandrel::platform;

namespace {

TEST(PulseAudioMicrophoneAccess, GrantedUnlessTheSoundServerTurnsTheProgramAway) {
    SharedPulseConnection soundServer;
    PulseAudioMicrophoneAccess access(soundServer);
    EXPECT_EQ(access.recordPermission(), RecordPermission::granted);
    std::optional<bool> answer;
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, std::optional<bool>(true));

    // A server that is not running is no refusal: it is told as the server's absence
    // where capture starts, and the permission is not asked for again.
    std::string saved = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    SharedPulseConnection noServer;
    PulseAudioMicrophoneAccess unanswered(noServer);
    EXPECT_EQ(unanswered.recordPermission(), RecordPermission::granted);
    answer.reset();
    unanswered.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, std::optional<bool>(true));
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
