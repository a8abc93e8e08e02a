/*
 * Tests two checks on text that an external agent prints: toolFreeCatalogue and
 * promptInputProblem. toolFreeCatalogue reduces a bundled model catalogue to the one entry whose
 * slug is given. Every field named in codexToolGivingModelFields is present and null in that
 * entry, and the rest of the entry is untouched. Any malformed or deeply nested input gives no
 * catalogue at all. promptInputProblem returns nullopt only for a list of messages of input text;
 * otherwise it returns a report naming the offending part. The tables run through the shared
 * PromptCase struct and the expectPromptCheck helper.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Assistant/CodexModelCatalogue.h"

namespace tandrel {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The decoy entry "other" comes first, so a size of one shows that the other entries are dropped,
// not merely that the target is found.
TEST(CodexModelCatalogue, OnlyTheModelsEntryIsKeptWithItsToolGivingFieldsCleared) {
    auto bundled = json{{"models",
                         {{{"slug", "other"}, {"tool_mode", "code_mode_only"}},
                          {{"slug", "m-1"},
                           {"tool_mode", "code_mode_only"},
                           {"multi_agent_version", "v1"},
                           {"apply_patch_tool_type", "freeform"},
                           {"context_window", 272000},
                           {"base_instructions", "You are an agent."}}}}};
    // The catalogue is passed as dumped text, and the slug to keep comes second.
    auto catalogue = toolFreeCatalogue(bundled.dump(), "m-1");
    ASSERT_TRUE(catalogue);
    ASSERT_EQ((*catalogue)["models"].size(), 1u);
    auto& entry = (*catalogue)["models"][0];
    EXPECT_EQ(entry["slug"], "m-1");
    // The contains assertion is needed because the non-const operator[] of nlohmann::json inserts
    // null for a missing key, which would let is_null pass on a field that was never added.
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
    // Each case fails at a different step: parsing (empty, "not json"), the top level is not an
    // object ("[]"), models is not a list, no entry has the slug, an element is a string, or the
    // slug is not a string.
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
struct PromptCase {
    // Streamed on failure so that the failing table row can be identified.
    const char* name;
    std::string promptInput;
    const char* problem;  // a part of what is reported; none: it passes
};

// Takes the array by reference with its length deduced, so a table of any size can be passed
// directly.
template <std::size_t N>
void expectPromptCheck(const PromptCase (&cases)[N]) {
    for (const auto& c : cases) {
        auto problem = promptInputProblem(c.promptInput);
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt) << c.name;
            continue;
        }
        // In a void helper, a fatal assertion returns from the helper, so the empty optional is
        // never dereferenced below.
        ASSERT_TRUE(problem) << c.name;
        // The match is by substring, so the expected text is a key, name or phrase that must
        // appear somewhere in the report, such as "exec" for a tool named exec.
        EXPECT_NE(problem->find(c.problem), std::string::npos) << c.name << ": " << *problem;
    }
}

TEST(CodexModelCatalogue, OnlyMessagesOfInputTextPassThePromptCheck) {
    // Reused in the first two cases; in the second it follows a tools item, which shows that one
    // bad item rejects the whole list even when a valid message follows it.
    const char* textMessage =
        R"({"type":"message","role":"developer","id":"m1","content":[{"type":"input_text","text":"Be brief."}],
            "internal_chat_message_metadata_passthrough":{"turn_id":"t","content_item_kinds":["x"]}})";
    // An empty list gets the same "not a list" report as a non-list, and a non-string type is
    // quoted in the report as "type 7".
    const PromptCase cases[] = {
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
        {"not JSON", "WARNING: something", "not JSON"},
    };
    expectPromptCheck(cases);
}

// A message's id and metadata hold what the pinned agent puts there and nothing else:
// an object in either could carry a tool whose members are named like anything.
TEST(CodexModelCatalogue, AMessagesIdAndMetadataHoldOnlyWhatTheAgentPutsThere) {
    // The id and metadata are spliced in as raw JSON text, so a string id must be passed with its
    // own quotes, as in "msg_1" with quotes.
    auto message = [](const std::string& id, const std::string& metadata) {
        return R"([{"type":"message","role":"developer","id":)" + id +
               R"(,"content":[{"type":"input_text","text":"Be brief."}],
                  "internal_chat_message_metadata_passthrough":)" +
               metadata + "}]";
    };
    // As the pinned agent prints it with a developer instruction and an AGENTS.md.
    const std::string agentsMetadata =
        R"({"turn_id":"auto-compact-0","create_time":1797408561.48,
            "content_item_kinds":["generic.developer_instructions","host_skills.instructions","agents_md.instructions"],
            "content_item_metadata":[
              {"provenance":{"type":"developer_instructions","from_additional_requirements":false}},
              {"provenance":{"type":"skills"}},{"provenance":{"type":"harness","hook":false}},
              {"provenance":{"type":"agents_md"}}]})";
    // The same function-shaped object is placed in each slot in turn, and each case expects the
    // report to name the slot that holds it.
    const std::string toolShaped = R"({"type":"function","name":"exec","parameters":{}})";
    // Only the first row passes. The "text a tool gave" row is rejected although its provenance
    // has the same shape as the allowed ones, and a member outside the known set, cell_id, is
    // named in the report.
    const PromptCase cases[] = {
        {"the agent's own", message(R"("msg_1")", agentsMetadata), nullptr},
        {"a tool-shaped id", message(toolShaped, agentsMetadata), "id is not a string"},
        {"a number for an id", message("7", agentsMetadata), "id is not a string"},
        {"a tool-shaped turn", message(R"("m")", R"({"turn_id":)" + toolShaped + "}"), "turn_id"},
        {"a tool among the kinds", message(R"("m")", R"({"content_item_kinds":[)" + toolShaped + "]}"),
         "content_item_kinds"},
        {"a tool as a provenance",
         message(R"("m")", R"({"content_item_metadata":[{"provenance":)" + toolShaped + "}]}"),
         "content_item_metadata"},
        {"text a tool gave",
         message(R"("m")", R"({"content_item_metadata":[{"provenance":{"type":"tool","namespace":"x"}}]})"),
         "content_item_metadata"},
        {"a member the agent does not put there", message(R"("m")", R"({"cell_id":"c1"})"), "cell_id"},
        {"metadata that is a list", message(R"("m")", "[]"), "metadata is not an object"},
    };
    expectPromptCheck(cases);
    // With empty metadata the id is the only problem, and its report must still include the tool
    // name "exec" from inside the id.
    EXPECT_NE(promptInputProblem(message(toolShaped, "{}")).value_or("").find("exec"), std::string::npos)
        << "the log names what the id offers";
}

// The agent's output is outside input: a value nested deeper than a walk over it may
// recurse fails both checks instead of ending the program.
TEST(CodexModelCatalogue, AFarTooDeepValueFailsClosed) {
    // One hundred thousand nested brackets; the expected result is no catalogue, not a crash.
    auto deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(toolFreeCatalogue(R"({"models":[{"slug":"m-1","schema":)" + deep + "}]}", "m-1"), std::nullopt);

    // The same depth under content_item_kinds must produce a report that mentions "deep".
    auto problem = promptInputProblem(R"([{"type":"message","role":"user","content":[],
        "internal_chat_message_metadata_passthrough":{"content_item_kinds":)" +
                                      deep + "}}]");
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("deep"), std::string::npos) << *problem;
}

}  // namespace
}  // namespace tandrel
