/*
 * The front line is written in parts: an offset marks how much of it has been written. held_
 * counts every queued byte, including the written part of the front line. A line is released only
 * when all of it has been written.
 */
#include "Linux/Posix/ChildInputQueue.h"

#include <algorithm>

namespace tandrel::platform {

bool ChildInputQueue::push(std::string_view line) {
    // The check is written with subtractions so it cannot overflow. Example: with limit 10 and 6
    // held, "abc" fits exactly (6 is not above 10-3-1). After it, with 10 held, even an empty line
    // is refused.
    if (line.size() + 1 > limit_ || held_ > limit_ - line.size() - 1) return false;
    std::string framed;
    framed.reserve(line.size() + 1);
    framed.append(line);
    framed += '\n';
    held_ += framed.size();
    lines_.push_back(std::move(framed));
    return true;
}

std::string_view ChildInputQueue::front() const {
    if (lines_.empty()) return {};
    return std::string_view(lines_.front()).substr(frontOffset_);
}

void ChildInputQueue::consumed(std::size_t count) {
    // A count larger than the front line carries on into the next lines; any count beyond all
    // queued bytes is ignored.
    while (count > 0 && !lines_.empty()) {
        auto left = lines_.front().size() - frontOffset_;
        auto taken = std::min(count, left);
        frontOffset_ += taken;
        count -= taken;
        if (frontOffset_ == lines_.front().size()) {
            held_ -= lines_.front().size();
            lines_.pop_front();
            frontOffset_ = 0;
        }
    }
}

void ChildInputQueue::clear() {
    lines_.clear();
    frontOffset_ = 0;
    held_ = 0;
}

}  // namespace tandrel::platform
