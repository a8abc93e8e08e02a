/*
 * Generates the pinned agent's JSON schemas into the test's folder and checks against them every
 * request and notification the program builds, sample answers it reads, the requests the
 * loaded-configuration query sends, and the answer the program gives each request the agent may
 * send. SchemaCheck walks a value and a schema together and returns one line per problem, each
 * starting with a path such as "$.params.cwd". joined turns that list into text, so an empty
 * string means the message fits. The schema folder must be set and filled before schema() is
 * called, since schema() reads from it.
 */
#include <fstream>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexLoadedConfigurationQuery.h"
#include "Assistant/CodexPrompts.h"
#include "Assistant/CodexServerRequestAnswers.h"
#include "CodexAgentTestSupport.h"

namespace tandrel {
namespace {

using nlohmann::json;
namespace messages = codexMessages;

// Checks a message against a schema of the agent's bundle, strictly for what we rely
// on: every member we send or read must be one the schema names, every value must
// have a type and enum value it allows. (Required members are the agent's business.)
class SchemaCheck {
public:
    explicit SchemaCheck(json document) : document_(std::move(document)) {}

    // Paths start at "$" and grow by ".member" and "[index]", so a bad second element of
    // params.items is reported as "$.params.items[1] ...".
    std::vector<std::string> problems(const json& value) const { return check(value, document_, "$"); }

private:
    // Keywords are checked in a fixed order: boolean schema, $ref, alternatives, then allOf, enum,
    // type, members and items. Problems from the last five are gathered rather than stopped at,
    // except a wrong type, which ends the check of that value.
    std::vector<std::string> check(const json& value, const json& schema, const std::string& path) const {
        // A schema of true accepts any value; false rejects the value at this path.
        if (schema.is_boolean())
            return schema.get<bool>() ? std::vector<std::string>{} : std::vector<std::string>{path + " is not allowed"};
        if (auto ref = schema.find("$ref"); ref != schema.end()) {
            // Only references of the form "#/definitions/Name" are resolved: the prefix is cut off
            // and the name is looked up in the whole document, and at() throws when the name is
            // absent.
            auto name = ref->get<std::string>().substr(std::string("#/definitions/").size());
            return check(value, document_.at("definitions").at(name), path);
        }
        // anyOf and oneOf are handled alike, and one alternative that fits is enough. Whichever of
        // the two keys is found first decides, and no other keyword of this schema is checked
        // after it, apart from the shared properties merged in below.
        for (const char* key : {"anyOf", "oneOf"}) {
            if (auto alternatives = schema.find(key); alternatives != schema.end()) {
                std::vector<std::string> best;
                bool first = true;
                // Each alternative is a copy, so merging shared properties into it leaves the
                // document unchanged for later checks.
                for (auto alternative : *alternatives) {
                    // Members named beside the alternatives belong to each of them.
                    if (auto shared = schema.find("properties"); shared != schema.end() && alternative.is_object()) {
                        // A member named in both places takes the outer schema's definition, since
                        // the assignment overwrites the alternative's own.
                        for (auto& [member, inner] : shared->items()) alternative["properties"][member] = inner;
                    }
                    auto found = check(value, alternative, path);
                    if (found.empty()) return {};
                    // When no alternative fits, the one with the fewest problems is reported, and
                    // on a tie the earlier one stays, because only a strictly smaller count
                    // replaces it. Example: alternatives giving 3, 1 and 1 problems report the
                    // second.
                    if (first || found.size() < best.size()) best = found;
                    first = false;
                }
                return best;
            }
        }
        std::vector<std::string> found;
        // Every allOf part applies: their problems are added together, and this schema's own
        // keywords are still checked after them.
        if (auto all = schema.find("allOf"); all != schema.end()) {
            for (auto& part : *all) {
                auto more = check(value, part, path);
                found.insert(found.end(), more.begin(), more.end());
            }
        }
        if (auto allowed = schema.find("enum"); allowed != schema.end()) {
            // Membership uses json equality, so the string "1" does not match the number 1.
            if (std::find(allowed->begin(), allowed->end(), value) == allowed->end()) {
                found.push_back(path + " = " + value.dump() + " is not one of " + allowed->dump());
            }
        }
        if (auto type = schema.find("type"); type != schema.end()) {
            // type may be one name or a list, and a value passes if any name fits. Example: 5
            // checked at $ against ["string","null"] gives "$ has type number, not
            // ["string","null"]".
            auto types = type->is_array() ? *type : json::array({*type});
            if (std::none_of(types.begin(), types.end(), [&](const json& t) { return hasType(value, t); })) {
                found.push_back(path + " has type " + std::string(value.type_name()) + ", not " + type->dump());
                // Returning here keeps the members and items of a value of the wrong type from
                // adding further, misleading problems.
                return found;
            }
        }
        if (value.is_object()) {
            auto properties = schema.find("properties");
            // A member named in properties is checked against its own schema, and any other member
            // against additionalProperties unless that is false. A member that matches neither
            // counts as unknown only when this schema has properties or a type, so a schema with
            // neither, such as {}, accepts any member.
            for (auto& [member, inner] : value.items()) {
                auto additional = schema.find("additionalProperties");
                if (properties != schema.end() && properties->contains(member)) {
                    auto more = check(inner, properties->at(member), path + "." + member);
                    found.insert(found.end(), more.begin(), more.end());
                } else if (additional != schema.end() && !(additional->is_boolean() && !additional->get<bool>())) {
                    auto more = check(inner, *additional, path + "." + member);
                    found.insert(found.end(), more.begin(), more.end());
                } else if (properties != schema.end() || schema.contains("type")) {
                    found.push_back(path + "." + member + " is not in the schema");
                }
            }
        }
        if (value.is_array()) {
            // Only a single items schema is applied, to every element in turn, with the index
            // added to the path.
            if (auto items = schema.find("items"); items != schema.end()) {
                for (std::size_t i = 0; i < value.size(); ++i) {
                    auto more = check(value[i], *items, path + "[" + std::to_string(i) + "]");
                    found.insert(found.end(), more.begin(), more.end());
                }
            }
        }
        return found;
    }

