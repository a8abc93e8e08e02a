// A minimal program around the single-instance adapter:
//   single_instance_probe SERVICE-NAME [FILE...]
// The first one prints "primary", then each handover as "files:" and one path per
// line, PROBE_TAKE_MS after it took them when set (as slow work on the taken files),
// and ends after the first (after PROBE_HANDOVERS of them when set); it refuses each
// with the reason PROBE_REFUSE when set, printing "refused:" and the paths instead.
// A later one hands its files over and ends
// 0, giving the instance PROBE_HANDOVER_MS to take them when set; one whose files were
// not taken prints "not handed over: " and the reason, stays PROBE_LINGER_MS when set
// (as a launch that shows its refusal) and ends 1; a failed claim prints "failed: "
// and its reason and ends 3.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "Linux/Qt/DBusSingleInstance.h"

namespace {

int number(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    return value ? std::atoi(value) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) return 2;
    using tandrel::platform::DBusSingleInstance;
    DBusSingleInstance instance{
        QString(argv[1]), std::chrono::milliseconds(number(
                              "PROBE_HANDOVER_MS", static_cast<int>(DBusSingleInstance::defaultHandOverTime.count())))};
    std::vector<std::string> files(argv + 2, argv + argc);
    auto claim = instance.claim(files);
    switch (claim.outcome) {
        case tandrel::SingleInstance::Outcome::handedOver: return 0;
        case tandrel::SingleInstance::Outcome::notHandedOver:
            std::printf("not handed over: %s\n", claim.reason.c_str());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(number("PROBE_LINGER_MS", 0)));
            return 1;
        case tandrel::SingleInstance::Outcome::failed: std::printf("failed: %s\n", claim.reason.c_str()); return 3;
        case tandrel::SingleInstance::Outcome::primary: break;
    }
    int handoversLeft = number("PROBE_HANDOVERS", 1);
    const char* refusal = std::getenv("PROBE_REFUSE");
    const int takeMilliseconds = number("PROBE_TAKE_MS", 0);
    auto print = [&handoversLeft](const char* heading, const std::vector<std::string>& received) {
        std::printf("%s\n", heading);
        for (auto& file : received) std::printf("%s\n", file.c_str());
        std::fflush(stdout);
        if (--handoversLeft <= 0) QCoreApplication::quit();
    };
    instance.setHandOverHandler(
        {.refusal = [refusal, print](const std::vector<std::string>& received) -> std::optional<std::string> {
             if (!refusal) return std::nullopt;
             print("refused:", received);
             return std::string(refusal);
         },
         .take =
             [takeMilliseconds, print](std::vector<std::string> received) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(takeMilliseconds));
                 print("files:", received);
             }});
    std::printf("primary\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
