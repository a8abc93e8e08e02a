#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// One running instance per desktop session. A later launch hands its files to the
// running one, which takes them or says why not.
class SingleInstance {
public:
    enum class Outcome {
        primary,        // this process is the instance; it now takes handovers
        handedOver,     // another instance runs and has taken the files
        notHandedOver,  // another instance runs and refused the files or did not answer in time
        failed,         // whether another instance runs could not be found out
    };
    struct Claim {
        Outcome outcome = Outcome::failed;
        // Why, for the user, when not primary and not handed over.
        std::string reason;
    };
    // Called on the main thread with the files of one handover: nothing when it took
    // them, else why not, which the launch that handed them over tells its user.
    using HandOverHandler = std::function<std::optional<std::string>(std::vector<std::string> files)>;

    virtual ~SingleInstance() = default;
    // Files are absolute paths, as the bytes the file system knows them by (not
    // necessarily UTF-8). Called once, on the main thread, before the event loop.
    // A handover that the running instance did not take in time is never acted upon
    // later.
    virtual Claim claim(const std::vector<std::string>& files) = 0;
    // Handovers arriving before a handler is set are refused.
    virtual void setHandOverHandler(HandOverHandler handler) = 0;
};

}  // namespace tandrel
