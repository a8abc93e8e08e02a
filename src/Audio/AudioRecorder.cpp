/*
 * Drives one microphone recording at a time through a platform capture engine: a start creates the
 * optional WAV chunk file, the engine, the device selection and the converter, and keeps the
 * engine only once it has fully started. The capture thread feeds processBuffer, which converts
 * each buffer to mono PCM16, writes it to the chunk and hands it to onPCM16Data, while level
 * updates return through the main queue. Stop, failure and rollover all shut the capture thread
 * out under processingMutex_ before finishing or dropping the chunk, and a generation counter
 * makes late failure reports and rollover answers from an earlier recording do nothing.
 */
#include "Audio/AudioRecorder.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Audio/AudioDeviceError.h"
#include "Audio/AudioRecorderError.h"
#include "Audio/SoundServerError.h"
#include "Runtime/Uuid.h"

namespace tandrel {

namespace {

// Hands `use` the failure in words: the sound server's own, or the microphone's.
template <class Use>
void withCaptureError(const AudioCaptureFailure& failure, Use use) {
    // A status the sound server recognises wins over the failure's kind; otherwise it is an
    // unavailable device or a selection failure with the raw status.
    if (auto server = SoundServerError::from(failure.status)) return use(*server);
    if (failure.kind == AudioCaptureFailure::Kind::deviceUnavailable) return use(AudioDeviceError::deviceUnavailable());
    use(AudioDeviceError::couldNotSelectDevice(failure.status));
}

}  // namespace

// The target is mono 16-bit integer samples at the given rate.
AudioRecorder::AudioRecorder(double targetSampleRate, Platform platform)
    : platform_(platform),
      targetFormat_{targetSampleRate, 1, AudioStreamFormat::SampleType::int16, false},
      smoothingTimer_(platform.mainQueue) {}

AudioRecorder::~AudioRecorder() {
    // The timers are stopped and the capture thread shut out before the engine is stopped and the
    // chunk finalized, in the same order as stopCapture; a finalize error is swallowed here.
    maxDurationTimer_.cancel();
    smoothingTimer_.stop();
    lockOutCapture();
    if (engine_) {
        engine_->removeTap();
        engine_->stop();
    }
    if (wavWriter_) {
        try {
            wavWriter_->finalize();
        } catch (const Error&) {
        }
    }
    releaseCapture();
}

std::string AudioRecorder::chunkFileName(std::string_view uuid) { return "recording_" + std::string(uuid) + ".wav"; }

bool AudioRecorder::isChunkFileName(std::string_view name) {
    return name.starts_with("recording_") && name.ends_with(".wav");
}

void AudioRecorder::lookUpDevice(std::function<void(const InputDeviceChoice&)> chosen) {
    // The setting is read now, on the calling thread; only the server query runs on deviceLookups.
    lookUp([&devices = platform_.devices,
            setting = platform_.settings.inputDeviceUID()] { return devices.choose(setting); },
           std::move(chosen));
}

void AudioRecorder::lookUp(std::function<InputDeviceChoice()> ask,
                           std::function<void(const InputDeviceChoice&)> chosen) {
    auto& mainQueue = platform_.mainQueue;
    auto answer = [&mainQueue, watch = lifetime_.watch(), ask = std::move(ask),
                   chosen = std::move(chosen)](std::stop_token stop) {
        if (stop.stop_requested()) return;  // the program is quitting
        // ask runs while this lambda is built, on the lookup thread, and only its result reaches
        // the main queue; the watch drops it if the recorder is gone.
        mainQueue.post(watch, [chosen, input = ask()] { chosen(input); });
    };
    // Without a runner the query runs here on the calling thread with a stop token that is never
    // stopped, but chosen still waits for the main queue.
    if (!platform_.deviceLookups) return answer({});
    platform_.deviceLookups->start(std::move(answer));
}

void AudioRecorder::startRecording(bool tapToggleMode, bool captureToFile) {
    // Ignored while recording, before any device is looked up.
    if (engine_) return;
    startRecording(tapToggleMode, captureToFile, platform_.devices.choose(platform_.settings.inputDeviceUID()));
}

void AudioRecorder::startRecording(bool tapToggleMode, bool captureToFile, const InputDeviceChoice& input) {
    if (engine_) return;
    isTapToggleMode_ = tapToggleMode;
    resetLevels();
    startSmoothingTimer();

    // The chunk file exists before the engine does, so every later failure must delete it, which
    // abandonCapture does.
    if (captureToFile) {
        auto name = chunkFileName(makeUuidString());
        try {
            auto file = platform_.temporaryFiles.create(name);
            outputFileURL_ = file->path();
            wavWriter_ = std::make_unique<WAVWriter>(std::move(file));
        } catch (const Error&) {
            // An exclusive create that failed made no file: there is nothing to remove.
            stopSmoothingTimer();
            outputFileURL_.reset();
            throw;
        }
    } else {
        outputFileURL_.reset();
        wavWriter_.reset();
    }

    int status = 0;
    // status is filled by the factory and only used to explain a missing engine.
    auto engine = platform_.engines.makeEngine(status);
    if (!engine) {
        abandonCapture(nullptr, false);
        if (auto server = SoundServerError::from(status)) throw *server;
        throw AudioRecorderError(AudioRecorderError::Kind::engineCreationFailed);
    }

    try {
        platform_.devices.configure(*engine, input);
    } catch (const Error&) {
        abandonCapture(engine.get(), false);
        throw;
    }
    recordedInput_ = input;

    auto inputFormat = engine->inputFormat();
    if (!inputFormat) {
        abandonCapture(engine.get(), false);
        throw AudioRecorderError(AudioRecorderError::Kind::inputNodeNotFound);
    }
    auto converter = platform_.converters.makeConverter(*inputFormat, targetFormat_);
    if (!converter) {
        logger.error("Failed to create audio converter from " + inputFormat->description() + " to " +
                     targetFormat_.description());
        abandonCapture(engine.get(), false);
        throw AudioRecorderError(AudioRecorderError::Kind::converterCreationFailed);
    }
    {
        // The converter is installed and buffers accepted under the lock, before the tap can
        // deliver anything.
        std::lock_guard lock(processingMutex_);
        converter_ = std::move(converter);
        acceptsBuffers_ = true;
    }

    // Each start gets a new generation; failure reports and rollover answers tagged with an older
    // one are ignored.
    auto generation = ++generation_;
    auto watch = lifetime_.watch();
    engine->setFailureHandler(
        [this, &queue = platform_.mainQueue, watch, generation](const AudioCaptureFailure& failure) {
            // The engine reports failures on its own thread; they are handled on the main queue,
            // and only while this recorder lives.
            queue.post(watch, [this, generation, failure] { handleCaptureFailure(generation, failure); });
        });
    engine->installTap(tapBufferSize, *inputFormat, [this](const AudioPCMBuffer& buffer) { processBuffer(buffer); });

    if (auto failure = engine->start()) {
        // The tap is installed by now, so abandoning must remove it; the error thrown inside the
        // callback leaves startRecording.
        abandonCapture(engine.get(), true);
        withCaptureError(*failure, [this](const auto& error) {
            logger.error("Failed to start audio engine: " + error.description());
            throw error;
        });
    }
    logger.info("Recording from the input device " + input.uid);

    // Set last, so isRecording stays false through every failure above.
    engine_ = std::move(engine);
    // Arms the maximum-duration timer when in tap-toggle mode.
    setTapToggleMode(tapToggleMode);
}

void AudioRecorder::abandonCapture(AudioCaptureEngine* engine, bool tapInstalled) {
    // Shut out the capture thread, stop the engine, finish the writer with errors ignored, then
    // delete the partial chunk before releasing everything.
    lockOutCapture();
    if (engine) {
        if (tapInstalled) engine->removeTap();
        engine->stop();
    }
    if (wavWriter_) {
        try {
            wavWriter_->finalize();
        } catch (const Error&) {
        }
    }
    removeChunkFile();
    stopSmoothingTimer();
    releaseCapture();
}

void AudioRecorder::stopRecording() { stopCapture(); }

// True when nothing was recording.
bool AudioRecorder::stopCapture() {
    if (!engine_) return true;
    maxDurationTimer_.cancel();

    // The capture thread is shut out before the writer is finalized, so no buffer can
    // be converted or written into a finished chunk.
    lockOutCapture();
    engine_->removeTap();
    engine_->stop();

    std::optional<Error> finalizeError;
    if (wavWriter_) {
        try {
            wavWriter_->finalize();
        } catch (const Error& error) {
            finalizeError = error;
        }
    }

    // Copied because releaseCapture clears outputFileURL_.
    auto url = outputFileURL_;
    stopSmoothingTimer();
    // A chunk that could not be finalized is deleted rather than handed on.
    if (finalizeError) removeChunkFile();
    // Idle whatever happened, so that the owner can start again after an error.
    releaseCapture();
    resetLevels();

    if (finalizeError) {
        logger.error("Failed to finalize WAV file: " + finalizeError->description());
        onError(*finalizeError);
        return false;
    }
    // Called after the recorder is idle, so the handler sees isRecording false and may start
    // again; a recording without a file reports nothing.
    if (url) onRecordingComplete(*url);
    return true;
}

void AudioRecorder::setTapToggleMode(bool enabled) {
    isTapToggleMode_ = enabled;
    maxDurationTimer_.cancel();
    // Cancelled and cleared, so turning the mode off leaves no timer behind.
    maxDurationTimer_ = {};
    if (!enabled) return;
    // Read from the settings at each arming: with 300 seconds, the rollover check fires 300
    // seconds after this call.
    maxRecordingDuration_ = platform_.settings.maxRecordingDuration();
    maxDurationTimer_ = platform_.mainQueue.postAfter(seconds(maxRecordingDuration_), lifetime_,
                                                      [this] { handleMaxDurationReached(); });
}

void AudioRecorder::handleMaxDurationReached() {
    if (!isTapToggleMode_ || !engine_) return;
    // The recording goes on while the server is asked which device the next chunk
    // records; the chunk ends only when the answer is here, and the next starts at once.
    const auto generation = generation_;
    lookUp([&devices = platform_.devices, previous = recordedInput_] { return devices.chooseAgain(previous); },
           [this, generation](const InputDeviceChoice& input) {
               // Stopped, failed or started anew meanwhile: that recording's rollover is over.
               if (generation != generation_ || !engine_ || !isTapToggleMode_) return;
               rollOver(input);
           });
}

void AudioRecorder::rollOver(const InputDeviceChoice& input) {
    // Compared by UID: a System Default choice whose device went away resolves to a different UID.
    const bool replaced = input.uid != recordedInput_.uid;
    // Set around the stop, so onRecordingComplete can tell a rollover from a user stop.
    isAutomaticRollover_ = true;
    // A chunk that could not be finished has been reported as an error; the owner
    // then stops listening, so the microphone is not started again.
    if (stopCapture()) {
        if (replaced) onDeviceReplaced();
        try {
            // Start errors are reported through onError, since no caller is waiting on them; a
            // successful start arms the timer again.
            startRecording(true, true, input);
        } catch (const Error& error) {
            logger.error("Failed to start new chunk: " + error.description());
            onError(error);
        }
    }
    isAutomaticRollover_ = false;
}

void AudioRecorder::handleCaptureFailure(std::uint64_t generation, const AudioCaptureFailure& failure) {
    // A failure from a replaced or stopped recording is dropped.
    if (generation != generation_ || !engine_) return;
    maxDurationTimer_.cancel();
    // The recording is abandoned: its chunk is of no use to the owner.
    abandonCapture(engine_.get(), true);
    resetLevels();
    withCaptureError(failure, [this](const Error& error) {
        logger.error("Audio capture stopped: " + error.description());
        onError(error);
    });
}

void AudioRecorder::lockOutCapture() {
    // Taking the mutex waits for a processBuffer already inside it, so once this returns no buffer
    // reaches the converter or writer.
    std::lock_guard lock(processingMutex_);
    acceptsBuffers_ = false;
}

void AudioRecorder::releaseCapture() {
    // The converter is reset under the lock because processBuffer reads it; acceptsBuffers_ is
    // already false by then.
    engine_.reset();
    {
        std::lock_guard lock(processingMutex_);
        converter_.reset();
    }
    wavWriter_.reset();
    outputFileURL_.reset();
}

void AudioRecorder::removeChunkFile() {
    if (!outputFileURL_) return;
    try {
        // A failed removal is only logged; the recorder still goes idle.
        platform_.temporaryFiles.remove(*outputFileURL_);
    } catch (const Error& error) {
        logger.error("Failed to remove audio file: " + error.description());
    }
}

void AudioRecorder::resetLevels() {
    audioLevels = LevelMeter::zeros();
    smoothedLevels = LevelMeter::zeros();
    peakLevel = 0.0f;
    smoothedPeak = 0.0f;
}

void AudioRecorder::startSmoothingTimer() {
    // Stopped first, so start always begins from a stopped timer.
    smoothingTimer_.stop();
    smoothingTimer_.start(smoothingInterval, [this] { updateSmoothedLevels(); });
}

void AudioRecorder::stopSmoothingTimer() { smoothingTimer_.stop(); }

void AudioRecorder::updateSmoothedLevels() {
    double wallSeconds = toSeconds(platform_.clock.now().time_since_epoch());
    // Smoothing takes wall-clock seconds; its result is applied on the main queue.
    auto step = LevelMeter::smoothingStep(audioLevels.get(), smoothedLevels.get(), wallSeconds);
    platform_.mainQueue.post(lifetime_, [this, step = std::move(step)]() mutable {
        smoothedLevels = std::move(step.levels);
        smoothedPeak = step.peak;
    });
}

void AudioRecorder::updateAudioLevels(const AudioPCMBuffer& buffer) {
    // Only the first channel is measured; a buffer without channels leaves the levels alone.
    if (buffer.channelCount() < 1) return;
    auto samples = buffer.channel(0);
    float level = LevelMeter::overallLevel(samples);
    auto bands = levelMeter_.spectralBandLevels(samples, static_cast<float>(buffer.sampleRate()), level);
    // Called from processBuffer on the capture thread, so the published values are set on the main
    // queue; the peak is the loudest band, or 0 with no bands.
    platform_.mainQueue.post(lifetime_, [this, bands = std::move(bands)]() mutable {
        float peak = bands.empty() ? 0.0f : *std::max_element(bands.begin(), bands.end());
        audioLevels = std::move(bands);
        peakLevel = peak;
    });
}

void AudioRecorder::processBuffer(const AudioPCMBuffer& buffer) {
    std::lock_guard lock(processingMutex_);
    // After lockOutCapture this returns at once, even for buffers the engine has already queued.
    if (!acceptsBuffers_) return;
    if (!converter_) {
        logger.error("processBuffer called but converter is nil");
        return;
    }
    updateAudioLevels(buffer);

    // Output frames for this buffer plus one for rounding: a 16000 Hz target, 48000 Hz input and
    // 4096 frames give 1365.33 + 1, truncated to 1366. The sample buffer only ever grows.
    auto capacity = static_cast<std::size_t>(
        targetFormat_.sampleRate / buffer.sampleRate() * static_cast<double>(buffer.frameLength()) + 1.0);
    if (outputSamples_.size() < capacity) outputSamples_.resize(capacity);
    std::size_t frames = 0;
    try {
        frames = converter_->convert(buffer, std::span(outputSamples_.data(), capacity));
    } catch (const Error& error) {
        logger.error("Conversion error: " + error.description());
        return;
    }
    // An empty conversion passes nothing on, which keeps onPCM16Data's input non-empty.
    if (frames == 0) return;

    outputBytes_.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // The unsigned cast keeps the two's-complement bits and the low byte goes first, so -2 is
        // written as FE then FF.
        auto sample = static_cast<std::uint16_t>(outputSamples_[i]);
        outputBytes_[2 * i] = static_cast<std::byte>(sample & 0xFF);
        outputBytes_[2 * i + 1] = static_cast<std::byte>(sample >> 8);
    }
    std::span<const std::byte> bytes(outputBytes_);

    if (wavWriter_) {
        try {
            wavWriter_->write(bytes);
        } catch (const Error& error) {
            logger.error("Failed to write audio data: " + error.description());
            // A failed write also skips onPCM16Data for this buffer.
            return;
        }
    }
    // Still under processingMutex_, so a stop waits for this call to return.
    onPCM16Data(bytes);
}

}  // namespace tandrel
