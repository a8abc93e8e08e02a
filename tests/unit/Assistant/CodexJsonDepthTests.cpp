#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "Assistant/CodexJsonDepth.h"

namespace tandrel {
namespace {

using nlohmann::json;

std::string nestedLists(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) text += R"({"a":)";
    text += "0";
    return text + std::string(depth, '}');
}

TEST(CodexJsonDepth, ValuesUpToTheLimitAreParsedWholeDeeperOnesRefused) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool parses;
    };
    const Case cases[] = {
        {"a number, no container", "7", 0, true},
        {"an empty list where none may be", "[]", 0, false},
        {"an empty list", "[]", 1, true},
        {"lists at the limit", nestedLists(codexJsonDepthLimit), codexJsonDepthLimit, true},
        {"lists one deeper", nestedLists(codexJsonDepthLimit + 1), codexJsonDepthLimit, false},
        {"objects at the limit", nestedObjects(codexJsonDepthLimit), codexJsonDepthLimit, true},
        {"objects one deeper", nestedObjects(codexJsonDepthLimit + 1), codexJsonDepthLimit, false},
        {"a deep member after shallow ones", R"({"a":1,"b":[2],"c":)" + nestedLists(3) + "}", 3, false},
        {"a deep list after a shallow one", "[[]," + nestedLists(3) + "]", 3, false},
        {"brackets inside strings", R"(["[[[{{{\"[[[", {"{{{":"]]]"}])", 2, true},
        {"not JSON", "[1,", codexJsonDepthLimit, false},
        {"two values", "[] []", codexJsonDepthLimit, false},
        {"nothing", "", codexJsonDepthLimit, false},
    };
    for (const auto& c : cases) {
        auto parsed = parseBoundedJson(c.text, c.limit);
        if (!c.parses) {
            EXPECT_EQ(parsed, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(parsed) << c.name;
        EXPECT_EQ(*parsed, json::parse(c.text)) << c.name << ": nothing of it may be left out";
    }
}

// Deeper than any walk of the parsed value could recurse: refused, not built and walked.
TEST(CodexJsonDepth, AValueFarTooDeepIsRefused) {
    EXPECT_EQ(parseBoundedJson(nestedLists(100000)), std::nullopt);
    EXPECT_EQ(parseBoundedJson(nestedObjects(100000)), std::nullopt);
}

}  // namespace
}  // namespace tandrel
