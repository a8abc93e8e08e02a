/*
 * Implements fake system-audio devices whose state lives in a DeviceState owned by the device,
 * while the factory keeps only weak pointers, so a device counts as live until the code under test
 * destroys it. Each step appends its name to the factory's shared journal and returns zero unless
 * the behaviour names that step. createCallback stores the handlers and stop clears them. deliver,
 * endStream and fail reach only the newest device still alive, and they call its handlers under
 * the device mutex only while it is started and the handler is set.
 */
#include "doubles/LiveAudio/FakeSystemAudioCapture.h"

namespace tandrel::testing {

struct FakeSystemAudioCaptureFactory::DeviceState {
    std::mutex mutex;  // held while a handler runs, as the server's lock is
    SystemAudioTapDescription description;
    SystemAudioCaptureDevice::BufferHandler buffers;
    SystemAudioCaptureDevice::StreamEndHandler streamEnded;
    SystemAudioCaptureDevice::FailureHandler failed;
    // Set only by a createTap that returns zero, and cleared by destroyTap; openTaps counts it.
    bool tapOpen = false;
    bool started = false;
};

class FakeSystemAudioCaptureDevice final : public SystemAudioCaptureDevice {
public:
    FakeSystemAudioCaptureDevice(FakeSystemAudioCaptureFactory& factory,
                                 std::shared_ptr<FakeSystemAudioCaptureFactory::DeviceState> state)
        : factory_(factory), state_(std::move(state)) {}

    int createTap(const SystemAudioTapDescription& description) override {
        std::lock_guard lock(state_->mutex);
        state_->description = description;
        // The description is stored before the step runs, so lastDescription shows it even when
        // createTap is made to fail.
        int status = step("createTap");
        state_->tapOpen = status == 0;
        return status;
    }
    int readTapIdentifier(std::string& identifier) override {
        // The identifier is written even when this step is made to fail.
        identifier = "speakers.monitor";
        return step("readTapIdentifier");
    }
    int createInput() override { return step("createInput"); }
    int readFormat(AudioStreamFormat& format) override {
        format = factory_.behaviour.format;
        return step("readFormat");
    }
    int createCallback(BufferHandler buffers, StreamEndHandler streamEnded, FailureHandler failed) override {
        std::lock_guard lock(state_->mutex);
        int status = step("createCallback");
        // A failed createCallback leaves the handlers as they were, so a fresh device has none and
        // deliver returns false for it.
        if (status == 0) {
            state_->buffers = std::move(buffers);
            state_->streamEnded = std::move(streamEnded);
            state_->failed = std::move(failed);
        }
        return status;
    }
    int start() override {
        std::lock_guard lock(state_->mutex);
        int status = step("start");
        state_->started = status == 0;
        return status;
    }
    // stop is journalled even for a device that never started, and it drops the handlers so that
    // later buffers are refused.
    void stop() override {
        std::lock_guard lock(state_->mutex);
        note("stop");
        state_->started = false;
        state_->buffers = nullptr;
        state_->streamEnded = nullptr;
        state_->failed = nullptr;
    }
    void destroyInput() override { note("destroyInput"); }
    void destroyTap() override {
        std::lock_guard lock(state_->mutex);
        note("destroyTap");
        state_->tapOpen = false;
    }

private:
    void note(const std::string& entry) {
        std::lock_guard lock(factory_.mutex_);
        factory_.journal_.push_back(entry);
    }
    // Returns failureStatus only when failingStep equals this exact step name; any other step
    // returns zero.
    int step(const std::string& name) {
        note(name);
        return factory_.behaviour.failingStep == name ? factory_.behaviour.failureStatus : 0;
    }

    FakeSystemAudioCaptureFactory& factory_;
    std::shared_ptr<FakeSystemAudioCaptureFactory::DeviceState> state_;
};

// The journal entry is written before the check, so a failing makeDevice still shows in journal();
// status is set on both paths.
std::unique_ptr<SystemAudioCaptureDevice> FakeSystemAudioCaptureFactory::makeDevice(int& status) {
    std::lock_guard lock(mutex_);
    journal_.push_back("makeDevice");
    if (behaviour.failingStep == "makeDevice") {
        status = behaviour.failureStatus;
        return nullptr;
    }
    status = 0;
    auto state = std::make_shared<DeviceState>();
    devices_.push_back(state);
    // The device keeps its state alive; the factory only watches it.
    return std::make_unique<FakeSystemAudioCaptureDevice>(*this, std::move(state));
}

std::vector<std::string> FakeSystemAudioCaptureFactory::journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

void FakeSystemAudioCaptureFactory::clearJournal() {
    std::lock_guard lock(mutex_);
    journal_.clear();
}

// Walks backwards from the most recently made device and returns the first one still alive, so
// once the newest is destroyed the one before it, if alive, becomes the target.
std::shared_ptr<FakeSystemAudioCaptureFactory::DeviceState> FakeSystemAudioCaptureFactory::newest() const {
    std::lock_guard lock(mutex_);
    for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) {
        if (auto state = it->lock()) return state;
    }
    return nullptr;
}

SystemAudioTapDescription FakeSystemAudioCaptureFactory::lastDescription() const {
    auto state = newest();
    if (!state) return {};
    std::lock_guard lock(state->mutex);
    return state->description;
}

int FakeSystemAudioCaptureFactory::liveDevices() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (auto& device : devices_) count += device.expired() ? 0 : 1;
    return count;
}

// Copies the live states out under the factory mutex and only then takes each device mutex, so it
// never waits on a device mutex while holding the factory mutex, the reverse of the order
// createTap takes them in.
int FakeSystemAudioCaptureFactory::openTaps() const {
    std::vector<std::shared_ptr<DeviceState>> states;
    {
        std::lock_guard lock(mutex_);
        for (auto& device : devices_) {
            if (auto state = device.lock()) states.push_back(state);
        }
    }
    int count = 0;
    for (auto& state : states) {
        std::lock_guard lock(state->mutex);
        count += state->tapOpen ? 1 : 0;
    }
    return count;
}

bool FakeSystemAudioCaptureFactory::deliver(std::uint32_t stream, const AudioPCMBuffer& buffer) {
    auto state = newest();
    if (!state) return false;
    std::lock_guard lock(state->mutex);
    // Only a started device with a handler takes buffers; a stopped or not yet started device
    // refuses them and the caller sees false.
    if (!state->started || !state->buffers) return false;
    state->buffers(stream, buffer);
    return true;
}

void FakeSystemAudioCaptureFactory::endStream(std::uint32_t stream) {
    auto state = newest();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    // Unlike deliver, this reports nothing about whether a handler was reached.
    if (state->started && state->streamEnded) state->streamEnded(stream);
}

void FakeSystemAudioCaptureFactory::fail(int status) {
    auto state = newest();
    if (!state) return;
    std::lock_guard lock(state->mutex);
    if (state->started && state->failed) state->failed(status);
}

}  // namespace tandrel::testing
