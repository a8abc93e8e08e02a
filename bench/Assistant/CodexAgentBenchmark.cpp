// Start → initialized, thread/start, one summary turn through the local model stand-in,
// and the agent's resident memory (its whole process tree), over several fresh agents.
// Offline: a temporary HOME and CODEX_HOME; the pinned agent from install-deps' cache.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "Assistant/CodexAgentInvocation.h"
#include "Assistant/CodexAppServerClient.h"
#include "Assistant/CodexCatalogueLockdown.h"
#include "Linux/Codex/FileCodexConfiguration.h"
#include "Linux/Posix/PosixChildProcesses.h"
#include "Linux/Posix/PrivateTemporaryDirectory.h"
#include "RealTimePump.h"

using namespace tandrel;
using Stopwatch = std::chrono::steady_clock;

namespace {

// Number of fresh agents measured; each run creates, starts and stops its own client, and report()
// takes the middle of the five sorted readings as the median.
constexpr int kRuns = 5;

// Elapsed time on the monotonic steady clock as fractional milliseconds, so clock adjustments
// during a run cannot skew a reading.
double millisecondsSince(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

// Resident memory (kB) of every descendant of this process except `excluded`.
long descendantsResidentKilobytes(pid_t excluded) {
    // Two passes: first the PPid and VmRSS of every numeric /proc entry, then a walk up each
    // process's parent chain. A process that exits between listing and reading yields no lines and
    // is left out; one without a VmRSS line counts as 0 kB.
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, long> resident;
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Only all-digit names are process IDs; entries such as "self" or "meminfo" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            // The numbers follow the field name after whitespace, which stoi and stol skip; the "
            // kB" after the VmRSS value ends the parse.
            if (line.rfind("PPid:", 0) == 0) parents[pid] = std::stoi(line.substr(5));
            if (line.rfind("VmRSS:", 0) == 0) resident[pid] = std::stol(line.substr(6));
        }
    }
    long total = 0;
    for (auto& [pid, parent] : parents) {
        if (pid == excluded) continue;
        // The walk ends at PID 1, or when an ancestor is missing from the snapshot, because a
        // missing parent maps to 0.
        for (pid_t up = parent; up > 1; up = parents.contains(up) ? parents[up] : 0) {
            // A process below `excluded` is dropped along with `excluded` itself.
            if (up == excluded) break;
            // Only processes with this benchmark somewhere above them are summed; a grandchild
            // counts, other processes of the user do not.
            if (up == ::getpid()) {
                total += resident[pid];
                break;
            }
        }
    }
    return total;
}

template <class T>
CodexResult<T> await(testing::ManualMainQueue& queue, const std::function<void(CodexCompletion<T>)>& operation) {
    // The completion writes into this local by reference, which holds because await does not
    // return until it is filled or the process has exited.
    std::optional<CodexResult<T>> result;
    operation([&](CodexResult<T> outcome) { result.emplace(std::move(outcome)); });
    // The manual queue runs posted work only while it is pumped, so the completion can only arrive
    // inside this call.
    if (!testing::pumpUntil(
            queue, [&] { return result.has_value(); }, std::chrono::seconds(60))) {
        std::cerr << "no answer within 60 s\n";
        // A timeout or an error ends the whole benchmark with status 1 instead of printing partial
        // numbers.
        std::exit(1);
    }
    if (!result->hasValue()) {
        std::cerr << "failed: " << result->errorDescription() << "\n";
        std::exit(1);
    }
    return std::move(*result);
}

// Takes the values by copy and sorts them; the median is element size/2, so with five runs it is
// the third smallest. Needs at least one value.
void report(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("%-36s median %8.1f %s   min %8.1f   max %8.1f   (n=%zu)\n", what, values[values.size() / 2], unit,
                values.front(), values.back(), values.size());
}

}  // namespace

