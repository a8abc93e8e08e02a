/*
 * Fakes capture engines whose observable state lives in a separate EngineState that the factory
 * keeps after the engine is gone. Each engine copies the factory's Behaviour when it is made and
 * writes its tap, device, start and stop into its state under the state's mutex. It clears its tap
 * and failure handler on destruction. deliver and fail act on the newest engine only: they take
 * what they call from its state under the lock and call it outside.
 */
#include "doubles/Audio/FakeAudioCapture.h"

namespace tandrel::testing {

namespace {

class FakeAudioCaptureEngine final : public AudioCaptureEngine {
public:
    FakeAudioCaptureEngine(FakeAudioCaptureEngineFactory::Behaviour behaviour,
                           std::shared_ptr<FakeAudioCaptureEngineFactory::EngineState> state)
        : behaviour_(std::move(behaviour)), state_(std::move(state)) {}
    ~FakeAudioCaptureEngine() override {
        std::lock_guard lock(state_->mutex);
        state_->tap.reset();
        state_->failureHandler = nullptr;
        state_->destroyed = true;
    }

    bool hasInputUnit() override { return behaviour_.hasInputUnit; }
    int setCurrentDevice(AudioDeviceID device) override {
        // The device is recorded only for a zero status; any other status leaves the previously
        // recorded device in place.
        if (behaviour_.setCurrentDeviceStatus == 0) {
            std::lock_guard lock(state_->mutex);
            state_->currentDevice = device;
        }
        return behaviour_.setCurrentDeviceStatus;
    }
    std::optional<AudioStreamFormat> inputFormat() override { return behaviour_.inputFormat; }
    void installTap(std::size_t bufferSize, const AudioStreamFormat&, TapBlock block) override {
        std::lock_guard lock(state_->mutex);
        state_->tap = std::make_shared<const TapBlock>(std::move(block));
        state_->tapBufferSize = bufferSize;
        state_->tapInstalled = true;
    }
    void removeTap() override {
        std::lock_guard lock(state_->mutex);
        state_->tap.reset();
        state_->tapInstalled = false;
    }
    void setFailureHandler(FailureHandler handler) override {
        std::lock_guard lock(state_->mutex);
        state_->failureHandler = std::move(handler);
    }
    std::optional<AudioCaptureFailure> start() override {
        // A scripted start failure returns before started is set, so deliver refuses buffers for
        // that engine.
        if (behaviour_.startFailure) return behaviour_.startFailure;
        std::lock_guard lock(state_->mutex);
        state_->started = true;
        return std::nullopt;
    }
    void stop() override {
        std::lock_guard lock(state_->mutex);
        state_->started = false;
        state_->stopped = true;
    }

private:
    FakeAudioCaptureEngineFactory::Behaviour behaviour_;
    std::shared_ptr<FakeAudioCaptureEngineFactory::EngineState> state_;
};

}  // namespace

std::unique_ptr<AudioCaptureEngine> FakeAudioCaptureEngineFactory::makeEngine(int& status) {
    std::lock_guard lock(mutex_);
    // The status is set even when making succeeds, so with makeFails false the engine is made but
    // status still reports makeFailureStatus.
    status = behaviour.makeFailureStatus;
    if (behaviour.makeFails) return nullptr;
    auto state = std::make_shared<EngineState>();
    engines_.push_back(state);
    // Behaviour is copied here, so later changes to the factory's behaviour reach only engines
    // made afterwards.
    return std::make_unique<FakeAudioCaptureEngine>(behaviour, state);
}

bool FakeAudioCaptureEngineFactory::deliver(const AudioPCMBuffer& buffer) {
    auto state = newestEngine();
    if (!state) return false;
    std::shared_ptr<const AudioCaptureEngine::TapBlock> tap;
    {
        std::lock_guard lock(state->mutex);
        if (!state->started) return false;
        // Copying the shared pointer keeps the block alive if removeTap or the destructor resets
        // state->tap while the call below runs.
        tap = state->tap;
    }
    if (!tap) return false;
    (*tap)(buffer);  // outside the lock, like a capture thread racing a removal
    return true;
}

void FakeAudioCaptureEngineFactory::fail(const AudioCaptureFailure& failure) {
    auto state = newestEngine();
    if (!state) return;
    AudioCaptureEngine::FailureHandler handler;
    {
        std::lock_guard lock(state->mutex);
        handler = state->failureHandler;
    }
    if (handler) handler(failure);
}

std::shared_ptr<FakeAudioCaptureEngineFactory::EngineState> FakeAudioCaptureEngineFactory::newestEngine() const {
    std::lock_guard lock(mutex_);
    return engines_.empty() ? nullptr : engines_.back();
}

int FakeAudioCaptureEngineFactory::engineCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(engines_.size());
}

int FakeAudioCaptureEngineFactory::liveEngineCount() const {
    std::lock_guard lock(mutex_);
    int live = 0;
    for (auto& state : engines_) {
        // Locks are taken factory first, then state. deliver and fail release the factory lock in
        // newestEngine before taking a state lock, so the shown code never takes them in the
        // opposite order.
        std::lock_guard stateLock(state->mutex);
        if (!state->destroyed) ++live;
    }
    return live;
}

}  // namespace tandrel::testing
