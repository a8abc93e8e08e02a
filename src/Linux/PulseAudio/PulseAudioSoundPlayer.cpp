#include "Linux/PulseAudio/PulseAudioSoundPlayer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "Logging/Logger.h"

namespace tandrel::platform {

// One playback: a threaded main loop, a connection and a stream, all released by the
// destructor (which stops what is still playing).
class SoundPlayback {
public:
    explicit SoundPlayback(std::shared_ptr<const DecodedSound> pcm) : pcm_(std::move(pcm)) {}

    ~SoundPlayback() {
        if (loop_ == nullptr) return;
        pa_threaded_mainloop_stop(loop_);  // joins the loop's thread: the callbacks have ended
        // Disconnecting reports a state change at once: ending it ourselves is no failure.
        if (stream_ != nullptr) pa_stream_set_state_callback(stream_, nullptr, nullptr);
        if (context_ != nullptr) pa_context_set_state_callback(context_, nullptr, nullptr);
        if (stream_ != nullptr) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }

    void start() {
        loop_ = pa_threaded_mainloop_new();
        if (loop_ == nullptr) return finish(false, "no main loop");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tandrel");
        if (context_ == nullptr) return finish(false, "no context");
        pa_context_set_state_callback(context_, &SoundPlayback::contextChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return finish(false, pa_strerror(pa_context_errno(context_)));
        if (pa_threaded_mainloop_start(loop_) < 0) return finish(false, "the main loop did not start");
    }

    std::optional<bool> waitUntilFinished(Duration timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return result_.has_value(); });
        return result_;
    }

private:
    static void contextChanged(pa_context* context, void* userdata) {
        auto* self = static_cast<SoundPlayback*>(userdata);
        switch (pa_context_get_state(context)) {
            case PA_CONTEXT_READY: self->openStream(); break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: self->finish(false, pa_strerror(pa_context_errno(context))); break;
            default: break;
        }
    }

    void openStream() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<std::uint32_t>(pcm_->sampleRate),
                            static_cast<std::uint8_t>(pcm_->channels)};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        stream_ = pa_stream_new_with_proplist(context_, "Tandrel sound", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (stream_ == nullptr) return finish(false, pa_strerror(pa_context_errno(context_)));
        pa_stream_set_state_callback(stream_, &SoundPlayback::streamChanged, this);
        pa_stream_set_write_callback(stream_, &SoundPlayback::writable, this);
        // A short buffer: the sound starts at once and the drain ends soon after its last
        // sample, instead of after the server's default two seconds.
        pa_buffer_attr buffer{};
        buffer.maxlength = static_cast<std::uint32_t>(-1);
        buffer.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(50 * PA_USEC_PER_MSEC, &spec));
        buffer.prebuf = static_cast<std::uint32_t>(-1);
        buffer.minreq = static_cast<std::uint32_t>(-1);
        buffer.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            finish(false, pa_strerror(pa_context_errno(context_)));
    }

    static void streamChanged(pa_stream* stream, void* userdata) {
        auto* self = static_cast<SoundPlayback*>(userdata);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
            self->finish(false, pa_strerror(pa_context_errno(self->context_)));
    }

    static void writable(pa_stream* stream, std::size_t bytes, void* userdata) {
        auto* self = static_cast<SoundPlayback*>(userdata);
        const auto* data = reinterpret_cast<const std::uint8_t*>(self->pcm_->samples.data());
        std::size_t total = self->pcm_->samples.size() * sizeof(std::int16_t);
        std::size_t count = std::min(bytes, total - self->written_);
        if (count > 0) {
            if (pa_stream_write(stream, data + self->written_, count, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return self->finish(false, pa_strerror(pa_context_errno(self->context_)));
            self->written_ += count;
        }
        if (self->written_ == total && !self->draining_) {
            self->draining_ = true;
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            if (pa_operation* drain = pa_stream_drain(stream, &SoundPlayback::drained, self)) pa_operation_unref(drain);
        }
    }

    static void drained(pa_stream*, int success, void* userdata) {
        static_cast<SoundPlayback*>(userdata)->finish(success != 0, "draining failed");
    }

    void finish(bool ok, const char* why) {
        {
            std::lock_guard lock(mutex_);
            if (result_) return;
            result_ = ok;
        }
        if (!ok) Logger(LogCategory::app).error(std::string("Could not play sound: ") + why);
        changed_.notify_all();
    }

    std::shared_ptr<const DecodedSound> pcm_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::size_t written_ = 0;
    bool draining_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<bool> result_;
};

PulseAudioSound::PulseAudioSound(std::shared_ptr<const DecodedSound> pcm) : pcm_(std::move(pcm)) {}

PulseAudioSound::~PulseAudioSound() = default;

void PulseAudioSound::play() {
    playback_.reset();
    playback_ = std::make_unique<SoundPlayback>(pcm_);
    playback_->start();
}

std::optional<bool> PulseAudioSound::waitUntilFinished(Duration timeout) {
    if (!playback_) return std::nullopt;
    return playback_->waitUntilFinished(timeout);
}

std::unique_ptr<Sound> PulseAudioSoundPlayer::load(const std::filesystem::path& file) {
    auto decoded = decodeSoundFile(file);
    if (!decoded) return nullptr;
    return std::make_unique<PulseAudioSound>(std::make_shared<const DecodedSound>(std::move(*decoded)));
}

}  // namespace tandrel::platform
