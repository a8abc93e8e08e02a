#pragma once

#include <functional>
#include <vector>

#include "Runtime/Published.h"

namespace tandrel {

// A source of smoothed level bands (each 0...1) and their peak, published on the
// main thread: the dictation recorder's level meter.
class LevelBandSource {
public:
    virtual ~LevelBandSource() = default;
    virtual std::vector<float> smoothedLevels() const = 0;
    virtual float smoothedPeak() const = 0;
    // Called after either value changed.
    [[nodiscard]] virtual Subscription subscribe(std::function<void()> changed) = 0;
};

// The source over two published fields (the recorder's `smoothedLevels` and `smoothedPeak`).
class PublishedLevelBands final : public LevelBandSource {
public:
    PublishedLevelBands(Published<std::vector<float>>& levels, Published<float>& peak) : levels_(levels), peak_(peak) {}

    std::vector<float> smoothedLevels() const override { return levels_.get(); }
    float smoothedPeak() const override { return peak_.get(); }
    Subscription subscribe(std::function<void()> changed) override {
        auto shared = std::make_shared<std::function<void()>>(std::move(changed));
        auto levels = levels_.subscribe([shared](const std::vector<float>&) { (*shared)(); });
        auto peak = peak_.subscribe([shared](float) { (*shared)(); });
        auto both = std::make_shared<std::pair<Subscription, Subscription>>(std::move(levels), std::move(peak));
        return Subscription([both] {
            both->first.cancel();
            both->second.cancel();
        });
    }

private:
    Published<std::vector<float>>& levels_;
    Published<float>& peak_;
};

}  // namespace tandrel
