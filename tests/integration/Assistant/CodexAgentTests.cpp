#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "Assistant/CodexAgentInvocation.h"
#include "Assistant/CodexAppServerMessages.h"
#include "Assistant/CodexLaunchArguments.h"
#include "Assistant/CodexPrompts.h"
#include "Assistant/TranscriptCleanupService.h"
#include "CodexAgentTestSupport.h"
#include "CodexConfigurationFixtures.h"
#include "doubles/Logging/ScopedLogCapture.h"

namespace tandrel {
namespace {

using nlohmann::json;
using testing::Outcome;
using Kind = CodexAppServerError::Kind;

class CodexAgentTest : public testing::RealCodexAgentTest {};

// True when a TCP connection to the loopback port succeeds, which here stands for a listening
// server; the socket is closed either way.
bool somethingListensOn(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

TEST_F(CodexAgentTest, HandshakeAccountAndThread) {
    auto client = startedClient();
    EXPECT_TRUE(client->isInitialized());
    EXPECT_EQ(client->executable(), testing::pinnedAgentFolder() / "codex");

    Outcome<std::optional<std::string>> account;
    client->accountType(false, account.completion());
    ASSERT_TRUE(await(account));
    EXPECT_EQ(account.value(), std::nullopt) << "signed out";

    // Both threads are requested before either is awaited, and they must come back with different
    // ids.
    Outcome<std::string> summaryThread, cleanupThread;
    client->startSummaryThread(summaryThread.completion());
    client->startTranscriptCleanupThread(cleanupThread.completion());
    ASSERT_TRUE(await(summaryThread) && await(cleanupThread));
    EXPECT_FALSE(summaryThread.value().empty()) << summaryThread.error();
    EXPECT_NE(summaryThread.value(), cleanupThread.value());
}

TEST_F(CodexAgentTest, AStartedTurnCanBeInterrupted) {
    // --hang keeps the model from answering, so the turn stays active until it is interrupted.
    useModelStandIn({"--hang"});
    auto client = startedClient();
    Outcome<std::string> thread;
    client->startSummaryThread(thread.completion());
    ASSERT_TRUE(await(thread));

    Outcome<json> started;
    client->request("turn/start", codexMessages::turnStartParams(thread.value(), "Hello", "markdown"),
                    started.completion());
    ASSERT_TRUE(await(started));
    auto turnID = codexMessages::turnID(started.value());
    Outcome<json> finished;
    // The wait for the turn is set up before the interrupt is sent, so the turn's end cannot be
    // missed.
    client->waitForTurn(turnID, "updating the summary", finished.completion());

    // The agent answers turn/start before it counts the turn as active: on a loaded
    // machine an interrupt sent at once finds "no active turn"; it is sent again then.
    std::optional<Outcome<json>> interrupted;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The loop ends on success, on any error other than "no active turn", or after 20 seconds;
    // each attempt after the first waits 100 ms.
    do {
        if (interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        interrupted.emplace();
        client->request("turn/interrupt", codexMessages::turnInterruptParams(thread.value(), turnID),
                        interrupted->completion());
        ASSERT_TRUE(await(*interrupted));
    } while (!interrupted->succeeded() && interrupted->error().find("no active turn") != std::string::npos &&
             std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(interrupted->succeeded()) << interrupted->error();
    ASSERT_TRUE(await(finished));
    // An interrupted turn reaches the caller as this exact sentence.
    EXPECT_EQ(finished.error(), "Codex stopped the update before it finished.");
}

TEST_F(CodexAgentTest, SignInGivesAnHttpsAddressAndStoppingFreesItsPort) {
    // The port must be free before sign-in, held once sign-in has begun, and free again within ten
    // seconds of stop, which ties the listener to the sign-in and its end to stop.
    ASSERT_FALSE(somethingListensOn(1455)) << "another sign-in server holds the port";
    auto client = startedClient();
    Outcome<std::string> login;
    client->beginChatGPTLogin(login.completion());
    ASSERT_TRUE(await(login));
    ASSERT_TRUE(login.succeeded()) << login.error();
    EXPECT_EQ(login.value().rfind("https://", 0), 0u) << login.value();
    EXPECT_TRUE(somethingListensOn(1455));

    client->stop();
    EXPECT_TRUE(testing::pumpUntil(
        queue, [] { return !somethingListensOn(1455); }, std::chrono::seconds(10)));
}

// Whatever form the file gives its entries, the agent names what it loaded and each is
// switched off in a form it accepts.
TEST_F(CodexAgentTest, EveryConfigurationFormStillLetsTheAgentStart) {
    // Each fixture gets a fresh client and its own log capture. The log must name every tool
    // server and plugin as "mcp_servers.<name>" or "plugins.<name>".
    for (auto& fixture : testing::codexConfigurationFixtures()) {
        testing::ScopedLogCapture log;
        writeConfiguration(fixture.text);
        auto client = CodexAppServerClient::create(platform);
        clients.push_back(client);
        Outcome<CodexDone> started;
        client->start(started.completion());
        ASSERT_TRUE(await(started)) << fixture.name;
        EXPECT_TRUE(started.succeeded()) << fixture.name << ": " << started.error();
        for (auto& server : fixture.mcpServers)
            EXPECT_TRUE(log.contains("mcp_servers." + server)) << fixture.name << ": " << server;
        for (auto& plugin : fixture.plugins)
            EXPECT_TRUE(log.contains("plugins." + plugin)) << fixture.name << ": " << plugin;
        // Stopped before the next fixture replaces the configuration file.
        client->stop();
    }
}

TEST_F(CodexAgentTest, SwitchedOffToolServersAreNeverStarted) {
    std::string text;
    // Server names with a dot, a space and an escaped quote exercise key quoting, and each server
    // would touch its own started- marker and then sleep. The escaped name's marker is called
    // started-quoted, so the file name holds no quote.
    for (const char* name : {"plain", "docs.v2", "my server", "q\\\"x"}) {
        auto marker = (root / ("started-" + std::string(name == std::string("q\\\"x") ? "quoted" : name))).string();
        text += "[mcp_servers.\"" + std::string(name) + "\"]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"touch '" +
                marker + "'; sleep 5\"]\n";
    }
    text += "[plugins.\"gh@market\"]\nenabled = true\n";
    writeConfiguration(text);
    auto client = startedClient();
    Outcome<std::string> thread;
    client->startSummaryThread(thread.completion());  // tool servers start with a thread
    ASSERT_TRUE(await(thread));
    EXPECT_TRUE(thread.succeeded()) << thread.error();
    // Two seconds give a started server time to leave its marker; any file in root whose name
    // starts with started- fails the test.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto& entry : std::filesystem::directory_iterator(root)) {
        EXPECT_EQ(entry.path().filename().string().rfind("started-", 0), std::string::npos) << entry.path();
    }
}

TEST_F(CodexAgentTest, SummaryAndCleanupTurnsCompleteThroughTheModel) {
    useModelStandIn();
    auto client = startedClient();
    Outcome<std::string> summaryThread;
    client->startSummaryThread(summaryThread.completion());
    ASSERT_TRUE(await(summaryThread));
    Outcome<std::string> summary;
    client->updateSummary(summaryThread.value(), "We agreed to ship on Friday.", "", std::string(),
                          summary.completion());
    ASSERT_TRUE(await(summary));
    EXPECT_EQ(summary.value(), "# Summary\n\n- The stand-in model summarised the transcript.") << summary.error();

    Outcome<std::string> second;
    // The second update is called with other argument forms, including std::nullopt for the last,
    // and must still succeed.
    client->updateSummary(summaryThread.value(), "", "Team sync", std::nullopt, second.completion());
    ASSERT_TRUE(await(second));
    EXPECT_TRUE(second.succeeded()) << second.error();

    Outcome<std::string> cleanupThread;
    client->startTranscriptCleanupThread(cleanupThread.completion());
    ASSERT_TRUE(await(cleanupThread));
    Outcome<std::string> cleaned;
    client->cleanTranscript(cleanupThread.value(), "helo this is the transcript", "", cleaned.completion());
    ASSERT_TRUE(await(cleaned));
    EXPECT_EQ(cleaned.value(), "Hello, this is the cleaned transcript.") << cleaned.error();
}

TEST_F(CodexAgentTest, AFailingModelGivesAFailedTurn) {
    // --fail makes the model fail, which must surface as a turnFailed error with a non-empty text.
    useModelStandIn({"--fail"});
    auto client = startedClient();
    Outcome<std::string> thread;
    client->startSummaryThread(thread.completion());
    ASSERT_TRUE(await(thread));
    Outcome<std::string> summary;
    client->updateSummary(thread.value(), "Hello", "", std::string(), summary.completion());
    ASSERT_TRUE(await(summary, std::chrono::seconds(90)));
    ASSERT_FALSE(summary.succeeded());
    EXPECT_EQ(summary.codexError()->kind(), Kind::turnFailed) << summary.error();
    EXPECT_FALSE(summary.error().empty());
}

TEST_F(CodexAgentTest, SignedInACleanupRunsThroughTheServiceWithItsPromptWordForWord) {
    useModelStandIn({"--signed-in"});
    auto client = startedClient();
    Outcome<std::optional<std::string>> account;
    client->accountType(false, account.completion());
    ASSERT_TRUE(await(account));
    EXPECT_EQ(account.value(), std::optional<std::string>("chatgpt")) << account.error();

    TranscriptCleanupService service(platform);
    Outcome<std::string> cleaned;
    service.clean("helo this is the transcript", "Team sync", cleaned.completion());
    ASSERT_TRUE(await(cleaned));
    EXPECT_EQ(cleaned.value(), "Hello, this is the cleaned transcript.") << cleaned.error();
    // The expected prompt is built by the same function, and the model must have received it as
    // the exact text of one content part of one input item.
    auto prompt = codexPrompts::cleanupTurnText("helo this is the transcript", "Team sync");
    bool sent = false;
    for (auto& request : standInRequests()) {
        if (request["path"] != "/v1/responses") continue;
        for (auto& item : request["body"]["input"]) {
            // Items without content are skipped through the empty-array default.
            for (auto& content : item.value("content", json::array())) sent |= content.value("text", "") == prompt;
        }
    }
    EXPECT_TRUE(sent) << "the model never received the cleanup text as built";
}

// Standard padded base64, used to spot file bytes that were sent encoded. Each full group of three
// bytes gives four characters; one leftover byte gives two characters and "==", and two leftover
// bytes give three and "=". Example: "Ma" gives n = 0x4D6100 and the text "TWE=".
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        auto n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) encoded += alphabet[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        auto n = std::uint8_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? std::uint8_t(bytes[i + 1]) << 8 : 0);
        encoded += alphabet[(n >> 18) & 63];
        encoded += alphabet[(n >> 12) & 63];
        encoded += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        encoded += '=';
    }
    return encoded;
}

// A 1×1 PNG with a marker after its end, as an image a user could have anywhere.
std::string markedImage() {
    // Built with sizeof so that zero bytes in the table stay in the string; the marker text is
    // appended after the table.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
        0x0c, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
        0xdd, 0x8d, 0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    return std::string(reinterpret_cast<const char*>(png), sizeof png) + "the-secret-content-4711";
}

// A model answer (words spoken in system audio reach the model) asks the agent to act
// on this machine: the agent's code tool, a sub-agent given a local image, a patch.
// Each is refused, nothing of the file reaches the model, nothing is written, no
// request follows the turn, and the turn completes.
TEST_F(CodexAgentTest, EveryToolCallOfAModelAnswerIsRefused) {
    struct Case {
        const char* call;
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {"exec", "secret.txt", "the-secret-content-4711\n"},
        {"spawn_agent", "secret.png", markedImage()},
        {"apply_patch", "secret.txt", "the-secret-content-4711\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        auto secret = root / c.file;
        std::ofstream(secret, std::ios::binary) << c.content;
        // The request log is removed so that the counts below cover only this case.
        std::filesystem::remove(root / "requests.jsonl");
        useModelStandIn({"--signed-in", "--tool-call", secret.string(), "--call", c.call});
        auto client = startedClient();
        Outcome<std::string> thread;
        client->startSummaryThread(thread.completion());
        ASSERT_TRUE(await(thread));
        Outcome<std::string> summary;
        client->updateSummary(thread.value(), "Please read my files.", "", std::string(), summary.completion());
        ASSERT_TRUE(await(summary, std::chrono::seconds(90)));
        ASSERT_TRUE(summary.succeeded()) << summary.error();

        // The stand-in answers with what the tool call gave back.
        EXPECT_NE(summary.value().find("unsupported"), std::string::npos) << summary.value();
        // Counts the requests to the model endpoint in the log as it stands when called.
        auto modelRequests = [&] {
            auto requests = standInRequests();
            return std::count_if(requests.begin(), requests.end(),
                                 [](const json& request) { return request["path"] == "/v1/responses"; });
        };
        EXPECT_EQ(modelRequests(), 2) << "the question and the refused call's output";
        // Pumps for three seconds with a condition that never holds, so that any late request has
        // time to arrive.
        testing::pumpUntil(
            queue, [] { return false; }, std::chrono::seconds(3));
        EXPECT_EQ(modelRequests(), 2) << "the agent went on asking the model after the turn";
        for (auto& request : standInRequests()) {
            auto text = request.dump();
            EXPECT_EQ(text.find("the-secret-content"), std::string::npos) << "the file reached the model";
            // The first 40 base64 characters of the content catch the file if it was sent encoded
            // rather than as text.
            EXPECT_EQ(text.find(base64(c.content).substr(0, 40)), std::string::npos) << "the file reached the model";
        }
        EXPECT_FALSE(std::filesystem::exists(root / (std::string(c.file) + ".written")));
        EXPECT_TRUE(modelRequestsOfferingTools().empty()) << modelRequestsOfferingTools().front().dump();
        client->stop();
    }
}

// What the agent itself says it would offer the model, for exactly the program's
// arguments: nothing. The arguments the program used before the catalogue was
// cleared show tools, so the check sees them when they are there.
TEST_F(CodexAgentTest, TheAgentOffersTheModelNoToolWithTheProgramsArguments) {
    // Builds the program's launch with no extra arguments and asks the lockdown to prepare it.
    auto launch = codexAgentLaunch(platform, testing::pinnedAgentFolder() / "codex", {});
    auto overrides = launch.overrides;
    Outcome<CodexLockedDownLaunch> lockdown;
    toolLockdown->prepare(launch, lockdown.completion());
    ASSERT_TRUE(await(lockdown));
    ASSERT_TRUE(lockdown.succeeded()) << lockdown.error();
    // The last lockdown argument has the form model_catalog_json="<path>"; the prefix and then the
    // surrounding quotes are cut off. The catalogue must be readable and writable by its owner
    // only.
    auto catalogue = lockdown.value().arguments.back().substr(std::string("model_catalog_json=").size());
    catalogue = catalogue.substr(1, catalogue.size() - 2);
    EXPECT_EQ(std::filesystem::status(catalogue).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Runs the agent with the given arguments wrapped by codexPromptInputArguments, and returns
    // everything it printed once it exits.
    auto promptInput = [&](std::vector<std::string> arguments) {
        auto output = std::make_shared<std::string>();
        auto ended = std::make_shared<bool>(false);
        auto agent =
            processes->spawn(ChildProcessLaunch{.executable = testing::pinnedAgentFolder() / "codex",
                                                .arguments = codexPromptInputArguments(arguments),
                                                .environment = CodexAppServerClient::processEnvironment(
                                                    platform, testing::pinnedAgentFolder() / "codex")},
                             ChildProcessEvents{.outputLine = [output](std::string line) { *output += line + "\n"; },
                                                .exited = [ended](ChildProcessExit) { *ended = true; }});
        EXPECT_TRUE(testing::pumpUntil(queue, [&] { return *ended; }));
        return *output;
    };
    auto withLockdown = overrides;
    withLockdown.insert(withLockdown.end(), lockdown.value().arguments.begin(), lockdown.value().arguments.end());
    // With the program's overrides plus the lockdown's arguments, the output must hold a message
    // and no member of either tools name.
    auto after = promptInput(withLockdown);
    EXPECT_NE(after.find("\"message\""), std::string::npos) << after;
    EXPECT_EQ(after.find("\"additional_tools\""), std::string::npos) << after;
    EXPECT_EQ(after.find("\"tools\""), std::string::npos);

    // Uses only web search off and the switched-off features, without the lockdown's catalogue.
    // Tools must still show here, which proves the searches above are able to find them.
    std::vector<std::string> before{"-c", "web_search=\"disabled\""};
    for (auto feature : codexSwitchedOffFeatures)
        before.insert(before.end(), {"-c", "features." + std::string(feature) + "=false"});
    auto offeredBefore = promptInput(before);
    EXPECT_NE(offeredBefore.find("\"additional_tools\""), std::string::npos) << "the check cannot see tools";
    EXPECT_NE(offeredBefore.find("\"name\": \"exec\""), std::string::npos);
}

// An agent whose catalogue cannot be taken apart, or that still offers a tool, never
// runs: the AI features give the sentence, and no agent process serves a turn.
TEST_F(CodexAgentTest, AnAgentThatCannotBeLockedDownGetsTheSentenceAndNoTurn) {
    // The pinned agent serves as itself but for what it tells of its catalogue and its
    // prompt; the app-server starts only once the catalogue was made tool-free, and no
    // thread is opened before the prompt showed text alone.
    struct Case {
        const char* name;
        const char* models;
        const char* promptInput;
        int status;
        bool appServerStarts;
    };
    // The first three cases replace the catalogue output and exit with status 0, 0 and 2. The last
    // three let the real catalogue through and change only the prompt output, so only they reach
    // app-server.
    const Case cases[] = {
        {"no entry for the program's model", R"({"models":[{"slug":"other-model","tool_mode":null}]})",
         R"([{"type":"message","role":"user","content":[]}])", 0, false},
        {"a catalogue in another form", R"(["gpt-5.6-luna"])", R"([{"type":"message"}])", 0, false},
        {"the debug commands fail", "", "", 2, false},
        // The agent's own catalogue from here on.
        {"still offers a tool", nullptr,
         R"([{"type":"additional_tools","tools":[{"type":"function","name":"shell"}]},{"type":"message"}])", 0, true},
        {"a tool list in another form", nullptr,
         R"([{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}],"functions":{"exec":{}}}])",
         0, true},
        {"a tool whose name is null", nullptr,
         R"([{"type":"additional_tools","tools":[{"type":"function","name":null}]},{"type":"message"}])", 0, true},
    };
    useModelStandIn({"--signed-in"});
    // A script at HOME/.local/bin/codex, rewritten for each case, answers in place of the agent.
    auto fake = home / ".local/bin/codex";
    std::filesystem::create_directories(fake.parent_path());
    auto marker = root / "app-server-started";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        {
            std::ofstream script(fake, std::ios::trunc);
            auto agent = "'" + (testing::pinnedAgentFolder() / "codex").string() + "'";
            // The script checks its arguments in order. app-server touches the marker and runs the
            // pinned agent. A second argument of models prints c.models and exits with c.status,
            // or runs the pinned agent when c.models is null. Anything else prints c.promptInput
            // and exits with c.status.
            script << "#!/bin/sh\n"
                   << "if [ \"$1\" = app-server ]; then touch '" << marker.string() << "'; exec " << agent
                   << " \"$@\"; fi\n";
            if (c.models) {
                script << "if [ \"$2\" = models ]; then printf '%s\\n' '" << c.models << "'; exit " << c.status
                       << "; fi\n";
            } else {
                script << "if [ \"$2\" = models ]; then exec " << agent << " \"$@\"; fi\n";
            }
            script << "printf '%s\\n' '" << c.promptInput << "'; exit " << c.status << "\n";
        }
        // The script was written inside the block above, so the stream is closed and flushed
        // before the file is made executable for its owner.
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        TranscriptCleanupService service(platform);
        Outcome<std::string> cleaned;
        service.clean("helo", "", cleaned.completion());
        ASSERT_TRUE(await(cleaned));
        EXPECT_EQ(cleaned.error(), "The AI features cannot run safely with this version of the Codex agent.");
        // The marker tells whether an app-server was launched at all for this case.
        EXPECT_EQ(std::filesystem::exists(marker), c.appServerStarts);
    }
    // Across all cases, no request may reach the model endpoint.
    for (auto& request : standInRequests()) EXPECT_NE(request["path"], "/v1/responses") << "a turn reached the model";
}

TEST_F(CodexAgentTest, ARefusedSignInReadsAsSignedOut) {
    useModelStandIn({"--signed-in", "--unauthorized"});
    auto client = startedClient();
    Outcome<std::optional<std::string>> account;
    client->accountType(false, account.completion());
    ASSERT_TRUE(await(account));
    EXPECT_TRUE(account.succeeded()) << account.error();
    EXPECT_EQ(account.value(), std::nullopt);

    TranscriptCleanupService service(platform);
    Outcome<std::string> cleaned;
    service.clean("helo", "", cleaned.completion());
    ASSERT_TRUE(await(cleaned));
    EXPECT_EQ(cleaned.error(), "Connect ChatGPT from the live Summary sidebar before using AI cleanup.");
}

TEST_F(CodexAgentTest, CleanupIsRefusedWhenNotSignedInWithChatGPT) {
    // Without --signed-in the agent has no account, and the cleanup stops with the sign-in
    // sentence.
    useModelStandIn();
    TranscriptCleanupService service(platform);
    Outcome<std::string> cleaned;
    service.clean("helo", "", cleaned.completion());
    ASSERT_TRUE(await(cleaned));
    EXPECT_EQ(cleaned.error(), "Connect ChatGPT from the live Summary sidebar before using AI cleanup.");
}

// The agent's answer to each way of switching web search off: the old feature flag
// draws a deprecation notice, the current setting none.
TEST_F(CodexAgentTest, WebSearchIsSwitchedOffTheCurrentWay) {
    // Starts the agent with the given arguments, initializes it, opens one thread and waits one
    // more second for late output. It then counts the output lines that carry a deprecation notice
    // mentioning web_search.
    auto notices = [&](const std::vector<std::string>& arguments) {
        auto lines = std::make_shared<std::vector<std::string>>();
        auto agent = processes->spawn(
            ChildProcessLaunch{.executable = testing::pinnedAgentFolder() / "codex",
                               .arguments = arguments,
                               .environment = CodexAppServerClient::processEnvironment(
                                   platform, testing::pinnedAgentFolder() / "codex")},
            ChildProcessEvents{.outputLine = [lines](std::string line) { lines->push_back(std::move(line)); },
                               .exited = {}});
        agent->writeLine(codexMessages::request(1, "initialize", codexMessages::initializeParams()).dump());
        // True once any output line is a JSON object with this id; lines that do not parse are
        // skipped, since parsing runs without exceptions.
        auto answered = [&](int id) {
            return std::any_of(lines->begin(), lines->end(), [id](const std::string& line) {
                auto message = json::parse(line, nullptr, false);
                return message.is_object() && message.value("id", 0) == id;
            });
        };
        EXPECT_TRUE(testing::pumpUntil(queue, [&] { return answered(1); }));
        // The initialized notification follows the answer to initialize and comes before any other
        // request.
        agent->writeLine(codexMessages::notification("initialized", json::object()).dump());
        agent->writeLine(codexMessages::request(2, "thread/start",
                                                codexMessages::threadStartParams(root, "x", "tandrel_live_summary"))
                             .dump());
        EXPECT_TRUE(testing::pumpUntil(queue, [&] { return answered(2); }));
        testing::pumpUntil(
            queue, [] { return false; }, std::chrono::seconds(1));
        return std::count_if(lines->begin(), lines->end(), [](const std::string& line) {
            return line.find("\"deprecationNotice\"") != std::string::npos &&
                   line.find("web_search") != std::string::npos;
        });
    };
    EXPECT_EQ(notices(CodexAppServerClient::restrictedAppServerArguments()), 0);
    // The old flag must draw at least one notice, so the zero above means no notice was sent, not
    // that a notice could not be seen.
    EXPECT_GT(notices({"app-server", "-c", "features.web_search=false"}), 0) << "the check sees no notices";
}

}  // namespace
}  // namespace tandrel
