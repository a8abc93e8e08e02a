#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tandrel {

// Tells work that outlives a call (posted work, timers, callbacks handed to other
// objects) whether the object that made it still exists. The owner holds one as a
// member and hands out watches; a watch is a weak reference, so it keeps nothing alive.
//
// Threads: the owner is created, destroyed and asked on one thread (its own: the main
// thread, or an adapter's connection thread). A watch that answers "alive" there means
// the owner exists, and since nothing else can destroy it meanwhile, the work may use
// `this` until it calls out to code that might (then it asks again). Watches may be
// copied and dropped on any thread; asked on another thread, the answer is only a hint
// (the owner may end just after).
//
// Work posted on the owner's behalf is bound to it at the post, not re-checked inside:
// see the guarded posts of MainQueue and SerialQueue.
class OwnerLifetime {
public:
    class Watch {
    public:
        Watch() = default;
        bool ownerAlive() const { return !token_.expired(); }
        // `work` made to run only if the owner exists when it is called, whatever its
        // arguments: the guarded posts' work, and callbacks handed to other objects.
        template <typename Work>
        auto guarding(Work work) const {
            return [token = token_, work = std::move(work)](auto&&... arguments) {
                if (!token.expired()) work(std::forward<decltype(arguments)>(arguments)...);
            };
        }

    private:
        friend class OwnerLifetime;
        explicit Watch(std::weak_ptr<const char> token) : token_(std::move(token)) {}
        std::weak_ptr<const char> token_;
    };

    OwnerLifetime() = default;
    OwnerLifetime(const OwnerLifetime&) = delete;
    OwnerLifetime& operator=(const OwnerLifetime&) = delete;

    Watch watch() const { return Watch(token_); }
    // `callback` made to do nothing once this lifetime has ended.
    template <typename Callback>
    auto guard(Callback callback) const {
        return watch().guarding(std::move(callback));
    }

    // Ends the lifetime before the member itself is destroyed: an owner whose destructor
    // calls out (clears callbacks, cancels work, disables a device) calls this first, so
    // what runs from there already sees it gone.
    void end() { token_.reset(); }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>();
};

}  // namespace tandrel
