// Records a 1 kHz tone into a live-recording M4A file in the given private directory,
// prints the file's path once `seconds` are written, then waits to be killed, as a
// program that dies while recording would.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "Linux/FFmpeg/FFmpegM4AFiles.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    tandrel::platform::PrivateTemporaryDirectory directory{std::filesystem::path(argv[1])};
    tandrel::platform::FFmpegM4AFiles files{directory};
    auto file =
        files.create("Tandrel Live Recording killed.m4a", {.sampleRate = 48000, .channelCount = 1, .bitRate = 96000});
    int seconds = std::atoi(argv[2]);
    std::vector<std::int16_t> block(4800);
    std::size_t written = 0;
    for (int i = 0; i < seconds * 10; ++i) {
        for (auto& sample : block) {
            sample = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * written++ / 48000.0));
        }
        file->write(block);
    }
    std::printf("%s\n", file->path().c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}
