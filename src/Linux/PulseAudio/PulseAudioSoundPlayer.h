#pragma once

#include <functional>
#include <memory>
#include <optional>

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

// Decodes with the decoder it is given (the program passes the media module's, loaded
// on first use) and plays through PulseAudio.
class PulseAudioSoundPlayer final : public SoundPlayer {
public:
    using Decoder = std::function<std::optional<DecodedSound>(const std::filesystem::path&)>;

    PulseAudioSoundPlayer(SharedPulseConnection& server, Decoder decode)
        : server_(server), decode_(std::move(decode)) {}
    std::unique_ptr<Sound> load(const std::filesystem::path& file) override;

private:
    SharedPulseConnection& server_;
    Decoder decode_;
};

}  // namespace tandrel::platform
