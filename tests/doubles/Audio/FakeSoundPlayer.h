/*
 * Counts loads, plays and live sounds. Every load attempt is recorded, even for unreadable files,
 * which return no sound. Each FakeSound reports its plays to the player and adjusts liveSounds
 * over its lifetime.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/SoundPlayer.h"

namespace tandrel::testing {

// Records which files were loaded and played; files in `unreadable` fail to load.
class FakeSoundPlayer final : public SoundPlayer {
public:
    std::unique_ptr<Sound> load(const std::filesystem::path& file) override {
        loads.push_back(file);
        if (unreadable.count(file)) return nullptr;
        return std::make_unique<FakeSound>(*this, file);
    }

    std::vector<std::filesystem::path> loads;
    std::vector<std::filesystem::path> plays;
    std::set<std::filesystem::path> unreadable;
    int liveSounds = 0;

private:
    class FakeSound final : public Sound {
    public:
        // A sound keeps a reference to its player, so the player must outlive every sound it
        // loaded.
        FakeSound(FakeSoundPlayer& player, std::filesystem::path file) : player_(player), file_(std::move(file)) {
            ++player_.liveSounds;
        }
        ~FakeSound() override { --player_.liveSounds; }
        void play() override { player_.plays.push_back(file_); }

    private:
        FakeSoundPlayer& player_;
        std::filesystem::path file_;
    };
};

}  // namespace tandrel::testing
