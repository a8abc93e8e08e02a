#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tandrel {

// An input device entry. For a real device id and uid both hold the device's unique
// identifier (the sound server's source name) and name its description.
struct AudioDevice {
    std::string id;
    std::string name;
    std::string uid;

    bool operator==(const AudioDevice&) const = default;

    static constexpr const char* systemDefaultUID = "System Default";
    static AudioDevice systemDefault() { return {"system", "System Default", systemDefaultUID}; }
};

}  // namespace tandrel

template <>
struct std::hash<tandrel::AudioDevice> {
    std::size_t operator()(const tandrel::AudioDevice& device) const noexcept {
        std::hash<std::string> hash;
        std::size_t seed = hash(device.id);
        for (const auto* field : {&device.name, &device.uid}) {
            seed ^= hash(*field) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        }
        return seed;
    }
};
