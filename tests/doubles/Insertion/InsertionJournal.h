#pragma once

#include <string>
#include <vector>

namespace tandrel::testing {

// One ordered record of what the insertion doubles were asked to do, shared by them so
// that a test can read the whole sequence ("set AXSelectedText", "sleep 50ms", ...).
struct InsertionJournal {
    std::vector<std::string> entries;

    void add(std::string entry) { entries.push_back(std::move(entry)); }
    bool contains(const std::string& entry) const {
        for (auto& e : entries) {
            if (e == entry) return true;
        }
        return false;
    }
    std::size_t count(const std::string& entry) const {
        std::size_t n = 0;
        for (auto& e : entries) n += e == entry;
        return n;
    }
};

}  // namespace tandrel::testing