int main() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // XDG_CACHE_HOME is used only when it is an absolute path; otherwise HOME/.cache is used.
    std::filesystem::path agentFolder =
        (cache && *cache == '/' ? std::filesystem::path(cache)
                                : std::filesystem::path(std::getenv("HOME")) / ".cache") /
        "tandrel/codex-0.172.0/node_modules/.bin";
    if (!std::filesystem::exists(agentFolder / "codex")) {
        std::cerr << agentFolder << "/codex is missing: run scripts/install-deps\n";
        return 1;
    }
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/tandrel-codex-bench-XXXXXX";
    std::filesystem::path root = ::mkdtemp(pattern);
    // HOME, CODEX_HOME and PATH are then pointed into this folder and the API key is removed, so
    // the agent reads only the configuration written below and finds the pinned binary first on
    // PATH.
    auto codexHome = root / "home/.codex";
    std::filesystem::create_directories(codexHome);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("CODEX_HOME", codexHome.c_str(), 1);
    ::setenv("PATH", (agentFolder.string() + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("OPENAI_API_KEY");

    testing::ManualMainQueue queue;
    {
        // Everything built in this block is destroyed before the temporary root is removed at the
        // end.
        platform::PosixChildProcesses processes(queue);
        platform::FileCodexConfiguration configuration;
        platform::PrivateTemporaryDirectory privateFolder(root / "private");
        CodexCatalogueLockdown toolLockdown(processes, privateFolder, configuration, queue);
        CodexAgentPlatform platform(processes, configuration, toolLockdown, queue, root / "workspace");

        // Shared between this scope and the output callback, which keeps the latest line the child
        // prints as the port.
        auto port = std::make_shared<std::string>();
        auto standIn = processes.spawn(
            ChildProcessLaunch{
                .executable = "/usr/bin/python3", .arguments = {TANDREL_MODEL_STAND_IN}, .environment = {}},
            ChildProcessEvents{.outputLine = [port](std::string line) { *port = line; }, .exited = {}});
        // Waits up to 10 s for the child's first output line.
        testing::pumpUntil(
            queue, [&] { return !port->empty(); }, std::chrono::seconds(10));
        // Sends the agent's model requests to the local process on that port, with retries off so
        // a failed request fails the turn at once.
        std::ofstream(codexHome / "config.toml")
            << "model_provider = \"standin\"\n[model_providers.standin]\nname = \"Stand-in\"\n"
            << "base_url = \"http://127.0.0.1:" << *port << "/v1\"\nwire_api = \"responses\"\n"
            << "request_max_retries = 0\nstream_max_retries = 0\n";

        // The stand-in's own memory, taken off every reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Taken while the model process is the only child; with 0 excluded this is its footprint,
        // which is subtracted from every later reading.
        const long standInKilobytes = descendantsResidentKilobytes(0);
        auto agentMegabytes = [&] {
            // For example 153 600 kB in all minus a 51 200 kB baseline gives 102 400 kB, reported
            // as 100 MiB.
            return static_cast<double>(descendantsResidentKilobytes(0) - standInKilobytes) / 1024.0;
        };

        // The program's model catalogue taken from the agent, alone; every start runs it.
        auto checkStarted = Stopwatch::now();
        // This preparation is timed on its own before the loop; the same work also runs inside
        // every client start.
        await<CodexLockedDownLaunch>(queue, [&](auto done) {
            toolLockdown.prepare(codexAgentLaunch(platform, agentFolder / "codex", {}), std::move(done));
        });
        // Holds one sample, so its reported median, min and max are equal and n=1.
        std::vector<double> checks{millisecondsSince(checkStarted)};

        std::vector<double> starts, threads, turns, idleMemory, afterTurnMemory;
        for (int run = 0; run < kRuns; ++run) {
            auto client = CodexAppServerClient::create(platform);
            auto started = Stopwatch::now();
            // Memory is read right after start completes, before any thread exists, giving the
            // idle figure.
            await<CodexDone>(queue, [&](auto done) { client->start(std::move(done)); });
            starts.push_back(millisecondsSince(started));
            idleMemory.push_back(agentMegabytes());

            started = Stopwatch::now();
            // The returned thread id is needed by the summary turn below.
            auto thread = await<std::string>(queue, [&](auto done) { client->startSummaryThread(std::move(done)); });
            threads.push_back(millisecondsSince(started));

            started = Stopwatch::now();
            await<std::string>(queue, [&](auto done) {
                // One summary turn with a fixed sentence; only its duration is kept, not its text.
                client->updateSummary(thread.value(), "We agreed to ship on Friday.", "", std::string(),
                                      std::move(done));
            });
            turns.push_back(millisecondsSince(started));
            afterTurnMemory.push_back(agentMegabytes());
            // The pump below then waits until the agent's share falls under 1 MiB, or until 10 s
            // pass.
            client->stop();
            // The next agent is measured alone: wait until this one has gone.
            testing::pumpUntil(
                queue, [&] { return agentMegabytes() < 1.0; }, std::chrono::seconds(10));
        }
        std::printf("Codex agent 0.172.0 (%s), %d fresh agents\n", (agentFolder / "codex").c_str(), kRuns);
        report("model catalogue, alone", checks, "ms");
        report("start (catalogue, launch, handshake, checks) -> ready", starts, "ms");
        report("thread/start", threads, "ms");
        report("summary turn via stand-in", turns, "ms");
        report("agent resident memory after start", idleMemory, "MiB");
        report("agent resident memory after a turn", afterTurnMemory, "MiB");
    }
    std::error_code ignored;
    // Errors go into `ignored`, so a folder that cannot be removed does not change the exit
    // status.
    std::filesystem::remove_all(root, ignored);
    return 0;
}
