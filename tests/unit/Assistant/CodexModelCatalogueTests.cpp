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

// Only what a locked-down agent prints passes: messages of input text. Anything else
// fails, whatever form it takes, and a value of an unexpected type is no crash.
TEST(CodexModelCatalogue, OnlyMessagesOfInputTextPassThePromptCheck) {
    const char* textMessage =
        R"({"type":"message","role":"developer","id":"m1","content":[{"type":"input_text","text":"Be brief."}],
            "internal_chat_message_metadata_passthrough":{"turn_id":"t","content_item_kinds":["x"]}})";
    struct Case {
        const char* name;
        std::string promptInput;
        const char* problem;  // a part of what is reported; none: it passes
    };
    const Case cases[] = {
        {"messages of input text",
         std::string("[") + textMessage + R"(,{"type":"message","role":"user","content":[]}])", nullptr},
        {"a tools list in an item",
         R"([{"type":"additional_tools","tools":[{"type":"function","name":"exec"}]},)" + std::string(textMessage) +
             "]",
         "exec"},
        {"a tool whose name is null", R"([{"type":"additional_tools","tools":[{"name":null}]}])", "additional_tools"},
        {"tools under another key of a message",
         R"([{"type":"message","role":"user","content":[],"functions":{"exec":{"description":"runs"}}}])", "functions"},
        {"a tool list as an object inside metadata",
         R"([{"type":"message","role":"user","content":[],
              "internal_chat_message_metadata_passthrough":{"tools":{"exec":{}}}}])",
         "tools"},
        {"content that is not input text",
         R"([{"type":"message","role":"user","content":[{"type":"input_image","image_url":"file:///x.png"}]}])",
         "input text"},
        {"a content part with more members", R"([{"type":"message","role":"user","content":[
            {"type":"input_text","text":"x","tool_call":{"name":"exec"}}]}])",
         "tool_call"},
        {"an assistant message", R"([{"type":"message","role":"assistant","content":[]}])", "role"},
        {"a type that is not a string", R"([{"type":7,"role":"user","content":[]}])", "type 7"},
        {"not a list", R"({"type":"message"})", "not a list"},
        {"an empty list", "[]", "not a list"},
        {"not JSON", "WARNING: something", "not a list"},
    };
    for (const auto& c : cases) {
        auto problem = promptInputProblem(c.promptInput);
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(problem) << c.name;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << c.name << ": " << *problem;
    }
}

}  // namespace
}  // namespace tandrel
