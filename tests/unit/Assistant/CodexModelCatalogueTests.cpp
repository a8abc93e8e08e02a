#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Assistant/CodexModelCatalogue.h"

namespace tandrel {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

TEST(CodexModelCatalogue, OnlyTheModelsEntryIsKeptWithItsToolGivingFieldsCleared) {
    auto bundled = json{{"models",
                         {{{"slug", "other"}, {"tool_mode", "code_mode_only"}},
                          {{"slug", "m-1"},
                           {"tool_mode", "code_mode_only"},
                           {"multi_agent_version", "v1"},
                           {"apply_patch_tool_type", "freeform"},
                           {"context_window", 272000},
                           {"base_instructions", "You are an agent."}}}}};
    auto catalogue = toolFreeCatalogue(bundled.dump(), "m-1");
    ASSERT_TRUE(catalogue);
    ASSERT_EQ((*catalogue)["models"].size(), 1u);
    auto& entry = (*catalogue)["models"][0];
    EXPECT_EQ(entry["slug"], "m-1");
    for (auto field : codexToolGivingModelFields) {
        ASSERT_TRUE(entry.contains(std::string(field))) << field;
        EXPECT_TRUE(entry[std::string(field)].is_null()) << field;
    }
    EXPECT_EQ(entry["context_window"], 272000) << "the rest of the entry stays the agent's";
    EXPECT_EQ(entry["base_instructions"], "You are an agent.");

    // An entry without the fields still gets them, null: an agent's default may give tools.
    auto bare = toolFreeCatalogue(R"({"models":[{"slug":"m-1"}]})", "m-1");
    ASSERT_TRUE(bare);
    EXPECT_TRUE((*bare)["models"][0].contains("tool_mode"));
}

TEST(CodexModelCatalogue, NoCatalogueWithoutTheModelsEntry) {
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"models":{}})",
        R"({"models":[{"slug":"other"}]})",
        R"({"models":["m-1"]})",
        R"({"models":[{"slug":["m-1"]}]})",
    };
    for (auto text : cases) EXPECT_FALSE(toolFreeCatalogue(text, "m-1")) << text;
}

TEST(CodexModelCatalogue, OfferedToolsAreReadWhereverTheyAreListed) {
    struct Case {
        const char* name;
        const char* promptInput;
        std::optional<Strings> expected;
    };
    const Case cases[] = {
        {"no tools", R"([{"type":"message","role":"developer"},{"type":"message","role":"user"}])", Strings{}},
        {"tools in namespaces",
         R"([{"type":"additional_tools","tools":[{"type":"namespace","name":"functions","tools":[
              {"type":"custom","name":"exec"},{"type":"function","name":"wait"}]},
              {"type":"function","name":"spawn_agent"}]},{"type":"message"}])",
         Strings{"functions.exec", "functions.wait", "spawn_agent"}},
        {"an empty namespace offers nothing",
         R"([{"type":"additional_tools","tools":[{"type":"namespace","name":"functions","tools":[]}]},
             {"type":"message"}])",
         Strings{}},
        {"a tool list anywhere counts", R"([{"type":"message","content":[{"tools":[{"type":"web_search"}]}]}])",
         Strings{"web_search"}},
        {"not a list", R"({"type":"message"})", std::nullopt},
        {"an empty list", "[]", std::nullopt},
        {"items without a type", R"([{"role":"user"}])", std::nullopt},
        {"no message: not a prompt", R"([{"type":"additional_tools","tools":[]}])", std::nullopt},
        {"not JSON", "WARNING: something", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(offeredTools(c.promptInput), c.expected) << c.name;
}

}  // namespace
}  // namespace tandrel
