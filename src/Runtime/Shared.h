#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace tandrel {

// The `X::shared()` accessor of a long-lived service. The composition root owns the
// instance and installs it; tests build fresh instances with doubles and install
// them only where code under test reaches for the shared one.
template <class T>
class Shared {
public:
    static T& shared() {
        T* instance = slot().load(std::memory_order_acquire);
        if (instance == nullptr) {
            throw std::logic_error(std::string("no shared instance installed: ") + typeid(T).name());
        }
        return *instance;
    }

    static bool hasShared() { return slot().load(std::memory_order_acquire) != nullptr; }

    static void installShared(T* instance) { slot().store(instance, std::memory_order_release); }

private:
    static std::atomic<T*>& slot() {
        static std::atomic<T*> instance{nullptr};
        return instance;
    }
};

}  // namespace tandrel
