#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/AudioCapture.h"

namespace tandrel {

// The sound server's devices as it lists them, in its order.
class AudioDeviceCatalog {
public:
    struct Entry {
        AudioDeviceID id = 0;
        std::string uid;        // stable name; empty if it could not be read
        std::string name;       // display name; empty if it could not be read
        bool hasInput = false;  // records sound of its own (monitors of outputs do not)
    };

    enum class Failure {
        listSize,   // the server could not be asked at all
        deviceIDs,  // the server did not give its list
    };

    struct Listing {
        std::optional<Failure> failure;
        std::vector<Entry> devices;
    };

    virtual ~AudioDeviceCatalog() = default;
    // Blocks the calling thread for the round trips to the server.
    virtual Listing listDevices() = 0;
    // The input a recording that names none records now (the server's default), as
    // listDevices would list it, in one round trip; none when the server cannot say.
    // Blocks like listDevices.
    virtual std::optional<Entry> defaultInput() = 0;
};

}  // namespace tandrel
