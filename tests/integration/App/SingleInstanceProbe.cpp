// A minimal program around the single-instance adapter:
//   single_instance_probe SERVICE-NAME [FILE...]
// The first one prints "primary", then each handover as "files:" and one path per
// line, and ends after the first (after PROBE_HANDOVERS of them when set); a later one hands its files over and ends 0;
// a failed claim prints its reason and ends 1.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "Linux/Qt/DBusSingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) return 2;
    tandrel::platform::DBusSingleInstance instance{QString(argv[1])};
    std::vector<std::string> files(argv + 2, argv + argc);
    switch (instance.claim(files)) {
        case tandrel::SingleInstance::Claim::handedOver: return 0;
        case tandrel::SingleInstance::Claim::failed:
            std::printf("failed: %s\n", instance.failureReason().c_str());
            return 1;
        case tandrel::SingleInstance::Claim::primary: break;
    }
    const char* wanted = std::getenv("PROBE_HANDOVERS");
    int handoversLeft = wanted ? std::atoi(wanted) : 1;
    instance.setFilesReceivedHandler([&handoversLeft](std::vector<std::string> received) {
        std::printf("files:\n");
        for (auto& file : received) std::printf("%s\n", file.c_str());
        std::fflush(stdout);
        if (--handoversLeft <= 0) QCoreApplication::quit();
    });
    std::printf("primary\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
