#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tandrel::platform {

// The lines queued for a child's input, each with its line feed, the first possibly
// written in part. A line is let go as soon as it has been written, so what is held
// is what the child has still to read plus the written part of one line: a reader
// that always lags a little never makes it grow.
class ChildInputQueue {
public:
    explicit ChildInputQueue(std::size_t limit) : limit_(limit) {}

    // Queues the line and a line feed; false, queuing nothing, when the bytes held
    // would pass the limit.
    bool push(std::string_view line);
    // What to write next: the unwritten rest of the first line; empty when all is written.
    std::string_view front() const;
    // `count` bytes of front() were written.
    void consumed(std::size_t count);
    void clear();
    bool empty() const { return lines_.empty(); }
    // The bytes kept in memory, written or not.
    std::size_t heldBytes() const { return held_; }

private:
    std::size_t limit_;
    std::deque<std::string> lines_;
    std::size_t frontOffset_ = 0;
    std::size_t held_ = 0;
};

}  // namespace tandrel::platform
