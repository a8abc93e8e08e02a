#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"

using namespace tandrel;
using namespace tandrel::platform;

namespace {

TEST(PulseAudioMicrophoneAccess, GrantedWhileTheSoundServerAnswersDeniedOtherwise) {
    SharedPulseConnection soundServer;
    PulseAudioMicrophoneAccess access(soundServer);
    EXPECT_EQ(access.recordPermission(), RecordPermission::granted);
    std::optional<bool> answer;
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, std::optional<bool>(true));

    std::string saved = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    SharedPulseConnection noServer;
    PulseAudioMicrophoneAccess unanswered(noServer);
    EXPECT_EQ(unanswered.recordPermission(), RecordPermission::denied);
    unanswered.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, std::optional<bool>(false));
    setenv("PULSE_SERVER", saved.c_str(), 1);
    EXPECT_EQ(unanswered.recordPermission(), RecordPermission::granted) << "a server that answers again is found";
}

}  // namespace
