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
    // What the instance does with the files of one handover, on the main thread. The
    // launch waits for its answer only a short while, so the answer comes from what is
    // known at once, and the work follows it.
    struct HandOverHandler {
        // Why the files cannot be taken, which the launch tells its user; nothing when
        // they can. Answers at once: it reads no file and waits for nothing.
        std::function<std::optional<std::string>(const std::vector<std::string>& files)> refusal;
        // The files of a handover that was taken, after the launch was told so.
        std::function<void(std::vector<std::string> files)> take;
    };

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
