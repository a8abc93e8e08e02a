#pragma once

#include <cstdint>

#include "Platform/CodexConfiguration.h"

namespace tandrel::platform {

// The state of files the agent reads, told from the file system.
//
// A state holds each file's identity (device, inode, size, modification and change
// times) and its bytes, so an edit that keeps the size and time, or a file replaced by
// another, still changes it; and a symbolic link's own identity, so a link re-pointed
// away and back does too. An absent file of `files` that appeared and went again left
// a trace only in its folder's times, which move with every entry made or removed
// there: the state holds that folder's identity too. Only for absent files, since the
// folder of a present one may hold others that come and go (the program's temporary
// files), and never for one of `folders`: the agent makes and removes files of its own
// in its folder on every start. So a layer that came and went in one of `folders` is
// not seen, nor is a change within one tick of the file system's clock (fine-grained
// on recent kernels, a scheduler tick on older ones).
class FileCodexConfiguration final : public CodexConfiguration {
public:
    // Larger files are stated by identity only; no configuration comes near this.
    static constexpr std::uintmax_t stateContentLimit = 8 * 1024 * 1024;

    std::string stateOf(const CodexConfigurationSources& sources) const override;
};

}  // namespace tandrel::platform
