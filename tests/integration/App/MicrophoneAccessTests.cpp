#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Linux/PulseAudio/PulseAudioMicrophoneAccess.h"

using namespace tandrel;
using namespace tandrel::platform;

namespace {

TEST(PulseAudioMicrophoneAccess, GrantedWhileTheSoundServerAnswersDeniedOtherwise) {
    PulseAudioMicrophoneAccess access;
    EXPECT_EQ(access.recordPermission(), RecordPermission::granted);
    std::optional<bool> answer;
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, std::optional<bool>(true));

    std::string saved = getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse/native", 1);
    EXPECT_EQ(access.recordPermission(), RecordPermission::denied);
    access.requestRecordPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, std::optional<bool>(false));
    setenv("PULSE_SERVER", saved.c_str(), 1);
}

}  // namespace
