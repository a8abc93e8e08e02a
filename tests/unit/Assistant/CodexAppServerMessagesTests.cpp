/*
 * Pins down the wire format and the reply readers of the app-server message helpers. The first
 * test builds each outgoing request or notification and compares its compact dump with an exact
 * string. The rest feed parsed replies to the readers. Through invalidDetail they check that a
 * malformed reply throws an invalidResponse error whose text is a fixed prefix followed by a
 * detail for that call. The last test lists which sign-in addresses the HTTPS check accepts.
 */
#include <gtest/gtest.h>

#include "Assistant/CodexAppServerError.h"
#include "Assistant/CodexAppServerMessages.h"

namespace tandrel {
namespace {

using nlohmann::json;
namespace messages = codexMessages;

// The exact compact JSON of every message the client sends (keys in the serialiser's order).
TEST(CodexAppServerMessages, EveryMessageHasItsExactJSON) {
    // One row per message: a label printed on failure, the built JSON, and the exact text its
    // compact dump must equal.
    struct Case {
        const char* name;
        json message;
        const char* expected;
    };
    // Each expected string is split over adjacent raw literals that the compiler joins, so only
    // the joined text matters, not where the splits fall.
    const Case cases[] = {
        {"initialize", messages::request(1, "initialize", messages::initializeParams()),
         R"({"id":1,"method":"initialize","params":{"capabilities":{"experimentalApi":true},)"
         R"("clientInfo":{"name":"Tandrel","title":"Tandrel","version":"1.0"}}})"},
        {"initialized", messages::notification("initialized", json::object()),
         R"({"method":"initialized","params":{}})"},
        {"account/read", messages::request(2, "account/read", messages::accountReadParams(true)),
         R"({"id":2,"method":"account/read","params":{"refreshToken":true}})"},
        {"account/login/start", messages::request(3, "account/login/start", messages::loginStartParams()),
         R"({"id":3,"method":"account/login/start","params":{"appBrand":"chatgpt","codexStreamlinedLogin":true,)"
         R"("type":"chatgpt","useHostedLoginSuccessPage":true}})"},
        {"thread/start",
         messages::request(4, "thread/start",
                           messages::threadStartParams("/home/u/.local/share/Tandrel/SummaryWorkspace", "Base.",
                                                       messages::cleanupServiceName)),
         R"({"id":4,"method":"thread/start","params":{"approvalPolicy":"never","baseInstructions":"Base.",)"
         R"("cwd":"/home/u/.local/share/Tandrel/SummaryWorkspace","ephemeral":true,"model":"gpt-5.6-luna",)"
         R"("sandbox":"read-only","serviceName":"tandrel_transcript_cleanup"}})"},
        {"turn/start", messages::request(5, "turn/start", messages::turnStartParams("th", "Text", "markdown")),
         R"({"id":5,"method":"turn/start","params":{"approvalPolicy":"never","effort":"low",)"
         R"("input":[{"text":"Text","type":"text"}],"model":"gpt-5.6-luna",)"
         R"("outputSchema":{"additionalProperties":false,"properties":{"markdown":{"type":"string"}},)"
         R"("required":["markdown"],"type":"object"},)"
         R"("sandboxPolicy":{"networkAccess":false,"type":"readOnly"},"threadId":"th"}})"},
        {"turn/interrupt", messages::request(6, "turn/interrupt", messages::turnInterruptParams("th", "tu")),
         R"({"id":6,"method":"turn/interrupt","params":{"threadId":"th","turnId":"tu"}})"},
        {"cleanup schema", messages::outputSchema("transcript"),
         R"({"additionalProperties":false,"properties":{"transcript":{"type":"string"}},)"
         R"("required":["transcript"],"type":"object"})"},
    };
    // dump() with no indent gives compact output, and nlohmann::json objects keep their keys
    // sorted, so in thread/start "approvalPolicy" comes before "baseInstructions" whatever order
    // the builder used.
    for (const auto& c : cases) EXPECT_EQ(c.message.dump(), c.expected) << c.name;
}

// Runs a reader that is expected to reject its input and returns the error text, so callers
// compare the whole message including the shared prefix.
std::string invalidDetail(const std::function<void()>& read) {
    try {
        read();
    } catch (const CodexAppServerError& error) {
        // An error of any other kind still returns its text but fails here; exceptions of other
        // types are not caught and fail the test outright.
        EXPECT_EQ(error.kind(), CodexAppServerError::Kind::invalidResponse);
        return error.what();
    }
    // Returned when nothing was thrown, so the caller's string comparison fails and shows this
    // marker.
    return "<no error>";
}

TEST(CodexAppServerMessages, ResultsAreReadOrRejectedWithTheirDetail) {
    // accountType is lenient: a null or absent account, or a type that is not a string as in the 7
    // case, yields no value rather than an error.
    EXPECT_EQ(messages::accountType(json::parse(R"({"account":{"type":"chatgpt"}})")), "chatgpt");
    EXPECT_EQ(messages::accountType(json::parse(R"({"account":null})")), std::nullopt);
    EXPECT_EQ(messages::accountType(json::parse(R"({})")), std::nullopt);
    EXPECT_EQ(messages::accountType(json::parse(R"({"account":{"type":7}})")), std::nullopt);

    EXPECT_EQ(messages::threadID(json::parse(R"({"thread":{"id":"t1"}})")), "t1");
    // Unlike accountType, threadID, turnID and authURL throw when the field is missing or of the
    // wrong type; a numeric id such as 12 is not turned into text.
    EXPECT_EQ(invalidDetail([] { messages::threadID(json::parse(R"({"thread":{"id":12}})")); }),
              "Codex returned an unexpected response: missing thread identifier");
    EXPECT_EQ(invalidDetail([] { messages::turnID(json::parse(R"({"turn":"x"})")); }),
              "Codex returned an unexpected response: missing turn identifier");
    EXPECT_EQ(messages::authURL(json::parse(R"({"authUrl":"https://a.example/x"})")), "https://a.example/x");
    EXPECT_EQ(invalidDetail([] { messages::authURL(json::parse(R"({"authUrl":5})")); }),
              "Codex returned an unexpected response: missing sign-in URL");
}

TEST(CodexAppServerMessages, TheAnswerIsTheLastAgentMessage) {
    // Items of several types are mixed; only agentMessage items count, and the last of them,
    // "second", wins even though a userMessage follows it.
    auto turn = json::parse(R"({"items":[{"type":"reasoning","text":"r"},{"type":"agentMessage","text":"first"},)"
                            R"({"type":"agentMessage","text":"second"},{"type":"userMessage","text":"u"}]})");
    EXPECT_EQ(messages::agentAnswer(turn, "missing summary"), "second");
    // When items is an object instead of an array, the detail the caller passes becomes the end of
    // the error text.
    EXPECT_EQ(invalidDetail([] { messages::agentAnswer(json::parse(R"({"items":{}})"), "missing summary"); }),
              "Codex returned an unexpected response: missing summary");
    // A last agentMessage without text is rejected rather than falling back to the earlier "a".
    EXPECT_EQ(invalidDetail([] {
                  messages::agentAnswer(json::parse(R"({"items":[{"type":"agentMessage","text":"a"},)"
                                                    R"({"type":"agentMessage"}]})"),
                                        "missing cleaned transcript");
              }),
              "Codex returned an unexpected response: missing cleaned transcript");
}

TEST(CodexAppServerMessages, StructuredStringsAreTrimmedAndChecked) {
    // Whitespace around the JSON and around the field's value is removed: "  # A \n" becomes "#
    // A".
    EXPECT_EQ(messages::structuredString("markdown", "\n\n  {\"markdown\": \"  # A \\n\"}  \n"), "# A");
    // A value made only of spaces trims to an empty string and is accepted, not rejected.
    EXPECT_EQ(messages::structuredString("markdown", R"({"markdown":"  "})"), "");
    // Non-JSON text, a non-object, a non-string field, a missing key and empty input all give the
    // same detail, which names the requested key.
    for (const char* text : {"not json", R"(["markdown"])", R"({"markdown":3})", R"({"other":"x"})", ""}) {
        EXPECT_EQ(invalidDetail([&] { messages::structuredString("markdown", text); }),
                  "Codex returned an unexpected response: response did not contain valid markdown output")
            << text;
    }
}

TEST(CodexAppServerMessages, ErrorMessagesPreferMessageThenDetails) {
    // message wins even when it is empty; the details are used only when message is not a string,
    // and the fixed sentence only when neither is present.
    EXPECT_EQ(messages::errorMessage(json::parse(R"({"message":"","additionalDetails":"d"})")), "");
    EXPECT_EQ(messages::errorMessage(json::parse(R"({"message":3,"additionalDetails":"d"})")), "d");
    EXPECT_EQ(messages::errorMessage(json::parse(R"({})")), "Codex App Server reported an error.");
}

TEST(CodexAppServerMessages, OnlyHttpsAddressesAreSignInPages) {
    struct Case {
        const char* url;
        bool accepted;
    };
    // The scheme is matched without regard to case, but a host is required, and a space, any
    // character before the scheme, or any other scheme is refused.
    const Case cases[] = {
        {"https://auth.openai.com/oauth/authorize?x=1", true},
        {"HTTPS://auth.example.com", true},
        {"http://auth.example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https:///path", false},
        {"https://a.example/x y", false},
        {"-https://a.example", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::isHttpsURL(c.url), c.accepted) << c.url;
}

}  // namespace
}  // namespace tandrel
