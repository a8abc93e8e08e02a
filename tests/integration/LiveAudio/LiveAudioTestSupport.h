#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/CommandOutput.h"

namespace tandrel::testing {

// A mono sine of `seconds` made with sox.
inline std::filesystem::path makeTone(const std::filesystem::path& folder, double frequency, int seconds = 60,
                                      int sampleRate = 48000) {
    auto file = folder / ("tone-" + std::to_string(static_cast<int>(frequency)) + "-" + std::to_string(seconds) +
                          "s-" + std::to_string(sampleRate) + ".wav");
    auto made = std::system(("sox -q -n -r " + std::to_string(sampleRate) + " -c 1 -b 16 '" + file.string() +
                             "' synth " + std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol 0.4")
                                .c_str());
    if (made != 0) throw std::runtime_error("sox could not make the tone");
    return file;
}

// paplay of a tone into `device` as the application `id` named `name`; without a
// latency it asks for none, as most players do, and the server may buffer seconds.
inline std::vector<std::string> paplayArguments(const std::filesystem::path& tone, const std::string& device,
                                                const std::string& id, const std::string& name,
                                                std::optional<int> latencyMsec = 30) {
    std::vector<std::string> arguments{"paplay", "--device=" + device};
    if (latencyMsec) arguments.push_back("--latency-msec=" + std::to_string(*latencyMsec));
    arguments.insert(arguments.end(),
                     {"--property=application.id=" + id, "--property=application.name=" + name, tone.string()});
    return arguments;
}

// The power of one frequency in the signal (Goertzel), in dB relative to full scale.
inline double tonePowerDb(std::span<const std::int16_t> samples, double sampleRate, double frequency) {
    double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    double coefficient = 2.0 * std::cos(omega);
    double previous = 0, previous2 = 0;
    for (auto sample : samples) {
        double current = static_cast<double>(sample) / 32768.0 + coefficient * previous - previous2;
        previous2 = previous;
        previous = current;
    }
    double power = previous * previous + previous2 * previous2 - coefficient * previous * previous2;
    double normalised = power / (static_cast<double>(samples.size()) * static_cast<double>(samples.size()) / 4.0);
    return 10.0 * std::log10(normalised + 1e-20);
}

}  // namespace tandrel::testing
