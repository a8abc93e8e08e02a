/*
 * Plays decoded 16-bit sounds on the server's default sink, with one playback stream per play.
 * PulseAudioSoundPlayer decodes a file into a shared DecodedSound, and PulseAudioSound::play
 * replaces any earlier SoundPlayback with a new one. A SoundPlayback writes samples as the server
 * asks for them and drains the stream after the last byte. It then records a single true or false
 * result, which waitUntilFinished waits for under the playback's own mutex.
 */
#include "Linux/PulseAudio/PulseAudioSoundPlayer.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "Logging/Logger.h"

namespace tandrel::platform {

namespace {

// Playing must not hold up the main thread; a connection that is there is used at once.
constexpr Duration connectTimeout = std::chrono::milliseconds(500);

}  // namespace

// One playback: a stream on the shared connection, released by the destructor (which
// stops what is still playing). Its callbacks run on the connection's thread with the
// connection's lock held; the destructor unhooks them under the same lock.
class SoundPlayback {
public:
    explicit SoundPlayback(std::shared_ptr<const DecodedSound> pcm) : pcm_(std::move(pcm)) {}

    // The drain operation is cancelled and released before the stream, so its callback never
    // reaches this object once it is gone.
    ~SoundPlayback() {
        // A playback whose start never got a connection has nothing to release.
        if (!connection_) return;
        PulseConnection::Lock lock(*connection_);
        if (drain_ != nullptr) {
            pa_operation_cancel(drain_);
            pa_operation_unref(drain_);
        }
        // Ending it ourselves is no failure: no state callback reports it.
        connection_->releaseStream(stream_);
    }

    void start(SharedPulseConnection& server) {
        int status = PA_OK;
        connection_ = server.connection(status, connectTimeout);
        // A failure before a stream exists finishes at once with false, so waitUntilFinished does
        // not sit out its timeout.
        if (!connection_) return finish(false, PulseConnection::describe(status));
        PulseConnection::Lock lock(*connection_);
        // The samples are signed 16-bit little-endian; the rate and channel count are narrowed to
        // the spec's field types.
        pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(pcm_->sampleRate),
                            static_cast<std::uint8_t>(pcm_->channels)};
        pa_proplist* properties = pa_proplist_new();
        // The media role property marks the stream as an event sound.
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        stream_ = pa_stream_new_with_proplist(connection_->context(), "Tandrel sound", &spec, nullptr, properties);
        // The stream takes the properties into its own list, so this list can be freed straight
        // away.
        pa_proplist_free(properties);
        if (stream_ == nullptr) return finish(false, PulseConnection::describe(connection_->lastError()));
        pa_stream_set_state_callback(stream_, &SoundPlayback::streamChanged, this);
        pa_stream_set_write_callback(stream_, &SoundPlayback::writable, this);
        // A short buffer: the sound starts at once and the drain ends soon after its last
        // sample, instead of after the server's default two seconds.
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        // The target length is 50 ms of audio: at 44100 Hz stereo, 44100 × 4 × 0.05 = 8820 bytes.
        buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &spec));
        buffer.prebuf = static_cast<std::uint32_t>(-1);
        buffer.minreq = static_cast<std::uint32_t>(-1);
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        // A null device plays on the server's default sink.
        if (pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            finish(false, PulseConnection::describe(connection_->lastError()));
    }

    std::optional<bool> waitUntilFinished(Duration timeout) {
        std::unique_lock lock(mutex_);
        // Returns early once a result is set; after a timeout, result_ may still be empty.
        changed_.wait_for(lock, timeout, [this] { return result_.has_value(); });
        return result_;
    }

private:
    static void streamChanged(pa_stream* stream, void* userdata) {
        auto* self = static_cast<SoundPlayback*>(userdata);
        // Any failed or terminated state finishes with false, and finish ignores it when a result
        // already exists.
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            self->finish(false, PulseConnection::describe(self->connection_->lastError()));
    }

    static void writable(pa_stream* stream, std::size_t bytes, void* userdata) {
        auto* self = static_cast<SoundPlayback*>(userdata);
        const auto* data = reinterpret_cast<const std::uint8_t*>(self->pcm_->samples.data());
        // The samples are 16-bit, so the byte count is the sample count × 2.
        std::size_t total = self->pcm_->samples.size() * sizeof(std::int16_t);
        // Writes no more than the server asks for and no more than is left, so written_ never
        // exceeds total.
        std::size_t count = std::min(bytes, total - self->written_);
        if (count > 0) {
            if (pa_stream_write(stream, data + self->written_, count, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return self->finish(false, PulseConnection::describe(self->connection_->lastError()));
            self->written_ += count;
        }
        // Once every byte is written, the write callback is removed and a single drain is started,
        // with drain_ guarding against a second; an empty sound drains on the first call.
        if (self->written_ == total && self->drain_ == nullptr) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            self->drain_ = pa_stream_drain(stream, &SoundPlayback::drained, self);
        }
    }

    static void drained(pa_stream*, int success, void* userdata) {
        // success is nonzero when everything queued has played; the reason text is used only when
        // it is zero.
        static_cast<SoundPlayback*>(userdata)->finish(success != 0, "draining failed");
    }

    // Only the first call sets the result; later ones, such as a state change after a failed
    // write, are ignored.
    void finish(bool ok, const std::string& why) {
        {
            std::lock_guard lock(mutex_);
            if (result_) return;
            result_ = ok;
        }
        // Logging and notifying happen after the mutex is released.
        if (!ok) Logger(LogCategory::app).error("Could not play sound: " + why);
        changed_.notify_all();
    }

    std::shared_ptr<const DecodedSound> pcm_;
    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    std::size_t written_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> result_;
};

PulseAudioSound::PulseAudioSound(std::shared_ptr<const DecodedSound> pcm, SharedPulseConnection& server)
    : pcm_(std::move(pcm)), server_(server) {}

PulseAudioSound::~PulseAudioSound() = default;

void PulseAudioSound::play() {
    // The earlier playback is destroyed first, which stops it, before the new one starts.
    playback_.reset();
    playback_ = std::make_unique<SoundPlayback>(pcm_);
    playback_->start(server_);
}

std::optional<bool> PulseAudioSound::waitUntilFinished(Duration timeout) {
    // With no play yet the result is empty, the same as a timeout.
    if (!playback_) return std::nullopt;
    return playback_->waitUntilFinished(timeout);
}

std::unique_ptr<Sound> PulseAudioSoundPlayer::load(const std::filesystem::path& file) {
    auto decoded = decode_(file);
    // A file the decoder cannot read gives no sound.
    if (!decoded) return nullptr;
    return std::make_unique<PulseAudioSound>(std::make_shared<const DecodedSound>(std::move(*decoded)), server_);
}

}  // namespace tandrel::platform
