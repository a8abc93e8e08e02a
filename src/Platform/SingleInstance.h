#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tandrel {

// One running instance per desktop session. A later launch hands its files to the
// running one.
class SingleInstance {
public:
    enum class Claim {
        primary,     // this process is the instance; it now takes handovers
        handedOver,  // another instance runs and has taken the files
        failed,      // another instance runs but did not take the files
    };

    virtual ~SingleInstance() = default;
    // Files are absolute paths. Called once, on the main thread, before the event loop.
    virtual Claim claim(const std::vector<std::string>& files) = 0;
    // Files handed over by later launches, delivered on the main thread.
    virtual void setFilesReceivedHandler(std::function<void(std::vector<std::string> files)> handler) = 0;
};

}  // namespace tandrel
