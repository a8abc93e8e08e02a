#pragma once

namespace tandrel {

// Starting the program when the user logs in. enable/disable throw tandrel::Error
// with a description the caller can show.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
};

}  // namespace tandrel