    // Maps a JSON Schema type name to the matching nlohmann check. number accepts integers too,
    // integer accepts only numbers stored as integers, and an unknown name matches nothing.
    static bool hasType(const json& value, const json& type) {
        auto name = type.get<std::string>();
        if (name == "object") return value.is_object();
        if (name == "array") return value.is_array();
        if (name == "string") return value.is_string();
        if (name == "boolean") return value.is_boolean();
        if (name == "integer") return value.is_number_integer();
        if (name == "number") return value.is_number();
        if (name == "null") return value.is_null();
        return false;
    }

    json document_;
};

class CodexAgentSchemaTest : public testing::RealCodexAgentTest {
protected:
    // Reads the file from schemaFolder and parses it without exceptions; a missing file is also
    // reported as a test failure that names it.
    SchemaCheck schema(const std::string& file) {
        std::ifstream stream(schemaFolder / file);
        EXPECT_TRUE(stream.good()) << file << " is missing from the agent's schema";
        return SchemaCheck(json::parse(stream, nullptr, false));
    }
    std::filesystem::path schemaFolder;
};

// Puts each problem on its own indented line, so a message that fits gives the empty string each
// EXPECT_EQ compares with, and a failure prints every problem.
std::string joined(const std::vector<std::string>& problems) {
    std::string text;
    for (auto& problem : problems) text += "\n  " + problem;
    return text;
}

TEST_F(CodexAgentSchemaTest, TheAgentsSchemaHoldsEveryMethodAndMemberWeSendOrRead) {
    // The folder lies under the per-test root, which TearDown removes.
    schemaFolder = root / "schema";
    bool ended = false;
    std::string errors;
    // Runs the pinned agent to write its schemas. Only the exit is waited for, and its error tail
    // is kept to explain a missing output.
    auto generator = processes->spawn(
        ChildProcessLaunch{.executable = testing::pinnedAgentFolder() / "codex",
                           .arguments = {"app-server", "generate-json-schema", "--out", schemaFolder.string()},
                           .environment = CodexAppServerClient::processEnvironment(platform, "/usr/bin/codex")},
        ChildProcessEvents{.outputLine = {}, .exited = [&](ChildProcessExit exit) {
                               ended = true;
                               errors = exit.errorTail;
                           }});
    ASSERT_TRUE(testing::pumpUntil(
        queue, [&] { return ended; }, std::chrono::seconds(60)));
    // ClientRequest.json being in the folder is taken as proof that the generator wrote its files.
    ASSERT_TRUE(std::filesystem::exists(schemaFolder / "ClientRequest.json")) << errors;

    auto requests = schema("ClientRequest.json");
    // Each request is built by the same codexMessages helpers the client sends with; the ids and
    // the short argument values are arbitrary.
    const json sent[] = {
        messages::request(1, "initialize", messages::initializeParams()),
        messages::request(2, "account/read", messages::accountReadParams(false)),
        messages::request(3, "account/login/start", messages::loginStartParams()),
        messages::request(
            4, "thread/start",
            messages::threadStartParams("/tmp/w", codexPrompts::summaryBaseInstructions, messages::summaryServiceName)),
        messages::request(5, "turn/start", messages::turnStartParams("th", "text", messages::cleanupKey)),
        messages::request(6, "turn/interrupt", messages::turnInterruptParams("th", "tu")),
    };
    for (auto& message : sent) EXPECT_EQ(joined(requests.problems(message)), "") << message["method"];
    // What the lockdown asks a running agent, as it asks it.
    std::vector<json> asked;
    // A fake sender stands in for the agent. It records each request under id 7 and answers at
    // once with an empty object, so the query can go on to its next request; exactly three
    // requests must be recorded.
    queryLoadedConfiguration(
        [&](std::string method, json params, CodexCompletion<json> completion) {
            asked.push_back(messages::request(7, method, params));
            completion(CodexResult<json>::success(json::object()));
        },
        "/tmp/w", std::string("th"), [](CodexResult<CodexLoadedConfiguration>) {});
    ASSERT_EQ(asked.size(), 3u);
    for (auto& message : asked) EXPECT_EQ(joined(requests.problems(message)), "") << message["method"];
    // The agent ignores the empty "params" of the notification; its name is what matters.
    EXPECT_EQ(joined(schema("ClientNotification.json").problems(json{{"method", "initialized"}})), "");

    // Pairs a schema file name with a sample answer that carries the members the program reads
    // from it.
    struct Read {
        const char* file;
        json sample;
    };
    // GetAccountResponse is checked twice, with an account and with null, since the program reads
    // both shapes.
    const Read reads[] = {
        {"v2/GetAccountResponse.json", json::parse(R"({"account":{"type":"chatgpt"}})")},
        {"v2/GetAccountResponse.json", json::parse(R"({"account":null})")},
        {"v2/LoginAccountResponse.json", json::parse(R"({"type":"chatgpt","authUrl":"https://a","loginId":"l"})")},
        {"v2/ThreadStartResponse.json", json::parse(R"({"thread":{"id":"th"}})")},
        {"v2/TurnStartResponse.json", json::parse(R"({"turn":{"id":"tu"}})")},
        {"v2/ConfigReadResponse.json",
         json::parse(R"({"config":{"features":{"hooks":false},"mcp_servers":{"a":{"command":"x","enabled":true},)"
                     R"("b":{"url":"https://x/","enabled":false}},"plugins":{"p":{"enabled":true}},"notify":[],)"
                     R"("web_search":"disabled","model_catalog_json":"/c.json"},)"
                     R"("origins":{"features.hooks":{"name":{"type":"sessionFlags"},"version":"v"}},)"
                     R"("layers":[{"name":{"type":"enterpriseManaged","id":"i","name":"n"},"version":"v",)"
                     R"("config":{},"disabledReason":null}]})")},
        {"v2/ConfigRequirementsReadResponse.json",
         json::parse(R"({"requirements":{"featureRequirements":{"shell_tool":true},)"
                     R"("allowedWebSearchModes":["disabled"],"allowedApprovalPolicies":["never"],)"
                     R"("allowedSandboxModes":["read-only"],"modelCatalogJson":null}})")},
        {"v2/HooksListResponse.json",
         json::parse(R"({"data":[{"cwd":"/w","errors":[],"warnings":[],"hooks":[{"isManaged":true}]}]})")},
    };
    for (auto& read : reads) EXPECT_EQ(joined(schema(read.file).problems(read.sample)), "") << read.file;

    auto notifications = schema("ServerNotification.json");
    // The same completed-turn notification is checked once for each status, so each status must be
    // in the schema's enum.
    for (const char* status : {"completed", "failed", "interrupted"}) {
        auto completed = json::parse(R"({"method":"turn/completed","params":{"threadId":"th","turn":{"id":"tu",)"
                                     R"("error":{"message":"m","additionalDetails":"d"},)"
                                     R"("items":[{"type":"agentMessage","id":"i","text":"{}"}]}}})");
        completed["params"]["turn"]["status"] = status;
        EXPECT_EQ(joined(notifications.problems(completed)), "") << status;
    }

    // Every request the agent may send is one the program answers, in its method's form.
    auto serverRequests = json::parse(std::ifstream(schemaFolder / "ServerRequest.json"), nullptr, false);
    ASSERT_TRUE(serverRequests.contains("oneOf"));
    // Each alternative of ServerRequest.json describes one method, named by the first value of its
    // method enum.
    for (auto& request : serverRequests["oneOf"]) {
        auto method = request["properties"]["method"]["enum"][0].get<std::string>();
        auto answer = codexServerRequestRefusal(5, method);
        // An answer without a result must be a JSON-RPC error with code -32601, method not found.
        if (!answer.contains("result")) {
            EXPECT_EQ(answer["error"]["code"], -32601) << method;
            continue;
        }
        // The response schema's name comes from the params reference. "#/definitions/XParams"
        // gives XParams, its last "Params" becomes "Response", and XResponse.json is read.
        auto params = request["properties"]["params"]["$ref"].get<std::string>();
        auto response = params.substr(params.rfind('/') + 1);
        response.replace(response.rfind("Params"), std::string("Params").size(), "Response");
        EXPECT_EQ(joined(schema(response + ".json").problems(answer["result"])), "") << method;
    }
}

}  // namespace
}  // namespace tandrel
