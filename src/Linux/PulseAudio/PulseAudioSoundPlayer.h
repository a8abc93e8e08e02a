#pragma once

#include <memory>
#include <optional>

#include "Linux/FFmpeg/FFmpegSoundDecoder.h"
#include "Linux/PulseAudio/SharedPulseConnection.h"
#include "Platform/SoundPlayer.h"
#include "Runtime/Time.h"

namespace tandrel::platform {

class SoundPlayback;

// A decoded sound played on the default sink of the sound server. Each play() is a
// stream of its own on the shared connection; playing waits for the server only when
// the connection has to be made again; failures are logged.
class PulseAudioSound final : public Sound {
public:
    PulseAudioSound(std::shared_ptr<const DecodedSound> pcm, SharedPulseConnection& server);
    ~PulseAudioSound() override;

    // Starts (again, from the beginning).
    void play() override;

    // For tests: waits until the last play() has played out. True when it played to
    // the end, false when it failed, nothing when it has not ended in time.
    std::optional<bool> waitUntilFinished(Duration timeout);

    const DecodedSound& pcm() const { return *pcm_; }

private:
    std::shared_ptr<const DecodedSound> pcm_;
    SharedPulseConnection& server_;
    std::unique_ptr<SoundPlayback> playback_;
};

// Decodes with FFmpeg and plays through PulseAudio.
class PulseAudioSoundPlayer final : public SoundPlayer {
public:
    explicit PulseAudioSoundPlayer(SharedPulseConnection& server) : server_(server) {}
    std::unique_ptr<Sound> load(const std::filesystem::path& file) override;

private:
    SharedPulseConnection& server_;
};

}  // namespace tandrel::platform
