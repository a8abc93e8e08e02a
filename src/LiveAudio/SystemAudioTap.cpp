/*
 * Drives a system-audio capture device. start builds a tap description for all audio or for one
 * application, creates the tap, input and callbacks, then starts the device. Each buffer is
 * converted per stream to 48 kHz mono int16, summed by mix_ and delivered as little-endian bytes.
 * Server failures reach the main queue tagged with generation_. stop tears the capture down and
 * clears the per-stream state under the processing lock.
 */
#include "LiveAudio/SystemAudioTap.h"

#include <cmath>

#include "Audio/SoundServerError.h"

namespace tandrel {

namespace {

const AudioStreamFormat targetFormat{.sampleRate = SystemAudioTap::targetSampleRate,
                                     .channelCount = 1,
                                     .sampleType = AudioStreamFormat::SampleType::int16,
                                     .interleaved = false};

}  // namespace

SystemAudioTap::SystemAudioTap(Platform platform) : platform_(platform) {}

SystemAudioTap::~SystemAudioTap() {
    lifetime_.end();
    stop();
}

// Logs the failure, then throws the SoundServerError the status maps to, or else a coreAudio
// SystemAudioTapError. It returns only for status 0.
void SystemAudioTap::check(int status, const char* operation) {
    if (status == 0) return;
    logger.error(std::string("Could not ") + operation + ": audio server error " + std::to_string(status));
    if (auto server = SoundServerError::from(status)) throw *server;
    throw SystemAudioTapError::coreAudio(operation, status);
}

void SystemAudioTap::start(const std::optional<std::string>& bundleIdentifier) {
    if (device_) return;
    SystemAudioTapDescription description{.allSystemAudio = !bundleIdentifier.has_value(),
                                          .processObjectIDs = {},
                                          .applicationIdentity = {},
                                          .processRestoreEnabled = false,
                                          .name = tapName};
    if (bundleIdentifier) {
        // An application between two sounds has no stream open: its next one is captured.
        auto processes = platform_.discovery.processes(*bundleIdentifier);
        for (const auto& process : processes) description.processObjectIDs.push_back(process.objectID);
        description.applicationIdentity = *bundleIdentifier;
        description.processRestoreEnabled = true;
    }

    int status = 0;
    auto device = platform_.devices.makeDevice(status);
    // A null device reported with status 0 still throws, using -1 as the status.
    if (!device) check(status != 0 ? status : -1, "create system audio tap");
    status = device->createTap(description);
    if (status != 0) {
        // Any partial tap is destroyed before throwing, so a failed creation leaves device_ unset.
        device->destroyTap();
        check(status, "create system audio tap");
    }
    device_ = std::move(device);
    // Each capture gets a new generation, and stop bumps it again, so failures posted by an
    // earlier capture no longer match.
    ++generation_;

    try {
        std::string identifier;
        check(device_->readTapIdentifier(identifier), "read system audio tap identifier");
        check(device_->createInput(), "create system audio input");
        AudioStreamFormat format;
        check(device_->readFormat(format), "read system audio format");
        // This converter only tests that the device format can reach the target and is discarded;
        // the per-stream converters are made in handleBuffer.
        if (!platform_.converters.makeConverter(format, targetFormat))
            throw SystemAudioTapError::unsupportedAudioFormat();
        auto lifetime = lifetime_.watch();
        auto generation = generation_;
        check(device_->createCallback(
                  [this](std::uint32_t stream, const AudioPCMBuffer& buffer) { handleBuffer(stream, buffer); },
                  [this](std::uint32_t stream) { handleStreamEnd(stream); },
                  [this, lifetime, generation](int failure) {
                      // The failure callback runs on the server's thread, so it only posts; the
                      // posted work is dropped once lifetime_ has ended.
                      platform_.mainQueue.post(lifetime,
                                               [this, generation, failure] { handleFailure(generation, failure); });
                  }),
              "create system audio callback");
        check(device_->start(), "start system audio capture");
    } catch (...) {
        // A failure after device_ is set unwinds through stop, which destroys the input and the
        // tap, and the error is then rethrown.
        stop();
        throw;
    }
    logger.info(bundleIdentifier ? "System audio capture started for " + *bundleIdentifier
                                 : std::string("System audio capture started"));
}

void SystemAudioTap::stop() {
    if (!device_) return;
    // The device's stop waits for a callback in progress; none runs afterwards.
    device_->stop();
    device_->destroyInput();
    device_->destroyTap();
    device_.reset();
    ++generation_;
    std::lock_guard lock(processingLock_);
    converters_.clear();
    mix_.reset();
}

void SystemAudioTap::handleFailure(std::uint64_t generation, int status) {
    // A failure from an earlier capture, or one arriving after stop, is ignored.
    if (generation != generation_ || !device_) return;
    logger.error("System audio capture ended: audio server error " + std::to_string(status));
    stop();
    if (auto server = SoundServerError::from(status)) {
        onError(*server);
    } else {
        onError(SystemAudioTapError::coreAudio("capture system audio", status));
    }
}

void SystemAudioTap::handleBuffer(std::uint32_t stream, const AudioPCMBuffer& buffer) {
    std::lock_guard lock(processingLock_);
    // Empty buffers and buffers without a sample rate are skipped before any converter is made.
    if (buffer.frameLength() == 0 || buffer.sampleRate() <= 0) return;
    auto& entry = converters_[stream];
    // The converter is rebuilt when the stream's format changes. If rebuilding fails, the entry
    // keeps the new format with no converter, so the next buffer tries again.
    if (!entry.converter || !(entry.format == buffer.format())) {
        entry.format = buffer.format();
        entry.converter = platform_.converters.makeConverter(buffer.format(), targetFormat);
        if (!entry.converter) {
            logger.error("System audio conversion failed: the format " + buffer.format().description() +
                         " is not supported");
            return;
        }
    }
    auto capacity = static_cast<std::size_t>(
                        std::ceil(targetSampleRate / buffer.sampleRate() * static_cast<double>(buffer.frameLength()))) +
                    64;
    converted_.resize(capacity);
    std::size_t frames = 0;
    try {
        frames = entry.converter->convert(buffer, converted_);
    } catch (const std::exception& error) {
        logger.error(std::string("System audio conversion failed: ") + error.what());
        return;
    }
    if (frames == 0) return;
    mix_.append(stream, std::span<const std::int16_t>(converted_.data(), frames),
                [this](std::span<const std::int16_t> samples) { deliver(samples); });
}

void SystemAudioTap::handleStreamEnd(std::uint32_t stream) {
    std::lock_guard lock(processingLock_);
    // Erasing the converter means a stream that later reuses this number starts with a fresh one.
    converters_.erase(stream);
    mix_.remove(stream, [this](std::span<const std::int16_t> samples) { deliver(samples); });
}

void SystemAudioTap::deliver(std::span<const std::int16_t> samples) {
    outputBytes_.resize(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        auto sample = static_cast<std::uint16_t>(samples[i]);
        // Low byte first, as SampleFIFO::append decodes it: -2 (0xFFFE) becomes 0xFE, 0xFF.
        outputBytes_[2 * i] = static_cast<std::byte>(sample & 0xff);
        outputBytes_[2 * i + 1] = static_cast<std::byte>(sample >> 8);
    }
    // outputBytes_ is reused by the next delivery, so the span is valid only during this callback.
    onPCM16Data(std::span<const std::byte>(outputBytes_));
}

}  // namespace tandrel
